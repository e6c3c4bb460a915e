// Printing: the settings and their storage, the page count, the placement of each
// photo and title read back from the PDF file that GTK's export writes, the
// failures, and the "Image Settings" tab.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "AppDirs.h"
#include "Config.h"
#include "Printing.h"
#include "commands/CommandTestSupport.h"
#include "support/TestSupport.h"

namespace {

using commandtest::CommandTest;

// Prints small synthetic photos into a PDF and reads the result back with the command-line tools
// pdfinfo, pdfimages, pdftotext and pdftoppm, so that page counts, embedded pixel sizes, colours
// and title positions are judged from the output. PrintTest sets a known page on the shared
// PrintManager, makes library photos with coloured bands, and its print method stores the settings
// globally before spooling to pdf_. The PrintSettingsTest cases need no PDF and cover stored
// values, unit conversion and the size tables. Settings and manager outlive a single test, so each
// case sets up what it depends on.
constexpr guint32 RED = 0xff0000;
// These colours are packed as 0xRRGGBB, the form that Raster::at returns.
constexpr guint32 BLUE = 0x0000ff;
constexpr guint32 GREY = 0x808080;
constexpr guint32 WHITE = 0xffffff;
// The middle colours that tell the photos of a grid apart.
const guint32 MIDDLES[] = {0x00c000, 0xc0c000, 0xc000c0, 0x00c0c0, 0xff8000, 0x808000, 0x008080, 0x800080};

// The page of these tests: Letter with quarter-inch margins, 8 by 10.5 inches inside.
constexpr double MARGIN = 0.25;
// The resolution the pages are read back at.
constexpr int RASTER_DPI = 20;

// Gives back what the command printed, or an empty string if no pipe could be opened. The exit
// status is not passed on, so callers judge by the text; they add 2>&1, and an error message
// simply fails to match what they look for.
std::string run_command(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n;
    // Appends exactly the bytes read, since the buffer has no terminating zero.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Returns -1 when no page count can be found, a value that no expected count equals.
int pdf_pages(const std::string &pdf) {
    std::smatch m;
    // The quotes keep the shell from splitting a path with spaces; the path itself must not
    // contain a single quote.
    const std::string info = run_command("pdfinfo '" + pdf + "' 2>&1");
    if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")))
        return -1;
    return std::stoi(m[1]);
}

// One embedded bitmap: the page it is on and its size in pixels, which is independent of its size
// on paper.
struct PdfImage {
    int page;
    int width;
    int height;
};

std::vector<PdfImage> pdf_images(const std::string &pdf) {
    std::vector<PdfImage> images;
    std::istringstream lines(run_command("pdfimages -list '" + pdf + "' 2>&1"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0;
        std::string type;
        // The tool's heading lines do not start with a number, so the extraction fails and they
        // drop out. The type check leaves out other entries, such as the soft masks listed as
        // "smask".
        if (fields >> page >> num >> type >> width >> height && type == "image")
            images.push_back({page, width, height});
    }
    return images;
}

// A word with its bounding box. Coordinates count from the top-left corner of the paper, margins
// included, so y_max is the lower edge.
struct PdfWord {
    std::string text;
    double x_min, y_min, x_max, y_max; // points
};

std::vector<PdfWord> pdf_words(const std::string &pdf, int page) {
    std::vector<PdfWord> words;
    const std::string p = std::to_string(page);
    // First and last page are the same, so just the words of this page come back; the page number
    // starts at 1.
    const std::string html = run_command("pdftotext -bbox -f " + p + " -l " + p + " '" + pdf + "' - 2>&1");
    // Kept in a named variable because the iterator refers to the expression, as it does to html,
    // for as long as the loop runs.
    std::regex word_re(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word_re); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        // The text is the fifth group but the first field; the four coordinates follow in the
        // order of the pattern.
        words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return words;
}

// A page of the PDF rasterised at RASTER_DPI.
class Raster {
public:
    Raster(const std::string &pdf, int page) {
        // Every raster gets a fresh directory, so an image left by an earlier page cannot be read
        // by mistake.
        const std::string prefix = orvtest::make_temp_dir("raster") + "/page";
        const std::string p = std::to_string(page);
        run_command("pdftoppm -png -singlefile -r " + std::to_string(RASTER_DPI) + " -f " + p + " -l " + p + " '" +
                    pdf + "' '" + prefix + "' 2>&1");
        // With -singlefile the tool writes the prefix plus ".png" without a page number. A failed
        // conversion leaves the pointer null, which ok reports.
        pixbuf_ = gdk_pixbuf_new_from_file((prefix + ".png").c_str(), nullptr);
    }
    // Drops the reference that loading the file gave this object.
    ~Raster() {
        if (pixbuf_)
            g_object_unref(pixbuf_);
    }
    // Has to be checked before at, which reads the pixels without a test of its own.
    bool ok() const { return pixbuf_ != nullptr; }
    // The colour at a point of the printable area, in inches from its top-left corner.
    guint32 at(double x, double y) const {
        // One pixel covers 0.05 inch. The margin is added because the raster shows the whole
        // paper: x = 4 becomes (4 + 0.25) x 20 = pixel 85.
        const int px = static_cast<int>((x + MARGIN) * RASTER_DPI);
        const int py = static_cast<int>((y + MARGIN) * RASTER_DPI);
        const int n = gdk_pixbuf_get_n_channels(pixbuf_);
        // Rows may be padded, so the row stride is used instead of width times channels. The first
        // three bytes are red, green and blue with or without an alpha channel.
        const guchar *p = gdk_pixbuf_get_pixels(pixbuf_) + py * gdk_pixbuf_get_rowstride(pixbuf_) + px * n;
        return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
    }

private:
    GdkPixbuf *pixbuf_ = nullptr;
};

// Compares channel by channel with a tolerance of 40, which allows for scaling and smoothing at
// edges. Grey at 128 accepts 88 to 168 and so stays distinct from white at 255.
bool near_colour(guint32 a, guint32 b) {
    for (int shift : {16, 8, 0}) {
        // Both channels become signed before the subtraction; unsigned values would wrap round
        // when the first is the smaller.
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 40)
            return false;
    }
    return true;
}

std::string hex(guint32 c) {
    // Room enough for "#", the digits and the terminating zero; snprintf would cut off anything
    // longer.
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", c);
    return text;
}

// A colour expected at a point of the printable area.
struct Sample {
    double x;
    double y;
    guint32 colour;
};

// Uses EXPECT, so one wrong point does not hide the others, and the message names both colours for
// comparison.
void expect_samples(const Raster &raster, const std::vector<Sample> &samples, const std::string &what) {
    for (const Sample &s : samples) {
        const guint32 seen = raster.at(s.x, s.y);
        EXPECT_TRUE(near_colour(seen, s.colour))
            << what << ": at (" << s.x << ", " << s.y << ") saw " << hex(seen) << ", expected " << hex(s.colour);
    }
}

class PrintTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        Glib::RefPtr<Gtk::PageSetup> setup = Gtk::PageSetup::create();
        setup->set_paper_size(Gtk::PaperSize(GTK_PAPER_NAME_LETTER));
        setup->set_top_margin(MARGIN, Gtk::UNIT_INCH);
        setup->set_bottom_margin(MARGIN, Gtk::UNIT_INCH);
        setup->set_left_margin(MARGIN, Gtk::UNIT_INCH);
        setup->set_right_margin(MARGIN, Gtk::UNIT_INCH);
        // The manager is shared by the whole process, so the page is set anew for every test
        // instead of relying on what the last one left.
        manager()->set_page_setup(setup);
        pdf_ = path("out.pdf");
    }
    void TearDown() override {
        // Cleared before the base tear-down because the hooks set by tests capture local variables
        // that are gone by now.
        PrintManager::set_page_drawn_hook(nullptr);
        CommandTest::TearDown();
    }

