// The "Image Settings" tab in a window of its own: loading from the job, the
// entries and their filters, units and the aspect ratio, and sensitivity.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "Printing.h"
#include "commands/CommandTestSupport.h"
#include "support/TestSupport.h"

namespace {

using commandtest::CommandTest;

// Exercises CustomPrintTab without a print dialog. A case calls open, which builds a one-photo
// PrintJob, puts the settings on it, creates the tab from the job and shows it in a window. Text
// then goes in through the entries' insertion filters, and the focus-out handlers are called
// directly to commit it, after which the stored measurement and the shown text are compared. Tab,
// window and job are fixture members that the next open replaces, so references taken from an
// earlier tab must not be used after it.
class CustomTabTest : public CommandTest {
protected:
    // Tab, window and job are released before the base class takes down the library that the job's
    // photo belongs to.
    void TearDown() override {
        tab_.reset();
        window_of_tab_.reset();
        job_.reset();
        CommandTest::TearDown();
    }

    // A tab over a job of one photo of the pixel size, loaded from the settings.
    CustomPrintTab &open(const PrintSettings &settings, int width = 300, int height = 200) {
        // The counter gives every call its own file name ("tab0.png", "tab1.png"), since one test
        // may open several tabs.
        const PhotoRow row = add_row(image("tab" + std::to_string(opened_++) + ".png", width, height, "png"));
        start();
        job_ = PrintJob::create({photo_of(row)});
        // Must precede create, because the tab loads its entries from the job's settings.
        job_->set_local_settings(settings);
        tab_ = CustomPrintTab::create(job_);
        // A toplevel is needed for focus: is_focus, used at the end of the sensitivity test, asks
        // the window around the entry.
        window_of_tab_ = std::make_unique<Gtk::Window>();
        window_of_tab_->add(*tab_);
        window_of_tab_->show_all();
        return *tab_;
    }

    // Takes the width first. Fields not named here, such as the resolution, keep their defaults.
    static PrintSettings custom(double width, double height, MeasurementUnit unit, bool match) {
        PrintSettings s;
        s.content_layout = ContentLayout::CUSTOM_SIZE;
        s.content_width = {width, unit};
        s.content_height = {height, unit};
        s.match_aspect_ratio = match;
        return s;
    }

    // Replaces the entry's text as typing or pasting would: through its filter.
    static void type(Gtk::Entry &entry, const std::string &text, bool clear = true) {
        if (clear)
            entry.set_text("");
        // insert_text takes the position by reference and moves it on. The byte count equals the
        // character position here because the entry texts are plain ASCII; after clearing it is 0.
        int position = entry.get_text().bytes();
        entry.insert_text(text, static_cast<int>(text.size()), position);
    }

