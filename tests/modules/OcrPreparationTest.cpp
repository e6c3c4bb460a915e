// The OCR analyser's steps one by one: the scale, the turns and mirrors, the grey
// contrast stretch, the choice between runs and the language.
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesseractOcr.h"
#include "modules/ModuleTestSupport.h"

using namespace orvocr;

namespace {

// A pixbuf whose pixel (x, y) has red x, green y and blue 7.
Glib::RefPtr<Gdk::Pixbuf> coded(int width, int height) {
    Glib::RefPtr<Gdk::Pixbuf> image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are reached through the rowstride because GdkPixbuf may pad the end of each
            // row; the 3 is the bytes per pixel of an image created without alpha.
            guint8 *p = image->get_pixels() + y * image->get_rowstride() + x * 3;
            // A byte holds coordinates up to 255 only, so pixels are unique just in small images.
            // The 1200 pixel wide image in ScaleFactors wraps round, which does no harm there
            // because its pixels are never read.
            p[0] = static_cast<guint8>(x);
            p[1] = static_cast<guint8>(y);
            p[2] = 7;
        }
    return image;
}

// The source coordinates each pixel of the image holds, row by row.
std::vector<std::pair<int, int>> coordinates(const Glib::RefPtr<Gdk::Pixbuf> &image) {
    std::vector<std::pair<int, int>> all;
    for (int y = 0; y < image->get_height(); ++y)
        for (int x = 0; x < image->get_width(); ++x) {
            // The step is the image's own channel count, so an image with an alpha channel would
            // be read correctly too. Blue carries no position and is left out.
            const guint8 *p = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
            all.emplace_back(p[0], p[1]);
        }
    return all;
}

} // namespace

// The rows sit on both sides of each limit. A longer side below 600 is tripled (599 to 1797), from
// 600 to 1199 doubled, from 1200 to 4000 kept, and above that brought down to 4000 with the other
// side in proportion, so 8000 x 3000 becomes 4000 x 1500. The 1 x 8001 row shows that a tall image
// is shrunk by its height although its width is tiny.
TEST(OcrPreparation, ScaleFactors) {
    struct Row {
        int width, height, new_width, new_height;
    };
    const std::vector<Row> rows = {
        {599, 100, 1797, 300},
        {600, 100, 1200, 200},
        {1199, 10, 2398, 20},
        {1200, 10, 1200, 10},
        {4000, 10, 4000, 10},
        {4001, 4001, 4000, 4000},
        {8000, 3000, 4000, 1500},
        {300, 200, 900, 600},
        // 8001 x 1 would truncate to 4000 x 0: every side keeps one pixel.
        {8001, 1, 4000, 1},
        {1, 8001, 1, 4000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        // No row expects 0, so an output the function failed to set would show up as a mismatch.
        int w = 0, h = 0;
        ocr_scaled_size(row.width, row.height, w, h);
        EXPECT_EQ(w, row.new_width);
        EXPECT_EQ(h, row.new_height);
    }
    // The scaler makes the image of that size; the same size is the same image.
    Glib::RefPtr<Gdk::Pixbuf> strip = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 8001, 1);
    strip->fill(0xffffffff);
    // GdkPixbuf cannot scale to a height of 0 and would give null, so the pointer is asserted
    // before it is used.
    Glib::RefPtr<Gdk::Pixbuf> scaled = scale_for_ocr(strip);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->get_width(), 4000);
    EXPECT_EQ(scaled->get_height(), 1);
    Glib::RefPtr<Gdk::Pixbuf> same = coded(1200, 3);
    // Comparing two RefPtrs compares the object addresses: at factor 1 the very same pixbuf comes
    // back, not an equal copy.
    EXPECT_EQ(scale_for_ocr(same), same);
}