    static std::shared_ptr<PrintManager> manager() { return PrintManager::get_instance(); }

    // A PNG whose long side has a red band at its start (left or top) and a blue one
    // at its end, each a fifth of that side deep, around the middle colour.
    std::string banded(const std::string &name, int width, int height, guint32 middle = GREY) {
        // Eight bits per sample and no alpha make three bytes per pixel, which the x * 3 below
        // depends on.
        GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        // A square picture counts as landscape, so its bands would be at the left and right.
        const bool landscape = width >= height;
        const int along = landscape ? width : height;
        // For a long side of 300 the band is 60 pixels: 0 to 59 are red, 240 to 299 blue and the
        // rest takes the middle colour. The two ends differ so that a turned or mirrored picture
        // can be recognised.
        const int band = along / 5;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const int pos = landscape ? x : y;
                const guint32 c = pos < band ? RED : pos >= along - band ? BLUE : middle;
                guchar *p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * 3;
                p[0] = (c >> 16) & 0xff;
                p[1] = (c >> 8) & 0xff;
                p[2] = c & 0xff;
            }
        }
        const std::string file = path(name);
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
        return file;
    }

    // Describes one picture for library; leaving out the last field gives a grey middle.
    struct BandedPhoto {
        std::string name;
        int width;
        int height;
        guint32 middle = GREY;
    };

    // Library photos over banded files, in the order given.
    std::vector<std::shared_ptr<DataSource>> library(const std::vector<BandedPhoto> &wanted) {
        // Works in two passes: all rows are added before start, and the photo objects are looked
        // up after it.
        std::vector<PhotoRow> rows;
        for (const BandedPhoto &photo : wanted)
            rows.push_back(add_row(banded(photo.name, photo.width, photo.height, photo.middle)));
        start();
        std::vector<std::shared_ptr<DataSource>> sources;
        for (const PhotoRow &row : rows) {
            auto photo = photo_of(row);
            EXPECT_NE(photo, nullptr);
            sources.push_back(photo);
        }
        return sources;
    }

    // n photos of 3:2, each with its own middle colour.
    std::vector<std::shared_ptr<DataSource>> grid_photos(int n) {
        std::vector<BandedPhoto> wanted;
        // The names p0.png, p1.png and so on are relied on by the title and missing-file tests.
        // The eight middle colours repeat from the ninth photo on.
        for (int i = 0; i < n; i++)
            wanted.push_back({"p" + std::to_string(i) + ".png", 60, 40, MIDDLES[i % 8]});
        return library(wanted);
    }

    // Starts with titles and ratio matching off, so a test switches on just what it examines. A
    // low resolution keeps the bitmaps small: 6 by 4 inches at 100 ppi is 600 by 400 pixels.
    static PrintSettings settings(ContentLayout layout, int ppi = 100) {
        PrintSettings s;
        s.content_layout = layout;
        s.content_ppi = ppi;
        s.print_titles = false;
        s.match_aspect_ratio = false;
        return s;
    }

    // The spool call takes no settings, so they are stored in the manager first. All prints of a
    // test write to the same pdf_, and a result has to be read before the next print.
    Gtk::PrintOperationResult print(const std::vector<std::shared_ptr<DataSource>> &sources, const PrintSettings &s) {
        manager()->set_global_settings(s);
        return manager()->spool_photo_to_file(sources, pdf_);
    }

    std::string pdf_;
};