    Glib::RefPtr<PrintJob> job_;
    std::shared_ptr<CustomPrintTab> tab_;
    std::unique_ptr<Gtk::Window> window_of_tab_;
    // Counts the tabs opened by this fixture and so makes their image names unique.
    int opened_ = 0;
};

TEST_F(CustomTabTest, LoadsTheJobsSettings) {
    struct Row {
        const char *what;
        PrintSettings settings;
        int width, height;
        // The height comes first, in the order of a "4 x 6" label, whereas custom takes the width
        // first.
        const char *height_text, *width_text;
        int unit_row;
    };
    PrintSettings standard;
    standard.content_layout = ContentLayout::STANDARD_SIZE;
    // Index 2 in the table of standard sizes is 4 x 6 in., stored as width 6 and height 4.
    standard.size_selection = 2;
    standard.match_aspect_ratio = false;
    PrintSettings standard_matched = standard;
    standard_matched.match_aspect_ratio = true;
    // Matching keeps the height and derives the width from long side over short side: 250 by 200
    // gives 1.25 and 4 x 1.25 = 5.00, while 200 by 300 gives 1.5 and 6.00 although the picture is
    // upright.
    const Row rows[] = {
        {"4 x 6", standard, 300, 200, "4.00", "6.00", 0},
        {"4 x 6 matched to 5:4", standard_matched, 250, 200, "4.00", "5.00", 0},
        {"4 x 6 matched to 2:3 (long over short)", standard_matched, 200, 300, "4.00", "6.00", 0},
        {"18 by 13 cm", custom(18, 13, MeasurementUnit::CENTIMETERS, false), 300, 200, "13.00", "18.00", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CustomPrintTab &tab = open(row.settings, row.width, row.height);
        EXPECT_EQ(tab.get_custom_height_entry().get_text(), row.height_text);
        EXPECT_EQ(tab.get_custom_width_entry().get_text(), row.width_text);
        EXPECT_EQ(tab.get_units_combo().get_active_row_number(), row.unit_row);
        EXPECT_EQ(tab.get_content_layout(), row.settings.content_layout);
        // Accepting saves the numbers shown as the custom size.
        const PrintSettings back = tab.get_local_settings();
        EXPECT_EQ(tab.format_measurement(back.content_height), row.height_text);
        EXPECT_EQ(tab.format_measurement(back.content_width), row.width_text);
        EXPECT_EQ(back.size_selection, row.settings.size_selection);
        EXPECT_EQ(back.match_aspect_ratio, row.settings.match_aspect_ratio);
    }
    // tab_ is still the tab of the last row, the one in centimetres.
    EXPECT_EQ(tab_->get_units_combo().get_active_text(), "cm");
    tab_->set_user_unit_choice(MeasurementUnit::INCHES);
    EXPECT_EQ(tab_->get_units_combo().get_active_text(), "in.");
}

TEST_F(CustomTabTest, UnitsAndBounds) {
    CustomPrintTab &tab = open(custom(7, 5, MeasurementUnit::INCHES, false));
    Gtk::Entry &width = tab.get_custom_width_entry();
    // Changes what the entries show: 7 x 2.54 = 17.78 and 5 x 2.54 = 12.70. The stored measurement
    // stays in inches until a changed text is committed.
    tab.set_user_unit_choice(MeasurementUnit::CENTIMETERS);
    EXPECT_EQ(width.get_text(), "17.78");
    EXPECT_EQ(tab.get_custom_height_entry().get_text(), "12.70");
    // Leaving the entry unchanged keeps the inches.
    tab.on_width_entry_focus_out();
    EXPECT_EQ(tab.get_content_width().unit, MeasurementUnit::INCHES);
    EXPECT_EQ(tab.get_content_width().value, 7);
    // 80 cm is above the largest size: refused, the old value shows again.
    type(width, "80");
    tab.on_width_entry_focus_out();
    EXPECT_EQ(width.get_text(), "17.78");
    // 80 cm is about 31.5 inches. A typed 30 inches is accepted in AspectRatioFollows, so the
    // limit lies between the two.
    EXPECT_EQ(tab.get_content_width().value, 7);
    // 20 cm is stored in centimetres, and the height follows into them.
    type(width, "20");
    tab.on_width_entry_focus_out();
    EXPECT_EQ(tab.get_content_width().unit, MeasurementUnit::CENTIMETERS);
    EXPECT_EQ(tab.get_content_width().value, 20);
    EXPECT_EQ(tab.get_content_height().unit, MeasurementUnit::CENTIMETERS);
    // The height came from 5 inches by multiplication, so it is compared with a tolerance, whereas
    // the typed 20 is exact.
    EXPECT_NEAR(tab.get_content_height().value, 12.7, 1e-9);

    // 0.4 in is below the smallest size; text that is no number reads as 0.
    tab.set_user_unit_choice(MeasurementUnit::INCHES);
    Gtk::Entry &height = tab.get_custom_height_entry();
    for (const char *refused : {"0.4", ""}) {
        // The entry shows inches while the stored height stays in centimetres; a refused text must
        // disturb neither.
        const std::string before = height.get_text();
        type(height, refused);
        tab.on_height_entry_focus_out();
        EXPECT_EQ(height.get_text(), before) << refused;
        EXPECT_NEAR(tab.get_content_height().value, 12.7, 1e-9);
    }
}

TEST_F(CustomTabTest, AspectRatioFollows) {
    struct Step {
        // True when the text is typed into the width entry; other_text is then expected in the
        // height entry.
        bool width;
        const char *typed;
        const char *other_text;
    };
    // Source ratio 1.5, inches; the derived side is not held to the bounds.
    const Step steps[] = {{false, "4", "6.00"}, {true, "30", "20.00"}, {false, "30", "45.00"}};
    // The upright 200 by 300 picture still counts as 1.5. Height 4 gives width 6, width 30 gives
    // height 30 / 1.5 = 20, and height 30 gives width 45.
    CustomPrintTab &tab = open(custom(7, 5, MeasurementUnit::INCHES, true), 200, 300);
    for (const Step &step : steps) {
        Gtk::Entry &entry = step.width ? tab.get_custom_width_entry() : tab.get_custom_height_entry();
        Gtk::Entry &other = step.width ? tab.get_custom_height_entry() : tab.get_custom_width_entry();
        type(entry, step.typed);
        if (step.width)
            tab.on_width_entry_focus_out();
        else
            tab.on_height_entry_focus_out();
        EXPECT_EQ(other.get_text(), step.other_text) << step.typed;
    }
    // The derived 45 inches is stored, not merely displayed.
    EXPECT_EQ(tab.get_content_width().value, 45);

    // Ticking the box again makes the width follow the height.
    tab.get_aspect_ratio_check().set_active(false);
    // With the box off the sides are independent: a width of 8 leaves the height at 30.
    type(tab.get_custom_width_entry(), "8");
    tab.on_width_entry_focus_out();
    EXPECT_EQ(tab.get_custom_height_entry().get_text(), "30.00");
    tab.get_aspect_ratio_check().set_active(true);
    // The typed 8 is lost, because the width is computed anew as 30 x 1.5.
    EXPECT_EQ(tab.get_custom_width_entry().get_text(), "45.00");
}

TEST_F(CustomTabTest, EntryFilters) {
    struct Row {
        const char *locale;
        const char *pasted;
        const char *shown;
        // 0 marks a text whose value is refused, so that the old size has to remain.
        double stored;
        const char *point;
    };
    const Row rows[] = {
        {"en_US.UTF-8", "a7.5.1", "7.5.1", 7.5, "."},
        {"de_DE.UTF-8", "a7,5,1", "7,5,1", 7.5, ","},
        {"de_DE.UTF-8", "7.5", "75", 0, ","},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.pasted);
        // Set before the tab is opened, because the entries are formatted with the locale's
        // decimal point on loading.
        orvtest::ScopedLocale locale(row.locale);
        ASSERT_TRUE(locale.ok());
        CustomPrintTab &tab = open(custom(7, 5, MeasurementUnit::INCHES, false));
        Gtk::Entry &width = tab.get_custom_width_entry();
        EXPECT_EQ(width.get_text(), std::string("7") + row.point + "00");
        type(width, row.pasted);
        // The filter drops characters, not the whole paste: "a" goes, and under the German locale
        // "." goes too, turning "7.5" into "75". Two separators within one paste both stay, and
        // the value is read up to the second one.
        EXPECT_EQ(width.get_text(), row.shown);
        tab.on_width_entry_focus_out();
        if (row.stored > 0) {
            EXPECT_EQ(tab.get_content_width().value, row.stored);
            EXPECT_EQ(width.get_text(), std::string("7") + row.point + "50");
            // A second decimal point is dropped.
            type(width, row.point, false);
            EXPECT_EQ(width.get_text(), std::string("7") + row.point + "50");
        } else {
            // 75 inches is beyond the bounds.
            EXPECT_EQ(tab.get_content_width().value, 7);
        }
    }

    // The resolution takes digits only and is clamped when the entry is left.
    CustomPrintTab &tab = open(custom(7, 5, MeasurementUnit::INCHES, false));
    Gtk::Entry &ppi = tab.get_ppi_entry();
    EXPECT_EQ(ppi.get_text(), "600");
    // Letters and the point are removed one by one, which leaves "123".
    type(ppi, "1a2.b3");
    EXPECT_EQ(ppi.get_text(), "123");
    struct Clamp {
        const char *typed;
        const char *shown;
    };
    // The range is 72 to 1200. An empty entry counts as too low, and a number too large for a
    // 32-bit integer must end at the upper limit instead of wrapping round.
    for (const Clamp &c : {Clamp{"50", "72"}, Clamp{"5000", "1200"}, Clamp{"", "72"}, Clamp{"99999999999999", "1200"},
                           Clamp{"300", "300"}}) {
        type(ppi, c.typed);
        tab.on_ppi_entry_focus_out();
        EXPECT_EQ(ppi.get_text(), c.shown) << c.typed;
    }
    EXPECT_EQ(tab.get_local_settings().content_ppi, 300);
}

TEST_F(CustomTabTest, SeparatorAndSensitivity) {
    CustomPrintTab &tab = open(PrintSettings());
    GtkComboBox *combo = GTK_COMBO_BOX(tab.get_standard_sizes_combo().gobj());
    GtkTreeModel *model = gtk_combo_box_get_model(combo);
    GtkTreeViewRowSeparatorFunc is_separator = gtk_combo_box_get_row_separator_func(combo);
    // The function pointer is called directly below, so a null one has to stop the test here.
    ASSERT_NE(is_separator, nullptr);
    GtkTreeIter iter;
    int row = 0;
    // row advances once per model row inside the comparison, so after the loop it holds the number
    // of rows.
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter))
        EXPECT_EQ(is_separator(model, &iter, nullptr) != FALSE, row++ == STANDARD_SIZE_SEPARATOR_ROW) << row;
    EXPECT_EQ(row, 15);

    // The three flags say which group of controls is enabled for the layout: the standard sizes,
    // the custom size controls or the images-per-page list.
    struct Sensitivity {
        ContentLayout layout;
        Gtk::RadioButton *radio;
        bool sizes, custom, per_page;
    };
    const Sensitivity table[] = {
        {ContentLayout::STANDARD_SIZE, &tab.get_standard_size_radio(), true, false, false},
        {ContentLayout::CUSTOM_SIZE, &tab.get_custom_size_radio(), false, true, false},
        {ContentLayout::IMAGE_PER_PAGE, &tab.get_image_per_page_radio(), false, false, true},
    };
    auto expect_state = [&](const Sensitivity &s) {
        EXPECT_EQ(tab.get_standard_sizes_combo().get_sensitive(), s.sizes);
        EXPECT_EQ(tab.get_units_combo().get_sensitive(), s.custom);
        EXPECT_EQ(tab.get_custom_width_entry().get_sensitive(), s.custom);
        EXPECT_EQ(tab.get_custom_height_entry().get_sensitive(), s.custom);
        EXPECT_EQ(tab.get_aspect_ratio_check().get_sensitive(), s.custom);
        EXPECT_EQ(tab.get_image_per_page_combo().get_sensitive(), s.per_page);
        EXPECT_EQ(tab.get_content_layout(), s.layout);
    };
    // Set in code, and clicked by the user (in another order, so that every
    // click changes the choice).
    for (const Sensitivity &s : table) {
        tab.set_content_layout(s.layout);
        expect_state(s);
    }
    // The loop above leaves index 2 chosen, so the clicks start at 1; clicking a radio button that
    // is already active would change nothing.
    for (int i : {1, 0, 2, 1}) {
        table[i].radio->clicked();
        expect_state(table[i]);
    }
    // The last click chose the custom size, which is expected to move the focus to the height
    // entry.
    EXPECT_TRUE(tab.get_custom_height_entry().is_focus());
}

} // namespace