// Codes 1 to 8 are the EXIF orientations, and 5 to 8 swap the sides. Code 6, for instance, is a
// quarter turn clockwise: the source's left column read upwards, (0,1)(0,0), becomes the top row.
// Codes outside that range, here 0 and 9, leave the picture as it is. The source is not square and
// its six pixels all differ, so no two of the eight orientations can be confused.
TEST(OcrPreparation, OrientationsArePixelExact) {
    // 3 x 2 source: rows (0,0)(1,0)(2,0) / (0,1)(1,1)(2,1).
    using C = std::vector<std::pair<int, int>>;
    struct Row {
        int code, width, height;
        C pixels;
    };
    const std::vector<Row> rows = {
        {1, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {2, 3, 2, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {3, 3, 2, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {4, 3, 2, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {5, 2, 3, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {6, 2, 3, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        {7, 2, 3, {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}},
        {8, 2, 3, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
        {0, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {9, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("orientation " + std::to_string(row.code));
        Glib::RefPtr<Gdk::Pixbuf> turned = apply_orientation(coded(3, 2), row.code);
        ASSERT_TRUE(turned);
        // The coordinate list is flat and has no row breaks, so the two sides have to be checked
        // separately from the pixels.
        EXPECT_EQ(turned->get_width(), row.width);
        EXPECT_EQ(turned->get_height(), row.height);
        EXPECT_EQ(coordinates(turned), row.pixels);
    }
}

TEST(OcrPreparation, GreyAndContrast) {
    // The channel checks are EXPECT, not ASSERT, because a failing ASSERT returns without a value
    // and would not compile in a lambda that returns an int. The fixed step of 3 relies on the
    // result having no alpha channel.
    auto grey_of = [](const Glib::RefPtr<Gdk::Pixbuf> &image, int x, int y) {
        const guint8 *p = image->get_pixels() + y * image->get_rowstride() + x * 3;
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        return static_cast<int>(p[0]);
    };
    // One flat colour: the range collapses, so low 0 and range 255 keep the grey.
    Glib::RefPtr<Gdk::Pixbuf> flat = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 40, 40);
    // The fill colour is 0xRRGGBBAA; its last byte has no effect on a pixbuf without alpha.
    flat->fill(0x336699ff);
    Glib::RefPtr<Gdk::Pixbuf> out = grayscale_with_contrast(flat);
    EXPECT_FALSE(out->get_has_alpha());
    EXPECT_EQ(out->get_n_channels(), 3);
    // The weights add up to 1000 and the integer division truncates: (15249 + 59874 + 17442) /
    // 1000 = 92565 / 1000 = 92.
    EXPECT_EQ(grey_of(out, 0, 0), (299 * 0x33 + 587 * 0x66 + 114 * 0x99) / 1000);

    // Fewer than 200 pixels: clip 0, so low 0 and high 255, the grey unchanged.
    Glib::RefPtr<Gdk::Pixbuf> small = coded(10, 10);
    out = grayscale_with_contrast(small);
    // 3489 / 1000 gives 3 here and 6081 / 1000 gives 6 below. Any stretch of these very dark greys
    // would move them far from those values.
    EXPECT_EQ(grey_of(out, 9, 0), (299 * 9 + 114 * 7) / 1000);
    EXPECT_EQ(grey_of(out, 0, 9), (587 * 9 + 114 * 7) / 1000);

    // A fully transparent pixel lies over white.
    Glib::RefPtr<Gdk::Pixbuf> clear = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 2, 2);
    clear->fill(0x00000000);
    EXPECT_EQ(grey_of(grayscale_with_contrast(clear), 1, 1), 255);

    // A dark-grey text on mid grey is stretched to the full range.
    Glib::RefPtr<Gdk::Pixbuf> dull = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 100, 100);
    dull->fill(0x808080ff);
    Glib::RefPtr<Gdk::Pixbuf> dark = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 50, 100);
    dark->fill(0x404040ff);
    // The left 50 columns become 64 and the right 50 stay 128. Each grey covers 5000 of the 10000
    // pixels, so both survive the clipping and form the two ends of the range, which land on 0 and
    // 255.
    dark->copy_area(0, 0, 50, 100, dull, 0, 0);
    out = grayscale_with_contrast(dull);
    EXPECT_EQ(grey_of(out, 10, 10), 0);
    EXPECT_EQ(grey_of(out, 90, 10), 255);
}

// An empty candidate loses whatever its confidence, and any text beats an empty best. Otherwise 5
// points more win even with a shorter text (85 against 80), while 4 do not. Being 2 points lower
// is forgiven for five characters against three but not for four, and being 5 points lower is not
// forgiven even for nine.
TEST(OcrPreparation, BetterResult) {
    struct Row {
        std::string candidate;
        double candidate_confidence;
        std::string best;
        double best_confidence;
        bool better;
    };
    const std::vector<Row> rows = {
        {"", 99, "abc", 10, false},     {"abc", 1, "", 0, true},     {"abcde", 78, "abc", 80, true},
        {"abcd", 78, "abc", 80, false}, {"ab", 85, "abc", 80, true}, {"abcdefghi", 75, "abc", 80, false},
        {"ab", 84, "abc", 80, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.candidate + " " + std::to_string(row.candidate_confidence));
        EXPECT_EQ(is_better_result(row.candidate, row.candidate_confidence, row.best, row.best_confidence), row.better);
    }
}

// Each source is stripped first, and one that is blank counts as absent and passes the choice on:
// a setting of two spaces lets "fra" from the environment through, and a blank environment ends at
// "eng".
TEST(OcrPreparation, LanguageFromSettingThenEnvironmentThenEnglish) {
    struct Row {
        std::optional<std::string> setting;
        const char *env;
        std::string language;
    };
    const std::vector<Row> rows = {
        {"  deu ", nullptr, "deu"},      {"  ", "fra", "fra"},           {"eng", "fra", "eng"},
        {std::nullopt, " fra ", "fra"},  {std::nullopt, nullptr, "eng"}, {std::nullopt, "  ", "eng"},
        {"eng+deu", nullptr, "eng+deu"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.setting.value_or("(absent)") + " / " + (row.env ? row.env : "(unset)"));
        // A new host for each row keeps a setting of one row from reaching the next.
        auto host = std::make_shared<moduletest::TestHost>();
        if (row.setting)
            host->settings[LANGUAGE_KEY] = *row.setting;
        // Declared outside the branch so that the variable is still set when get_language runs; it
        // goes out of scope at the end of the row.
        std::optional<orvtest::ScopedEnv> env;
        // Without the unset branch, a variable inherited from the shell that runs the tests would
        // be taken in rows that expect "eng".
        if (row.env)
            env.emplace(LANGUAGE_ENV, row.env);
        else
            g_unsetenv(LANGUAGE_ENV);
        EXPECT_EQ(get_language(host), row.language);
    }
}