// ---- settings ----

TEST(PrintSettingsTest, DefaultsWithoutStoredKeys) {
    // The settings are read once per process and keep what earlier tests stored.
    ORVTEST_RUN_ALONE();
    const PrintSettings s = PrintSettings::init();
    EXPECT_EQ(s.content_layout, ContentLayout::STANDARD_SIZE);
    EXPECT_EQ(s.size_selection, 0);
    // The selection is an index into the table of standard sizes, so 0 means its first entry.
    EXPECT_EQ(get_standard_print_sizes()[s.size_selection].name, "Wallet (2 x 3 in.)");
    EXPECT_EQ(s.content_width.value, 7.0);
    EXPECT_EQ(s.content_height.value, 5.0);
    EXPECT_EQ(s.content_width.unit, MeasurementUnit::INCHES);
    EXPECT_EQ(s.content_height.unit, MeasurementUnit::INCHES);
    EXPECT_EQ(s.content_ppi, 600);
    EXPECT_EQ(s.image_per_page_selection, 0);
    EXPECT_EQ(print_layout::to_string(PrintLayout::ENTIRE_PAGE), "Fill the entire page");
    EXPECT_TRUE(s.match_aspect_ratio);
    EXPECT_TRUE(s.print_titles);
    // The font is optional, hence the comparison with a wrapped string.
    EXPECT_EQ(s.print_titles_font, std::optional<std::string>("Sans Bold 12"));
}

TEST(PrintSettingsTest, RoundTripStoresChoicesOneHigher) {
    const std::string file = orvtest::TempHome::current()->config_dir() + "/orvantello/settings.ini";
    PrintSettings s;
    s.content_layout = ContentLayout::STANDARD_SIZE;
    // Centimetres, the non-default unit, are used so that a lost unit would show.
    s.content_width = {18, MeasurementUnit::CENTIMETERS};
    s.content_height = {13, MeasurementUnit::CENTIMETERS};
    s.content_ppi = 300;
    s.image_per_page_selection = 0;
    s.size_selection = 0;
    s.match_aspect_ratio = false;
    s.print_titles = false;
    s.print_titles_font = "Serif 9";
    s.save();
    // The file holds the index plus one: the first layout, size and grid are written as 1, and
    // centimetres, the second unit, as 2.
    const std::string text = orvtest::read_file(file);
    EXPECT_NE(text.find("printing/content_layout=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("printing/content_units=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("printing/size_selection=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("printing/image_per_page_selection=1\n"), std::string::npos) << text;

    // Built afresh from the stored values, so nothing can carry over from s.
    const PrintSettings back = PrintSettings::init();
    EXPECT_EQ(back.content_layout, s.content_layout);
    EXPECT_EQ(back.content_width.value, 18);
    EXPECT_EQ(back.content_height.value, 13);
    EXPECT_EQ(back.content_height.unit, MeasurementUnit::CENTIMETERS);
    EXPECT_EQ(back.content_ppi, 300);
    EXPECT_EQ(back.size_selection, 0);
    EXPECT_FALSE(back.match_aspect_ratio);
    EXPECT_FALSE(back.print_titles);
    EXPECT_EQ(back.print_titles_font, std::optional<std::string>("Serif 9"));

    // The other choices come back as they were stored.
    s.content_layout = ContentLayout::IMAGE_PER_PAGE;
    // 6 and 14 are the last indexes of the seven grids and the fifteen sizes, so the upper end of
    // both ranges must survive the shift by one.
    s.image_per_page_selection = 6;
    s.size_selection = 14;
    s.save();
    const PrintSettings again = PrintSettings::init();
    EXPECT_EQ(again.content_layout, ContentLayout::IMAGE_PER_PAGE);
    EXPECT_EQ(again.image_per_page_selection, 6);
    EXPECT_EQ(again.size_selection, 14);

    // A stored resolution of 0 is read as the default of 600, not as zero.
    Config::get_instance()->set_printing_content_ppi(0);
    EXPECT_EQ(PrintSettings::init().content_ppi, 600);
}

TEST(PrintSettingsTest, ConversionsAndComparisons) {
    const Measurement inch{1, MeasurementUnit::INCHES};
    EXPECT_DOUBLE_EQ(inch.convert_to(MeasurementUnit::CENTIMETERS).value, 2.54);
    // 2.54 is not exact in binary, so the way back to inches is compared with a tolerance.
    EXPECT_NEAR((Measurement{2.54, MeasurementUnit::CENTIMETERS}.convert_to(MeasurementUnit::INCHES).value), 1.0,
                1e-12);
    // Converting to the unit a value already has must return it unchanged, hence the exact
    // comparison.
    EXPECT_EQ(Measurement({3.3, MeasurementUnit::CENTIMETERS}).convert_to(MeasurementUnit::CENTIMETERS).value, 3.3);

    struct Row {
        Measurement a;
        Measurement b;
        bool less;
        bool greater;
    };
    // Both operands have to be brought to one unit first: 30 cm is about 11.8 inches and so less
    // than 30 inches, although the numbers are equal. For equal sizes both comparisons are false.
    const Row rows[] = {
        {{2, MeasurementUnit::INCHES}, {6, MeasurementUnit::CENTIMETERS}, true, false},
        {{6, MeasurementUnit::CENTIMETERS}, {2, MeasurementUnit::INCHES}, false, true},
        {{1, MeasurementUnit::INCHES}, {1, MeasurementUnit::INCHES}, false, false},
        {{30, MeasurementUnit::CENTIMETERS}, {30, MeasurementUnit::INCHES}, true, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.a.is_less_than(row.b), row.less) << row.a.value;
        EXPECT_EQ(row.a.is_greater_than(row.b), row.greater) << row.a.value;
    }
}

TEST(PrintSettingsTest, TablesAndSizePerLayout) {
    const std::vector<StandardPrintSize> sizes = get_standard_print_sizes();
    // The separator row counts as an entry, so the sizes after it have indexes one higher than
    // their place among the real sizes.
    ASSERT_EQ(sizes.size(), 15u);
    EXPECT_EQ(sizes[7].name, "-");
    EXPECT_EQ(sizes[9].name, "Postcard (10 x 15 cm)");
    // The name gives the short side first, but the width holds the long one: "10 x 15" has width
    // 15 and height 10.
    EXPECT_EQ(sizes[9].width.value, 15);
    EXPECT_EQ(sizes[9].height.value, 10);
    EXPECT_EQ(sizes[9].width.unit, MeasurementUnit::CENTIMETERS);
    // Placement relies on this order of the sides when it turns a box for an upright photo, so
    // every entry has to keep to it.
    for (const StandardPrintSize &size : sizes)
        EXPECT_GE(size.width.value, size.height.value) << size.name;

    // x is the number of columns and y the number of rows, and per_page is their product: 2 x 3 =
    // 6 and 4 x 8 = 32.
    struct Grid {
        PrintLayout layout;
        int per_page, x, y;
        const char *label;
    };
    const Grid grids[] = {{PrintLayout::ENTIRE_PAGE, 1, 1, 1, "Fill the entire page"},
                          {PrintLayout::TWO_PER_PAGE, 2, 1, 2, "2 images per page"},
                          {PrintLayout::FOUR_PER_PAGE, 4, 2, 2, "4 images per page"},
                          {PrintLayout::SIX_PER_PAGE, 6, 2, 3, "6 images per page"},
                          {PrintLayout::EIGHT_PER_PAGE, 8, 2, 4, "8 images per page"},
                          {PrintLayout::SIXTEEN_PER_PAGE, 16, 4, 4, "16 images per page"},
                          {PrintLayout::THIRTY_TWO_PER_PAGE, 32, 4, 8, "32 images per page"}};
    ASSERT_EQ(print_layout::get_all().size(), 7u);
    for (const Grid &g : grids) {
        EXPECT_EQ(print_layout::get_per_page(g.layout), g.per_page);
        EXPECT_EQ(print_layout::get_x(g.layout), g.x);
        EXPECT_EQ(print_layout::get_y(g.layout), g.y);
        EXPECT_EQ(print_layout::to_string(g.layout), g.label);
    }

    // The layout decides where the size comes from. With images per page or a standard size it is
    // looked up by size_selection: index 2 gives 6 by 4 inches.
    PrintSettings s;
    s.content_layout = ContentLayout::IMAGE_PER_PAGE;
    s.size_selection = 2;
    EXPECT_EQ(s.get_content_width().value, 6);
    EXPECT_EQ(s.get_content_height().value, 4);
    s.content_layout = ContentLayout::STANDARD_SIZE;
    s.size_selection = 9;
    EXPECT_EQ(s.get_content_width().value, 15);
    EXPECT_EQ(s.get_content_height().unit, MeasurementUnit::CENTIMETERS);
    // The selection is still 9, but a custom size ignores it and uses the content fields, here
    // with their defaults of 7 by 5.
    s.content_layout = ContentLayout::CUSTOM_SIZE;
    EXPECT_EQ(s.get_content_width().value, 7);
    EXPECT_EQ(s.get_content_height().value, 5);
}

// ---- page counts ----

TEST_F(PrintTest, PageCounts) {
    struct Row {
        int photos;
        ContentLayout layout;
        int per_page_selection;
        int pages;
    };
    // Selection 2 puts four photos on a page, so five need a second page and eight fill two
    // exactly. Selection 6 has room for 32, so one photo still gives one page. The other layouts
    // print one photo per page.
    const Row rows[] = {
        {5, ContentLayout::IMAGE_PER_PAGE, 2, 2}, {8, ContentLayout::IMAGE_PER_PAGE, 2, 2},
        {1, ContentLayout::IMAGE_PER_PAGE, 6, 1}, {3, ContentLayout::STANDARD_SIZE, 0, 3},
        {3, ContentLayout::CUSTOM_SIZE, 0, 3},
    };
    // The library is filled once with the largest number needed, and each row prints the first few
    // of it.
    const auto all = grid_photos(8);
    for (const Row &row : rows) {
        // A resolution of 72 is enough, since this test looks at nothing but the number of pages.
        PrintSettings s = settings(row.layout, 72);
        s.image_per_page_selection = row.per_page_selection;
        const std::vector<std::shared_ptr<DataSource>> sources(all.begin(), all.begin() + row.photos);
        EXPECT_EQ(print(sources, s), Gtk::PRINT_OPERATION_RESULT_APPLY);
        EXPECT_EQ(pdf_pages(pdf_), row.pages) << row.photos << " photos";
    }
}

// ---- placement ----

TEST_F(PrintTest, SinglePhotoPlacement) {
    // One print with the expected bitmap size and colours. Most points lie 0.15 inch, three raster
    // pixels, to either side of an edge: with the left edge at x = 1, the point 0.85 is still
    // paper and 1.15 is already red.
    struct Case {
        const char *what;
        int width, height;
        ContentLayout layout;
        // Used by the custom layout alone; the other cases leave them at zero.
        double custom_width, custom_height;
        int image_width, image_height; // embedded pixels at 100 ppi
        // A picture fills its box and the surplus is cut off. A 5:4 picture scaled to 6 inches
        // wide is 4.8 high, so 0.4 inch goes at the top and at the bottom, while the bands at the
        // left and right stay complete.
        std::vector<Sample> samples;
    };
    // "4 x 6 in." centred on 8 by 10.5 inches: landscape box at (1, 3.25), upright
    // box at (2, 2.25). The bands are a fifth of the long side deep.
    const Case cases[] = {
        {"3:2 whole and centred",
         300,
         200,
         ContentLayout::STANDARD_SIZE,
         0,
         0,
         600,
         400,
         {{1.15, 5.25, RED},
          {6.85, 5.25, BLUE},
          {4, 5.25, GREY},
          {4, 3.4, GREY},
          {4, 7.1, GREY},
          {0.85, 5.25, WHITE},
          {7.15, 5.25, WHITE},
          {4, 3.1, WHITE},
          {4, 7.4, WHITE},
          {2.6, 5.25, GREY}}},
        {"2:3 turned and whole",
         200,
         300,
         ContentLayout::STANDARD_SIZE,
         0,
         0,
         400,
         600,
         {{4, 2.4, RED},
          {4, 8.1, BLUE},
          {4, 5.25, GREY},
          {4, 2.1, WHITE},
          {4, 8.4, WHITE},
          {1.85, 5.25, WHITE},
          {6.15, 5.25, WHITE},
          {2.15, 5.25, GREY},
          {4, 3.6, GREY}}},
        {"5:4 cut at top and bottom",
         250,
         200,
         ContentLayout::STANDARD_SIZE,
         0,
         0,
         600,
         400,
         {{1.15, 5.25, RED},
          {6.85, 5.25, BLUE},
          {4, 3.4, GREY},
          {4, 7.1, GREY},
          {0.85, 5.25, WHITE},
          {4, 3.1, WHITE},
          {2.6, 5.25, GREY}}},
        {"custom size matched to 2:3 turned and whole",
         200,
         300,
         ContentLayout::CUSTOM_SIZE,
         7.5,
         5,
         500,
         750,
         {{4, 1.65, RED},
          {4, 8.85, BLUE},
          {4, 5.25, GREY},
          {4, 1.35, WHITE},
          {4, 9.15, WHITE},
          {1.35, 5.25, WHITE},
          {1.65, 5.25, GREY},
          {4, 3.15, GREY}}},
        // Filling 6 by 4 cuts an eighth (1 inch) off each end: 0.6 inch of each band stays.
        {"2:1 stays landscape",
         400,
         200,
         ContentLayout::STANDARD_SIZE,
         0,
         0,
         600,
         400,
         {{1.2, 5.25, RED},
          {6.8, 5.25, BLUE},
          {4, 5.25, GREY},
          {1.8, 5.25, GREY},
          {0.85, 5.25, WHITE},
          {4, 3.4, GREY},
          {4, 3.1, WHITE}}},
        {"1:2 stands upright",
         200,
         400,
         ContentLayout::STANDARD_SIZE,
         0,
         0,
         400,
         600,
         {{4, 2.45, RED},
          {4, 8.05, BLUE},
          {4, 5.25, GREY},
          {4, 3.05, GREY},
          {4, 2.1, WHITE},
          {2.15, 5.25, GREY},
          {1.85, 5.25, WHITE}}},
    };
    // library is called once per case within one test, so each picture needs a name of its own.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto sources = library({{"single" + std::to_string(n++) + ".png", c.width, c.height}});
        PrintSettings s = settings(c.layout);
        // Index 2 is the 4 x 6 in. entry; the custom case ignores it.
        s.size_selection = 2;
        s.content_width = {c.custom_width, MeasurementUnit::INCHES};
        s.content_height = {c.custom_height, MeasurementUnit::INCHES};
        // Matching is on for the custom case alone. 7.5 by 5 already has the ratio 1.5 of the
        // picture, so the box is just turned: 5 wide and 7.5 high, or 500 by 750 pixels, starting
        // at (1.5, 1.5).
        s.match_aspect_ratio = c.layout == ContentLayout::CUSTOM_SIZE;
        ASSERT_EQ(print(sources, s), Gtk::PRINT_OPERATION_RESULT_APPLY);
        EXPECT_EQ(pdf_pages(pdf_), 1);
        const std::vector<PdfImage> images = pdf_images(pdf_);
        // Stops here if there is not exactly one image, because the lines below read the first
        // element.
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, c.image_width);
        EXPECT_EQ(images[0].height, c.image_height);
        Raster raster(pdf_, 1);
        ASSERT_TRUE(raster.ok());
        expect_samples(raster, c.samples, c.what);
    }
}

// The bitmap is sized by the box and the resolution, not by the source: 6 x 600 by 4 x 600 is 3600
// by 2400, although the file has just 150 by 100 pixels.
TEST_F(PrintTest, FullResolutionBoxEmbedsItsPixels) {
    const auto sources = library({{"small.png", 150, 100}});
    PrintSettings s = settings(ContentLayout::STANDARD_SIZE, 600);
    s.size_selection = 2;
    ASSERT_EQ(print(sources, s), Gtk::PRINT_OPERATION_RESULT_APPLY);
    const std::vector<PdfImage> images = pdf_images(pdf_);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 3600);
    EXPECT_EQ(images[0].height, 2400);
}

TEST_F(PrintTest, GridPlacement) {
    // Four per page on 8 by 10.5 inches: cells 3.88 by 5.13 with 0.24 between them.
    const double cw = 3.88, ch = 5.13;
    // The centre of the cell in row i and column j, in inches of the printable area. The cell
    // width is (8 - 0.24) / 2 = 3.88 and the height (10.5 - 0.24) / 2 = 5.13, so row 1, column 1
    // has its centre at (6.06, 7.935).
    auto centre = [&](int i, int j) {
        return std::pair<double, double>(cw * j + 0.24 * j + cw / 2, ch * i + 0.24 * i + ch / 2);
    };
    // One photo more than a page holds, so that the second page is partly empty.
    const auto sources = grid_photos(5);
    PrintSettings s = settings(ContentLayout::IMAGE_PER_PAGE);
    s.image_per_page_selection = 2;
    ASSERT_EQ(print(sources, s), Gtk::PRINT_OPERATION_RESULT_APPLY);
    ASSERT_EQ(pdf_pages(pdf_), 2);
    {
        Raster page(pdf_, 1);
        ASSERT_TRUE(page.ok());
        std::vector<Sample> samples;
        // Cells are filled from left to right and then downwards: photo 1 is top right, photo 2
        // bottom left.
        for (int k = 0; k < 4; k++) {
            auto [x, y] = centre(k / 2, k % 2);
            samples.push_back({x, y, MIDDLES[k]});
        }
        // The bottom-right cell starts at (4.12, 5.37); a 3:2 photo fills its width
        // and sits in the middle of its height (2.59 inches high).
        const double top = 5.37 + (ch - cw / 1.5) / 2;
        // Half-way down the cell, just inside its left edge, where the red band of the fourth
        // photo begins.
        samples.push_back({4.12 + 0.15, 7.935, RED});
        // The gap between the columns runs from 3.88 to 4.12, so this point must show bare paper.
        samples.push_back({4.12 - 0.1, 7.935, WHITE});
        // top works out at about 6.64, so this point, 0.15 inch below it, is within the photo and
        // the next one, 0.15 above it, is in the empty strip of the cell.
        samples.push_back({6.06, top + 0.15, MIDDLES[3]});
        samples.push_back({6.06, top - 0.15, WHITE});
        expect_samples(page, samples, "page 0");
    }
    {
        // Photo 4 alone, top left.
        Raster page(pdf_, 2);
        ASSERT_TRUE(page.ok());
        auto [x0, y0] = centre(0, 0);
        auto [x1, y1] = centre(0, 1);
        auto [x2, y2] = centre(1, 0);
        auto [x3, y3] = centre(1, 1);
        // The white cells show that nothing of the first page is drawn again. The label counts
        // pages from 0, whereas Raster takes the PDF's numbers, which start at 1.
        expect_samples(page, {{x0, y0, MIDDLES[4]}, {x1, y1, WHITE}, {x2, y2, WHITE}, {x3, y3, WHITE}}, "page 1");
    }

    // "2 images per page": one column of two cells.
    const std::vector<std::shared_ptr<DataSource>> two(sources.begin(), sources.begin() + 2);
    s.image_per_page_selection = 1;
    ASSERT_EQ(print(two, s), Gtk::PRINT_OPERATION_RESULT_APPLY);
    ASSERT_EQ(pdf_pages(pdf_), 1);
    Raster page(pdf_, 1);
    ASSERT_TRUE(page.ok());
    // Each cell is 8 by 5.13 inches, which puts the centres at heights 2.565 and 7.935. The point
    // at 5.25 lies in the gap between them, from 5.13 to 5.37.
    expect_samples(page, {{4, 2.565, MIDDLES[0]}, {4, 5.37 + 2.565, MIDDLES[1]}, {4, 5.25, WHITE}}, "two per page");
}

TEST_F(PrintTest, TitlesAtTheBottomCentre) {
    // PDF coordinates are in points, 72 to the inch.
    constexpr double PT = 72.0;
    const auto sources = grid_photos(4);
    PrintSettings s = settings(ContentLayout::STANDARD_SIZE);
    s.size_selection = 2;
    s.print_titles = true;
    ASSERT_EQ(print({sources[0]}, s), Gtk::PRINT_OPERATION_RESULT_APPLY);
    std::vector<PdfWord> words = pdf_words(pdf_, 1);
    ASSERT_EQ(words.size(), 1u);
    // The photo was given no title, so its file name is what gets printed.
    EXPECT_EQ(words[0].text, "p0.png");
    // The centre of the printable area, measured from the edge of the paper: 4.25 x 72 = 306
    // points.
    EXPECT_NEAR((words[0].x_min + words[0].x_max) / 2, (MARGIN + 4) * PT, 3);
    // The text ends at the bottom of the printable area, 10.75 x 72 = 774 points, and not right
    // under the photo.
    EXPECT_NEAR(words[0].y_max, (MARGIN + 10.5) * PT, 6);
    // Twelve points at its physical size.
    EXPECT_NEAR(words[0].y_max - words[0].y_min, 12 * 1.2, 5);

    s.content_layout = ContentLayout::IMAGE_PER_PAGE;
    s.image_per_page_selection = 2;
    ASSERT_EQ(print(sources, s), Gtk::PRINT_OPERATION_RESULT_APPLY);
    words = pdf_words(pdf_, 1);
    ASSERT_EQ(words.size(), 4u);
    // Looked up by name, so the test does not depend on the order in which the tool lists the
    // words.
    std::map<std::string, PdfWord> by_text;
    for (const PdfWord &w : words)
        by_text[w.text] = w;
    const double cw = 3.88, ch = 5.13;
    for (int k = 0; k < 4; k++) {
        const int i = k / 2, j = k % 2;
        const std::string name = "p" + std::to_string(k) + ".png";
        // Checked first because indexing a map with a missing name would quietly insert an empty
        // word.
        ASSERT_EQ(by_text.count(name), 1u) << name;
        const PdfWord &w = by_text[name];
        EXPECT_NEAR((w.x_min + w.x_max) / 2, (MARGIN + cw * j + 0.24 * j + cw / 2) * PT, 3) << name;
        // Each title sits at the foot of its own cell: 5.38 x 72 = 387.36 points in the upper row,
        // and 774 in the lower one, the same as for a full page.
        EXPECT_NEAR(w.y_max, (MARGIN + ch * i + 0.24 * i + ch) * PT, 6) << name;
    }
}

// ---- stored values out of range ----

TEST_F(PrintTest, HandEditedValuesFallBackToDefaults) {
    // store writes raw values through Config, past the checks of the interface, and check looks at
    // what PrintSettings::init makes of them.
    struct Row {
        const char *what;
        std::function<void(Config *)> store;
        std::function<void(const PrintSettings &)> check;
    };
    // Returns a function that writes the size later, so w and h are captured by value; the
    // parameters are gone by the time it runs.
    auto custom_size = [](double w, double h) {
        return [w, h](Config *c) {
            c->set_printing_content_layout(static_cast<int>(ContentLayout::CUSTOM_SIZE));
            // Off, so that the custom box keeps its own 7:5 shape instead of taking on the 3:2 of
            // the photo.
            c->set_printing_match_aspect_ratio(false);
            c->set_printing_content_width(w);
            c->set_printing_content_height(h);
        };
    };
    // Where one side alone is bad, the other already equals its default, so this holds whether the
    // sides are replaced one by one or as a pair.
    auto seven_by_five = [](const PrintSettings &s) {
        EXPECT_EQ(s.content_layout, ContentLayout::CUSTOM_SIZE);
        EXPECT_EQ(s.content_width.value, 7.0);
        EXPECT_EQ(s.content_height.value, 5.0);
    };
    // Size 7 lies inside the table but is the separator, so a range check alone would let it
    // through. NaN is false in every ordered comparison, so a plain test for "too small" would
    // miss it as well.
    const Row rows[] = {
        {"layout 8", [](Config *c) { c->set_printing_content_layout(8); },
         [](const PrintSettings &s) { EXPECT_EQ(s.content_layout, ContentLayout::STANDARD_SIZE); }},
        {"layout -5", [](Config *c) { c->set_printing_content_layout(-5); },
         [](const PrintSettings &s) { EXPECT_EQ(s.content_layout, ContentLayout::STANDARD_SIZE); }},
        {"unit 4", [](Config *c) { c->set_printing_content_units(4); },
         [](const PrintSettings &s) { EXPECT_EQ(s.content_width.unit, MeasurementUnit::INCHES); }},
        {"grid 9",
         [](Config *c) {
             c->set_printing_content_layout(static_cast<int>(ContentLayout::IMAGE_PER_PAGE));
             c->set_image_per_page_selection(9);
         },
         [](const PrintSettings &s) { EXPECT_EQ(s.image_per_page_selection, 0); }},
        {"grid -3", [](Config *c) { c->set_image_per_page_selection(-3); },
         [](const PrintSettings &s) { EXPECT_EQ(s.image_per_page_selection, 0); }},
        {"separator size", [](Config *c) { c->set_printing_size_selection(7); },
         [](const PrintSettings &s) { EXPECT_EQ(s.size_selection, 0); }},
        {"size 15", [](Config *c) { c->set_printing_size_selection(15); },
         [](const PrintSettings &s) { EXPECT_EQ(s.size_selection, 0); }},
        {"ppi -20", [](Config *c) { c->set_printing_content_ppi(-20); },
         [](const PrintSettings &s) { EXPECT_EQ(s.content_ppi, 600); }},
        {"width -3", custom_size(-3, 5), seven_by_five},
        {"height -0.5", custom_size(7, -0.5), seven_by_five},
        {"nan", custom_size(NAN, NAN), seven_by_five},
        {"zero", custom_size(0, 0), seven_by_five},
    };
    const auto sources = library({{"fallback.png", 30, 20}});
    Glib::RefPtr<PrintJob> job;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Config *config = Config::get_instance();
        // Writes a full set of good values first, so that a row sees its own bad value and nothing
        // left by the row before.
        settings(ContentLayout::STANDARD_SIZE, 72).save();
        row.store(config);
        const PrintSettings s = PrintSettings::init();
        row.check(s);
        // Printing what was read neither faults nor draws a zero box.
        s.save();
        // A copy with a low resolution keeps the bitmap small, as the fallback of 600 ppi would
        // make it large.
        PrintSettings low = s;
        low.content_ppi = 72;
        ASSERT_EQ(print(sources, low), Gtk::PRINT_OPERATION_RESULT_APPLY);
        EXPECT_EQ(pdf_pages(pdf_), 1);
        const std::vector<PdfImage> images = pdf_images(pdf_);
        ASSERT_EQ(images.size(), 1u);
        if (s.content_layout == ContentLayout::CUSTOM_SIZE) {
            // At 72 ppi the default size of 7 by 5 inches becomes 504 by 360 pixels.
            EXPECT_EQ(images[0].width, 7 * 72);
            EXPECT_EQ(images[0].height, 5 * 72);
            // The tab shows the size it reads.
            Glib::RefPtr<PrintJob> tab_job = PrintJob::create({std::dynamic_pointer_cast<Photo>(sources[0])});
            // The job needs its settings before the tab is created from it.
            tab_job->set_local_settings(s);
            auto tab = CustomPrintTab::create(tab_job);
            EXPECT_EQ(tab->get_custom_width_entry().get_text(), "7.00");
            EXPECT_EQ(tab->get_custom_height_entry().get_text(), "5.00");
        }
    }
}

// ---- failures ----

TEST_F(PrintTest, MissingFileCancelsWithMessage) {
    const auto sources = grid_photos(3);
    // Removed after the library has loaded the photo, so the failure comes up while printing and
    // not while the sources are collected.
    ASSERT_EQ(std::remove(path("p1.png").c_str()), 0);
    PrintSettings s = settings(ContentLayout::STANDARD_SIZE, 72);
    std::vector<int> drawn;
    // The hook reports pages counted from 0, once they are drawn.
    PrintManager::set_page_drawn_hook([&](int page) { drawn.push_back(page); });
    orvtest::SeenDialog seen;
    int answered = 0;
    // Arranged before the print, which does not return until its message box has been answered.
    orvtest::answer_next_dialog(GTK_RESPONSE_OK, &seen, &answered);
    EXPECT_EQ(print(sources, s), Gtk::PRINT_OPERATION_RESULT_ERROR);
    EXPECT_EQ(answered, 1);
    // The photo's own error follows the message.
    EXPECT_NE(seen.text.find("Unable to print photo:\n\n"), std::string::npos) << seen.text;
    EXPECT_NE(seen.text.find("p1.png"), std::string::npos) << seen.text;
    // Photo 0 was printed, page 1 failed before its hook ran, and page 2 was not drawn after the
    // failure.
    EXPECT_EQ(drawn, std::vector<int>({0}));
    // A failed print has to clean up like a finished one: no progress dialog left and the window
    // no longer busy.
    EXPECT_EQ(manager()->get_progress_dialog(), nullptr);
    EXPECT_TRUE(commandtest::open_progress_dialogs().empty());
    EXPECT_EQ(window_->get_busy_counter(), 0);
}

TEST_F(PrintTest, ProgressCancelStopsAtTheNextPage) {
    const auto sources = grid_photos(4);
    std::vector<int> drawn;
    // The hook runs in the middle of the print, the time at which the progress dialog exists and
    // its button can be clicked.
    PrintManager::set_page_drawn_hook([&](int page) {
        drawn.push_back(page);
        ProgressDialog *dialog = manager()->get_progress_dialog();
        // A failed ASSERT leaves just this lambda, not the test; it keeps the lines below from
        // using a null dialog.
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->has_cancel_button());
        dialog->get_cancel_button()->clicked();
    });
    // Cancelling by the user is no error. The test leaves open which of the other results is
    // returned.
    EXPECT_NE(print(sources, settings(ContentLayout::STANDARD_SIZE, 72)), Gtk::PRINT_OPERATION_RESULT_ERROR);
    // Four photos would make four pages, so a single entry shows that the click took effect before
    // page 1.
    EXPECT_EQ(drawn, std::vector<int>({0}));
    EXPECT_EQ(manager()->get_progress_dialog(), nullptr);
    EXPECT_EQ(window_->get_busy_counter(), 0);
}

TEST_F(PrintTest, VideosOnlyPrintNothing) {
    const VideoRow row = stored_video(1300000000);
    start();
    auto video = video_of(row);
    ASSERT_NE(video, nullptr);
    int answered = 0;
    // The manager keeps the settings tab of its last print, an earlier test's too.
    const auto tab_before = manager()->get_custom_tab();
    // Stands by to answer a dialog that should not appear; answered would then count it.
    const unsigned timer = orvtest::answer_next_dialog(GTK_RESPONSE_OK, nullptr, &answered);
    EXPECT_EQ(manager()->spool_photo_to_file({video}, pdf_), Gtk::PRINT_OPERATION_RESULT_CANCEL);
    // The interactive way has to return as well, without opening a print dialog.
    manager()->spool_photo({video});
    // No dialog used up the timer, so it is removed by hand; left running, it could answer a
    // dialog of a later test.
    g_source_remove(timer);
    EXPECT_EQ(answered, 0);
    EXPECT_FALSE(g_file_test(pdf_.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(window_->get_busy_counter(), 0);
    EXPECT_EQ(manager()->get_custom_tab(), tab_before) << "no print made a tab";
}

} // namespace
