// The preferences dialog over the library window: the folder layout and its
// example, what is stored at once and what only at close, the background
// shade's reset, the library folder, the editors, the analysis pages over the
// fake analysers and over the program's modules without their helpers, the
// Sidebar page, the blocked folders and the help link.
#include "support/TestPaths.h"
#include <giomm/volumemonitor.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/filechooserdialog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "LibraryMonitor.h"
#include "PreferencesTestSupport.h"
#include "analysis/AnalysisTestSupport.h"
#include "analysis/FaceIndexer.h"
#include "analysis/LabelIndexer.h"
#include "foundation/FakeApps.h"
#include "people/PeopleDirectoryPage.h"
#include "plugins/Plugins.h"
#include "support/DialogAnswer.h"

using preferencestest::close_preferences;
using preferencestest::open_preferences;
using preferencestest::send_delete;
using preferencestest::setting;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class PreferencesTest : public librarytest::LibraryTest {};

// The keys of the Sidebar page's rows, in order.
std::vector<std::string> sidebar_keys(PreferencesDialog &d) {
    std::vector<std::string> out;
    for (const Gtk::TreeModel::Row &row : d.get_sidebar_store()->children())
        out.push_back(Glib::ustring(row[d.get_sidebar_columns().key]));
    return out;
}

TEST_F(PreferencesTest, FolderLayoutPresetsCustomPatternAndItsValidity) {
    with_window([&](LibraryWindow &) {
        Config *config = Config::get_instance();
        {
            // Nothing stored: the first preset, its pattern shown and not editable.
            PreferencesDialog &d = open_preferences();
            // Row 0 is the year/month/day preset. The example text is the pattern applied to a
            // fixed sample date, 10 March 2009, so it can be compared literally.
            EXPECT_EQ(d.get_dir_pattern_combo().get_active_row_number(), 0);
            EXPECT_EQ(d.get_dir_pattern_entry()->get_text(), "%Y/%m/%d");
            EXPECT_FALSE(d.get_dir_pattern_entry()->get_sensitive());
            EXPECT_EQ(d.get_dir_pattern_example()->get_text(), "2009/03/10");
            EXPECT_EQ(d.get_dir_pattern_combo().get_active_text(), "Year/Month/Day");
            EXPECT_FALSE(setting("files/directory_pattern")) << "nothing before the close";
            EXPECT_TRUE(close_preferences(d));
            EXPECT_EQ(setting("files/directory_pattern"), "%Y/%m/%d") << "closing stores the preset's pattern";
        }
        // The first two fields are what is stored, with nullopt for no pattern key; the others are
        // what the dialog must show. A stored preset pattern wins over a custom text, and an
        // unknown pattern falls back to row 0. Row 4, Custom, is chosen when there is no pattern
        // but a custom text. The sample's hour is 18, so "%d-%H" gives "10-18".
        struct Case {
            std::optional<std::string> pattern;
            std::string custom;
            int active;
            std::string entry;
            bool editable;
            std::string example;
        } cases[] = {
            {"%Y-%m-%d", "", 3, "%Y-%m-%d", false, "2009-03-10"},
            {"%Y/%m", "%d", 1, "%Y/%m", false, "2009/03"},
            {"no such preset", "", 0, "%Y/%m/%d", false, "2009/03/10"},
            {std::nullopt, "", 0, "%Y/%m/%d", false, "2009/03/10"},
            {std::nullopt, "%d-%H", 4, "%d-%H", true, "10-18"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.pattern.value_or("(none)") + " / " + c.custom);
            // An absent key and an unknown pattern are separate cases, so the key is removed here
            // instead of being set to an empty text.
            if (c.pattern)
                config->set_directory_pattern(*c.pattern);
            else
                config->unset_directory_pattern();
            config->set_directory_pattern_custom(c.custom);
            PreferencesDialog &d = open_preferences();
            EXPECT_EQ(d.get_dir_pattern_combo().get_active_row_number(), c.active);
            EXPECT_EQ(d.get_dir_pattern_entry()->get_text(), c.entry);
            EXPECT_EQ(d.get_dir_pattern_entry()->get_sensitive(), c.editable);
            EXPECT_EQ(d.get_dir_pattern_entry()->get_editable(), c.editable);
            EXPECT_EQ(d.get_dir_pattern_example()->get_text(), c.example);
            // Hidden directly and not through close_preferences(). The next round sets both values
            // again before it shows the dialog.
            d.get_dialog()->hide();
        }

        // Custom: a directive the date formatting does not know keeps the window
        // open until it is mended.
        PreferencesDialog &d = open_preferences();
        // The last case left no pattern and the custom text "%d-%H", so the dialog opens on
        // Custom. The steps below need the entry to be editable.
        ASSERT_EQ(d.get_dir_pattern_combo().get_active_row_number(), 4);
        d.get_dir_pattern_entry()->set_text("%Y/%Q");
        EXPECT_EQ(d.get_dir_pattern_example()->get_text(), "Invalid pattern");
        // The invalid pattern is signalled in three places that have to change together: the
        // button, the window's close control and the entry's error icon.
        EXPECT_FALSE(d.get_close_button()->get_sensitive());
        EXPECT_FALSE(d.get_dialog()->get_deletable());
        EXPECT_EQ(gtk_entry_get_icon_stock(d.get_dir_pattern_entry()->gobj(), GTK_ENTRY_ICON_SECONDARY),
                  std::string("gtk-dialog-error"));
        // Disabling the controls is not enough, since a window manager can still send a delete
        // event. The dialog has to refuse the event itself.
        send_delete(*d.get_dialog());
        EXPECT_TRUE(d.get_dialog()->get_visible()) << "the close control does nothing";
        d.get_dialog()->response(Gtk::RESPONSE_CLOSE);
        // Lets anything the response may have queued run first, so a dialog that hides late would
        // be caught.
        orvtest::pump_pending();
        EXPECT_TRUE(d.get_dialog()->get_visible()) << "nor does a response";
        EXPECT_EQ(setting("files/directory_pattern_custom"), "%d-%H") << "nothing stored meanwhile";

        // An empty custom text is allowed and gives an empty example.
        d.get_dir_pattern_entry()->set_text("");
        EXPECT_EQ(d.get_dir_pattern_example()->get_text(), "");
        EXPECT_TRUE(d.get_close_button()->get_sensitive());
        EXPECT_TRUE(d.get_dialog()->get_deletable());
        // Without an icon the function returns a null pointer: the error mark must be gone, not
        // merely replaced.
        EXPECT_EQ(gtk_entry_get_icon_stock(d.get_dir_pattern_entry()->gobj(), GTK_ENTRY_ICON_SECONDARY), nullptr);

        // Invalid again, then a preset mends it.
        d.get_dir_pattern_entry()->set_text("%Q");
        EXPECT_FALSE(d.get_allow_closing());
        // Choosing a preset replaces the invalid text in the entry, and that must lift the block
        // without any typing.
        d.get_dir_pattern_combo().set_active(1);
        EXPECT_TRUE(d.get_allow_closing());
        EXPECT_EQ(d.get_dir_pattern_example()->get_text(), "2009/03");

        // Custom once more: its stored text comes back; closing stores the typed
        // text and removes the pattern key.
        d.get_dir_pattern_combo().set_active(4);
        // The text that comes back is the last one stored, "%d-%H". The "%Q" typed before the
        // preset was chosen was never stored and is forgotten.
        EXPECT_EQ(d.get_dir_pattern_entry()->get_text(), "%d-%H");
        d.get_dir_pattern_entry()->set_text("%Y_%m");
        // The same delete event that was refused above now closes the dialog, and this way of
        // closing has to store the settings too.
        send_delete(*d.get_dialog());
        EXPECT_FALSE(d.get_dialog()->get_visible());
        EXPECT_EQ(setting("files/directory_pattern_custom"), "%Y_%m");
        // The absence of this key is what makes Custom the choice at the next show, as in the last
        // row of the table above.
        EXPECT_FALSE(setting("files/directory_pattern"));
        EXPECT_FALSE(config->get_directory_pattern());
    });
}

TEST_F(PreferencesTest, SomeSettingsAreStoredAtOnceTheOthersAtClose) {
    with_window([&](LibraryWindow &) {
        PreferencesDialog &d = open_preferences();
        Gtk::CheckButton *autoimport = nullptr;
        Gtk::CheckButton *write_metadata = nullptr;
        d.get_builder()->get_widget("autoimport", autoimport);
        d.get_builder()->get_widget("write_metadata", write_metadata);
        // get_widget() leaves the pointer null when the builder has no such widget, so both are
        // checked before use.
        ASSERT_TRUE(autoimport && write_metadata);
        autoimport->set_active(true);
        write_metadata->set_active(true);
        Gtk::Adjustment &shade = *d.get_bg_color_adjustment();
        // The slider runs against the brightness: its value is the upper end minus the 16-bit
        // channel value. Taking 0x2020 from the upper end therefore sets a dark grey with that red
        // value.
        shade.set_value(shade.get_upper() - 0x2020);
        // Not before the close.
        EXPECT_FALSE(setting("files/auto_import"));
        EXPECT_FALSE(setting("files/commit_metadata"));
        EXPECT_FALSE(setting("ui/background_color"));
        // Config already hands out the new colour for display while the settings file has no entry
        // for it yet, as the check just above shows.
        EXPECT_EQ(Config::get_instance()->get_bg_color().get_red(), 0x2020) << "shown at once";

        // At once.
        d.get_lowercase()->set_active(true);
        EXPECT_EQ(setting("files/user_lowercase_filenames"), "true");
        d.get_use_file_date_check()->set_active(true);
        EXPECT_EQ(setting("files/use_file_date_for_undated"), "true");

        EXPECT_TRUE(close_preferences(d));
        EXPECT_EQ(setting("files/auto_import"), "true");
        EXPECT_EQ(setting("files/commit_metadata"), "true");
        Gdk::Color expected;
        // The shade is a grey, so one slider value stands in all three channels.
        expected.set_rgb(0x2020, 0x2020, 0x2020);
        EXPECT_EQ(setting("ui/background_color"), expected.to_string());

        // The next show reads them back.
        Config::get_instance()->set_use_lowercase_filenames(false);
        // The value was changed in Config while the dialog was closed, so an unticked box proves
        // that a show reads the settings again and does not keep the widget's old state. The
        // dialog is a single instance, so the earlier references stay good.
        open_preferences();
        EXPECT_FALSE(d.get_lowercase()->get_active());
        EXPECT_TRUE(autoimport->get_active());
    });
}

// Real clicks on the slider, through the X server of this process.
TEST_F(PreferencesTest, CtrlClickResetsTheShadeAPlainClickMovesIt) {
    with_window([&](LibraryWindow &) {
        PreferencesDialog &d = open_preferences();
        // The slider sits on this page of the notebook and is mapped once its page is the current
        // one; a click on an unmapped widget would land elsewhere.
        d.get_notebook()->set_current_page(2);
        Gtk::Scale &slider = *d.get_bg_color_slider();
        ASSERT_TRUE(orvtest::pump_until([&] { return slider.get_mapped(); }));
        // Being mapped does not yet mean that the X server has put the window in its final place,
        // which the screen coordinates below depend on.
        orvtest::pump_for(std::chrono::milliseconds(100));
        Gtk::Adjustment &shade = *d.get_bg_color_adjustment();
        // The reset shade is #444, whose red channel is 0x4444 in 16 bits, turned round like every
        // value of this slider.
        const double reset = shade.get_upper() - Gdk::Color("#444").get_red();
        // Starts at the upper end, which is not the reset value, so that reaching it can be put
        // down to the click.
        shade.set_value(shade.get_upper());
        int x = 0, y = 0;
        // xdotool needs screen coordinates. The origin is that of the window the slider is drawn
        // in, and the allocation is relative to that window, so the two are added. The point lies
        // a quarter along the slider, away from both ends.
        slider.get_window()->get_origin(x, y);
        const Gtk::Allocation area = slider.get_allocation();
        x += area.get_x() + area.get_width() / 4;
        y += area.get_y() + area.get_height() / 2;
        const std::string at = std::to_string(x) + " " + std::to_string(y);

        // Key down, click and key up go in one command, so Ctrl is held during the click and is
        // not left pressed for later steps.
        orvtest::run_command("xdotool mousemove " + at + " keydown ctrl click 1 keyup ctrl");
        EXPECT_TRUE(orvtest::pump_until([&] { return shade.get_value() == reset; })) << shade.get_value();
        // Looks again after a pause: if the slider also handled the press as an ordinary click,
        // the value would move away from the reset shade by now.
        orvtest::pump_for(std::chrono::milliseconds(100));
        EXPECT_EQ(shade.get_value(), reset) << "the press was consumed";
        EXPECT_EQ(Config::get_instance()->get_bg_color().get_red(), Gdk::Color("#444").get_red());

        // Back to the upper end, so that the plain click at the same point has a known value to
        // move away from.
        shade.set_value(shade.get_upper());
        orvtest::run_command("xdotool mousemove " + at + " click 1");
        EXPECT_TRUE(orvtest::pump_until([&] { return shade.get_value() != shade.get_upper(); }));
        orvtest::pump_for(std::chrono::milliseconds(100));
        EXPECT_NE(shade.get_value(), reset) << "a plain click moves the slider as usual";
        EXPECT_TRUE(close_preferences(d));
    });
}

// The folder button's own list (a bookmark) and its dialog, as a user picks.
GtkWidget *find_child(GtkWidget *widget, GType type) {
    // Tests the widget itself first, then goes down depth first and returns the first match. The
    // type check accepts subclasses too. The result is borrowed from its container and must not be
    // freed.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    // The list belongs to the caller but the widgets in it do not, so only the links are freed.
    // The loop ends at the first match and still reaches that call.
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget *found = nullptr;
    for (GList *l = children; l != nullptr && found == nullptr; l = l->next)
        found = find_child(GTK_WIDGET(l->data), type);
    g_list_free(children);
    return found;
}

// Makes the row of the button's list whose text is `name` active; false without one.
bool pick_from_list(Gtk::FileChooserButton &button, const std::string &name) {
    // The button is a container with a combo box somewhere inside. GTK gives no direct access to
    // it, so it is looked up by type.
    GtkWidget *combo = find_child(GTK_WIDGET(button.gobj()), GTK_TYPE_COMBO_BOX);
    if (combo == nullptr)
        return false;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    // The model has to hold at least one row for the loop to run; an empty one makes the first
    // call return false and the function reports no match.
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        const int columns = gtk_tree_model_get_n_columns(model);
        for (int column = 0; column < columns; ++column) {
            // The position of the name column is GTK's own business, so every string column is
            // compared. Other columns are skipped, because their values do not fit a gchar
            // pointer.
            if (gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING)
                continue;
            gchar *text = nullptr;
            gtk_tree_model_get(model, &iter, column, &text, -1);
            // The text is a copy that has to be freed and may be null. The comparison is made
            // before the free, and the result is kept for the step after it.
            const bool match = text != nullptr && name == text;
            g_free(text);
            if (match) {
                // Making the row active sends the combo's "changed" signal, as a user's pick does,
                // so the button's own handler takes it from here.
                gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &iter);
                return true;
            }
        }
    }
    return false;
}

TEST_F(PreferencesTest, TheLibraryMovesToExactlyThePickedFolder) {
    const std::string root = orvtest::make_temp_dir("folders");
    const std::string bookmarked = root + "/bookmarked_photos";
    const std::string parent = root + "/parent";
    const std::string chosen = parent + "/chosen";
    // Creating "chosen" also creates "parent" above it.
    for (const std::string &dir : {bookmarked, chosen})
        g_mkdir_with_parents(dir.c_str(), 0700);
    // GTK 2 reads its bookmarks from this file in the home folder, one URI to a line. It is
    // written before the window opens, so the button can find it when it fills its list.
    orvtest::write_file(orvtest::TempHome::current()->path() + "/.gtk-bookmarks",
                        Gio::File::create_for_path(bookmarked)->get_uri() + "\n");
    with_window([&](LibraryWindow &) {
        // Opening and closing without a pick leaves the folder alone, also when
        // it is missing on disk.
        for (const std::string &folder : {root + "/gone", library_}) {
            SCOPED_TRACE(folder);
            // Two rounds: a folder that does not exist, then the test's own library folder, which
            // is also the one the later steps start from.
            AppDirs::set_import_dir(folder);
            PreferencesDialog &d = open_preferences();
            // The button looks its folder up in the background. The pause gives a false "folder
            // chosen" report the time to arrive before the dialog closes.
            orvtest::pump_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(close_preferences(d));
            EXPECT_EQ(AppDirs::get_import_dir()->get_path(), folder);
            // An empty value means that no pick was noted, which is why closing had nothing to
            // apply.
            EXPECT_FALSE(d.get_lib_dir());
        }
        PreferencesDialog &d = *PreferencesDialog::get_instance();

        // A pick from the button's list.
        open_preferences();
        // The bookmarks reach the list once the button has looked them up.
        ASSERT_TRUE(
            orvtest::pump_until([&] { return pick_from_list(*d.get_library_dir_button(), "bookmarked_photos"); }));
        // The button tells of the pick once its folder query ends.
        EXPECT_TRUE(orvtest::pump_until([&] { return d.get_lib_dir() == std::optional<std::string>(bookmarked); }));
        // The pick is noted in the dialog first and becomes the import folder on closing.
        EXPECT_TRUE(close_preferences(d));
        EXPECT_EQ(AppDirs::get_import_dir()->get_path(), bookmarked);

        // A folder selected in the button's dialog while it browses the parent.
        open_preferences();
        // Retried until the list has the row, whose activation opens the button's folder dialog.
        ASSERT_TRUE(orvtest::pump_until([&] { return pick_from_list(*d.get_library_dir_button(), "Other..."); }));
        GtkWidget *chooser = nullptr;
        ASSERT_TRUE(orvtest::pump_until([&] {
            // The dialog appears some time after the pick, so the search is repeated, and the
            // pointer is kept for the steps below.
            chooser = orvtest::find_visible_window(GTK_TYPE_FILE_CHOOSER_DIALOG);
            return chooser != nullptr;
        }));
        // Browsing "parent" while "chosen" is selected makes the current folder and the selection
        // differ, so taking the wrong one of the two would show in the result.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), parent.c_str());
        // GTK loads a folder in the background, so selecting and accepting each wait until the
        // step before has had time to take effect.
        orvtest::pump_for(std::chrono::milliseconds(200));
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str());
        orvtest::pump_for(std::chrono::milliseconds(200));
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        EXPECT_TRUE(orvtest::pump_until([&] { return d.get_lib_dir() == std::optional<std::string>(chosen); }));
        EXPECT_TRUE(close_preferences(d));
        EXPECT_EQ(AppDirs::get_import_dir()->get_path(), chosen) << "never the folder the dialog browsed";
    });
}

// The rows of an editor combo, by name.
std::vector<std::string> combo_names(Gtk::ComboBox &combo) {
    // The column record is built anew here. gtkmm numbers columns in the order in which they are
    // added, so a second record of the same class addresses the same columns as the dialog's own.
    std::vector<std::string> names;
    Glib::RefPtr<Gtk::TreeModel> model = combo.get_model();
    // A combo without a model counts as having no rows.
    if (!model)
        return names;
    PreferencesDialog::EditorColumns columns;
    for (const Gtk::TreeModel::Row &row : model->children())
        names.push_back(Glib::ustring(row[columns.name]));
    return names;
}

int cell_count(Gtk::ComboBox &combo) {
    // As with a container's children, the list is the caller's to free and the renderers in it are
    // not.
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo.gobj()));
    const int count = static_cast<int>(g_list_length(cells));
    g_list_free(cells);
    return count;
}

TEST_F(PreferencesTest, EditorsAreTheDesktopsApplicationsAndOnlyAChoiceIsStored) {
    // Has to come before the applications are installed and to live through the whole test, so
    // that the machine's own programs do not get into the lists compared below.
    fakeapps::OnlyTestApplications only;
    // The result follows the order given here: programs[0] is zeta-paint and programs[3] is
    // beta-edit. The combo has an order of its own.
    const std::vector<std::string> programs = fakeapps::install_apps({
        {"zeta-paint", "zeta paint", {"image/jpeg"}},
        {"alpha-draw", "Alpha Draw", {"image/png", "image/jpeg"}},
        {"self", "Orvantello", {"image/jpeg"}},
        {"beta-edit", "Beta Edit", {"image/jpeg"}},
    });
    with_window([&](LibraryWindow &) {
        const std::string settings_before = orvtest::read_file(SettingsStore::get_path());
        PreferencesDialog *d = nullptr;
        // Each show fills the combo again. Three rounds would reveal a fill that adds cell
        // renderers, or rows, on top of the earlier ones.
        for (int i = 0; i < 3; ++i) {
            d = &open_preferences();
            EXPECT_TRUE(close_preferences(*d));
        }
        Gtk::ComboBox &combo = *d->get_photo_editor_combo();
        EXPECT_EQ(cell_count(combo), 2) << "one icon and one name cell, however often it is filled";
        // The rows stand in the order of their names and not of installation, and the entry with
        // the program's own name is left out.
        EXPECT_EQ(combo_names(combo), (std::vector<std::string>{"Alpha Draw", "Beta Edit", "zeta paint"}));
        // The refills must not pick a row by themselves, because a change of the active row is
        // what stores an editor.
        EXPECT_EQ(combo.get_active_row_number(), -1) << "no configured editor matches";
        EXPECT_FALSE(setting("editing/external_photo_editor")) << "refills store nothing";
        // Also looks in the file itself, where a stored key would show under its name whatever its
        // value.
        EXPECT_EQ(orvtest::read_file(SettingsStore::get_path()).find("external_photo_editor"), std::string::npos)
            << settings_before;
        EXPECT_EQ(combo_names(*d->get_raw_editor_combo()), std::vector<std::string>{})
            << "RAW files have no MIME types yet";

        // The configured command's row is active; choosing another stores its command.
        Config::get_instance()->set_external_photo_app(programs[0] + " %U");
        open_preferences();
        // programs[0] was installed first but its name sorts last, so it is found in row 2.
        EXPECT_EQ(combo.get_active_row_number(), 2);
        EXPECT_EQ(cell_count(combo), 2);
        // Row 1 is Beta Edit, which is programs[3]. Its command is stored right away, with the "
        // %U" that its desktop entry ends in, before the dialog closes.
        combo.set_active(1);
        EXPECT_EQ(setting("editing/external_photo_editor"), programs[3] + " %U");
        EXPECT_TRUE(close_preferences(*d));
        open_preferences();
        EXPECT_EQ(combo.get_active_row_number(), 1);
        // The refill makes the stored editor's row active again, and that must leave the setting
        // as it was.
        EXPECT_EQ(setting("editing/external_photo_editor"), programs[3] + " %U");
        EXPECT_TRUE(close_preferences(*d));
    });
}

TEST_F(PreferencesTest, SidebarPageMovesAndHidesSections) {
    with_window([&](LibraryWindow &window) {
        PreferencesDialog &d = open_preferences();
        const PreferencesDialog::SidebarColumns &c = d.get_sidebar_columns();
        auto keys = [&] { return sidebar_keys(d); };
        std::vector<std::string> expected;
        // The window's own sections give the expected order, so a new section does not break this
        // test.
        for (const SidebarSectionInfo &section : window.get_sidebar_sections())
            expected.push_back(section.key);
        // The steps below use the rows 0, 1 and 2 and the last one.
        ASSERT_GE(expected.size(), 3u);
        EXPECT_EQ(keys(), expected);
        EXPECT_EQ(Glib::ustring((*d.get_sidebar_store()->children().begin())[c.name]), "Library");
        EXPECT_FALSE(d.get_sidebar_up_button()->get_sensitive()) << "the first row is selected";
        EXPECT_TRUE(d.get_sidebar_down_button()->get_sensitive());

        // Up on the first row does nothing.
        d.get_sidebar_up_button()->clicked();
        // clicked() sends the signal even on an insensitive button, so this reaches the handler,
        // which has to refuse the move itself.
        EXPECT_EQ(keys(), expected);
        // An empty order means that nothing was stored, so a refused move does not write the
        // default order down either.
        EXPECT_TRUE(Config::get_instance()->get_sidebar_order().empty());

        // Down: the row keeps its selection at its new place, and the order goes on.
        d.get_sidebar_down_button()->clicked();
        // Mirrors the move in the expected list: the first section now stands at index 1, and its
        // former neighbour at index 0.
        std::swap(expected[0], expected[1]);
        EXPECT_EQ(keys(), expected);
        Gtk::TreeModel::iterator selected = d.get_sidebar_view().get_selection()->get_selected();
        // The iterator is read in the lines below, so a lost selection ends the test here.
        ASSERT_TRUE(selected);
        EXPECT_EQ(d.get_sidebar_store()->get_path(selected)[0], 1);
        // The selection follows the section and not the position, so a second click on Down would
        // carry the same section on.
        EXPECT_EQ(Glib::ustring((*selected)[c.key]), expected[1]);
        EXPECT_EQ(Config::get_instance()->get_sidebar_order(), expected);
        EXPECT_TRUE(d.get_sidebar_up_button()->get_sensitive());

        // The last row cannot go down.
        d.get_sidebar_view().get_selection()->select(d.get_sidebar_store()->children()[expected.size() - 1]);
        // Selecting another row has to update the buttons too, not only a move.
        EXPECT_FALSE(d.get_sidebar_down_button()->get_sensitive());
        d.get_sidebar_down_button()->clicked();
        EXPECT_EQ(keys(), expected);

        // Unticking passes the key; the next show reads the stored state back.
        g_signal_emit_by_name(d.get_sidebar_toggle_renderer().gobj(), "toggled", "2");
        // The path "2" names the third row, and what is stored is that row's key and not its
        // number, so the section stays hidden wherever a later move puts it.
        EXPECT_EQ(Config::get_instance()->get_sidebar_hidden(), std::set<std::string>{expected[2]});
        EXPECT_FALSE(bool((*d.get_sidebar_store()->children()[2])[c.visible]));
        EXPECT_TRUE(close_preferences(d));
        open_preferences();
        EXPECT_EQ(keys(), expected) << "the stored order first";
        EXPECT_FALSE(bool((*d.get_sidebar_store()->children()[2])[c.visible]));

        // The view checks: stored and applied, but never while the page refills.
        d.get_show_sidebar_check()->set_active(false);
        // Both the setting and the column on screen change at the click; this page does not wait
        // for the close.
        EXPECT_FALSE(Config::get_instance()->get_show_sidebar());
        EXPECT_FALSE(window.get_left_column().get_visible());
        d.get_show_sidebar_check()->set_active(true);
        EXPECT_TRUE(window.get_left_column().get_visible());
        // Flips the fullscreen check each time a row is inserted, which puts the change in the
        // middle of the refill that the next show starts. Without a guard in the dialog the window
        // would go to fullscreen here.
        sigc::connection during = d.get_sidebar_store()->signal_row_inserted().connect(
            [&](const Gtk::TreeModel::Path &, const Gtk::TreeModel::iterator &) {
                d.get_fullscreen_check()->set_active(!d.get_fullscreen_check()->get_active());
            });
        open_preferences();
        // Disconnected before anything else is checked, so later refills run undisturbed.
        during.disconnect();
        EXPECT_FALSE(window.is_browser_fullscreen()) << "toggled while refilling: nothing happens";
        // However often the check was flipped on the way, the refill ends by setting it from the
        // window.
        EXPECT_FALSE(d.get_fullscreen_check()->get_active()) << "the refill sets the window's state";
        d.get_fullscreen_check()->set_active(true);
        // Once the refill is over the guard has to be lifted again, so a normal click works in
        // both directions.
        EXPECT_TRUE(window.is_browser_fullscreen());
        d.get_fullscreen_check()->set_active(false);
        EXPECT_FALSE(window.is_browser_fullscreen());
        EXPECT_TRUE(close_preferences(d));
    });
}

TEST_F(PreferencesTest, TheSidebarListShowsTheSidebarsOrderAndAMoveMovesOneSection) {
    library_monitor_ = false; // the import queue and Missing Files stay hidden
    with_window([&](LibraryWindow &window) {
        PreferencesDialog &d = open_preferences();
        auto listed = [&] { return sidebar_keys(d); };
        // The listed sections that the sidebar shows now, in the list's order.
        auto listed_and_shown = [&] {
            // Filters the listed rows by what the sidebar shows. Comparing the result with
            // root_keys() tests two things at once: that the order agrees, and that the sidebar
            // shows no section the list lacks.
            const std::vector<std::string> shown = root_keys(window);
            std::vector<std::string> out;
            for (const std::string &key : listed())
                if (std::find(shown.begin(), shown.end(), key) != shown.end())
                    out.push_back(key);
            return out;
        };
        // Moves down the first listed section whose lower neighbour the sidebar
        // shows too, and checks that exactly those two swap places there.
        auto move_first_shown_pair_down = [&] {
            // Both lists are copied before the click, since the move changes them and the expected
            // order is built from the old ones.
            const std::vector<std::string> before = root_keys(window), rows = listed();
            auto shown = [&](const std::string &key) {
                return std::find(before.begin(), before.end(), key) != before.end();
            };
            // Looks for two neighbouring rows that the sidebar both shows. With rows a, b, c, d
            // and b hidden, the pairs a-b and b-c are passed over and row stops at c. Checking row
            // + 1 first keeps the index inside the list.
            size_t row = 0;
            while (row + 1 < rows.size() && !(shown(rows[row]) && shown(rows[row + 1])))
                ++row;
            // Fails if there was no such pair. An ASSERT here leaves the lambda and not the whole
            // test.
            ASSERT_LT(row + 1, rows.size());
            d.get_sidebar_view().get_selection()->select(d.get_sidebar_store()->children()[row]);
            d.get_sidebar_down_button()->clicked();
            std::vector<std::string> expected = before;
            auto upper = std::find(expected.begin(), expected.end(), rows[row]);
            // The upper section is known to be in the sidebar from the search above. The next
            // place is checked before it is read in the line below.
            ASSERT_NE(upper + 1, expected.end());
            EXPECT_EQ(*(upper + 1), rows[row + 1]);
            // Exactly one swap: the two sections trade places and every other section stays where
            // it was.
            std::iter_swap(upper, upper + 1);
            EXPECT_EQ(root_keys(window), expected);
            // What is stored is the complete list, including the sections that the sidebar hides
            // at the moment, so they keep a definite place for when they appear.
            EXPECT_EQ(Config::get_instance()->get_sidebar_order(), listed());
            EXPECT_EQ(listed_and_shown(), root_keys(window));
        };

        // Nothing configured: the sidebar's own order, the sections that hide
        // themselves while empty in their places too.
        EXPECT_EQ(listed(), (std::vector<std::string>{"library", "favorites", "last-import", "cameras", "import-queue",
                                                      "saved-search", "events", "albums", "tags", "trash", "offline"}));
        EXPECT_EQ(listed_and_shown(), root_keys(window));
        // The first move starts from no configured order at all, so it has to write down the whole
        // order and not just the two rows it swaps.
        move_first_shown_pair_down();

        // A configured order naming some sections: those first, the rest as shown.
        window.set_sidebar_order({"trash", "events"});
        // Showing the dialog again refills the list, which was filled before the order was set on
        // the window.
        open_preferences();
        EXPECT_EQ(listed_and_shown(), root_keys(window));
        // The order names two sections; the first of them leads the sidebar, though it stands near
        // the end by default.
        EXPECT_EQ(root_keys(window)[0], "trash");
        // Repeats the move from an order that names some sections and leaves the others out, where
        // the list and the sidebar could most easily drift apart.
        move_first_shown_pair_down();
        EXPECT_TRUE(close_preferences(d));
    });
}

TEST_F(PreferencesTest, BlockedFoldersAddAndRemove) {
    const std::string first = orvtest::make_temp_dir("blocked-one");
    const std::string second = orvtest::make_temp_dir("blocked-two");
    with_window([&](LibraryWindow &) {
        // Added before the dialog opens, so the first check shows that a stored folder is listed.
        Config::get_instance()->add_blocked_folder(first);
        PreferencesDialog &d = open_preferences();
        auto rows = [&] {
            std::vector<std::string> out;
            for (const Gtk::TreeModel::Row &row : d.get_blocked_folders_store()->children()) {
                Glib::ustring path;
                row.get_value(0, path);
                out.push_back(path);
            }
            return out;
        };
        EXPECT_EQ(rows(), std::vector<std::string>{first});
        // Nothing is selected yet, so there is nothing to remove.
        EXPECT_FALSE(d.get_blocked_folders_remove_button()->get_sensitive());

        // Cancelled, then chosen.
        std::string title;
        // The answer has to be arranged before the click: clicked() returns after the chooser has
        // been answered and closed, as the checks right behind it rely on. The title is taken
        // while the chooser is still open.
        orvtest::answer_next_window(GTK_TYPE_FILE_CHOOSER_DIALOG, GTK_RESPONSE_CANCEL,
                                    [&](GtkWidget *w) { title = gtk_window_get_title(GTK_WINDOW(w)); });
        d.get_blocked_folders_add_button()->clicked();
        EXPECT_EQ(title, "Choose a folder to block");
        // A cancelled chooser leaves the list as it was.
        EXPECT_EQ(rows(), std::vector<std::string>{first});
        orvtest::answer_next_window(GTK_TYPE_FILE_CHOOSER_DIALOG, GTK_RESPONSE_OK, [&](GtkWidget *w) {
            // The chooser must also accept folders that are not on a local path.
            EXPECT_FALSE(gtk_file_chooser_get_local_only(GTK_FILE_CHOOSER(w)));
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w), second.c_str());
            // GTK applies the file name in the background. Answering before the chooser reports it
            // back could return another folder, so the OK waits until the name has arrived.
            orvtest::pump_until([&] {
                gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w));
                const bool there = name != nullptr && second == name;
                // The name is a new copy at each poll and may be null while the folder is loading;
                // g_free() accepts null.
                g_free(name);
                return there;
            });
        });
        d.get_blocked_folders_add_button()->clicked();
        EXPECT_EQ(rows(), (std::vector<std::string>{first, second}));
        // A missing setting is read as an empty text, so it fails the comparison instead of
        // throwing.
        EXPECT_EQ(setting("files/blocked_folders").value_or("").find(second) != std::string::npos, true)
            << "stored at once";

        d.get_blocked_folders_view().get_selection()->select(d.get_blocked_folders_store()->children().begin());
        EXPECT_TRUE(d.get_blocked_folders_remove_button()->get_sensitive());
        d.get_blocked_folders_remove_button()->clicked();
        // The row removed is the selected one, the first, and the folder added last stays both in
        // the list and in the settings.
        EXPECT_EQ(rows(), std::vector<std::string>{second});
        EXPECT_EQ(Config::get_instance()->get_blocked_folders(), std::vector<std::string>{second});
        EXPECT_FALSE(d.get_blocked_folders_remove_button()->get_sensitive()) << "no selection after the refill";
        EXPECT_TRUE(close_preferences(d));
    });
}

// Records the help viewer's arguments; a ghelp: handler records its URI.
struct HelpRecorders {
    // record is built from bin, which works because bin is declared first.
    HelpRecorders() : bin(orvtest::make_temp_dir("bin")), record(bin + "/record.txt") {
        // The script notes its name and its arguments as one line. The shell fills in "$@" when
        // the script runs, and appending would make a second start show up as a second line.
        orvtest::write_file(bin + "/gnome-help", "#!/bin/sh\necho \"gnome-help $@\" >> " + record + "\n");
        // A script needs the executable bit before it can be started as a program.
        g_chmod((bin + "/gnome-help").c_str(), 0755);
        orvtest::write_file(bin + "/fake-ghelp", "#!/bin/sh\necho \"ghelp $@\" >> " + record + "\n");
        g_chmod((bin + "/fake-ghelp").c_str(), 0755);
        const std::string apps = orvtest::TempHome::current()->data_dir() + "/applications";
        g_mkdir_with_parents(apps.c_str(), 0700);
        // The %u in the Exec line is replaced by the URI being opened, so the recorder receives
        // the whole link as its argument.
        orvtest::write_file(apps + "/fake-ghelp.desktop", "[Desktop Entry]\nType=Application\nName=Help\nExec=" + bin +
                                                              "/fake-ghelp %u\nMimeType=x-scheme-handler/ghelp;\n");
        // Names the handler both as the default and, just below, in the cache that is normally
        // generated from the desktop files. With both written by hand no update tool has to run.
        orvtest::write_file(apps + "/mimeapps.list",
                            "[Default Applications]\nx-scheme-handler/ghelp=fake-ghelp.desktop\n");
        orvtest::write_file(apps + "/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/ghelp=fake-ghelp.desktop;\n");
    }
    std::string bin;
    std::string record;
};

TEST_F(PreferencesTest, HelpLinkWithLocalHelpOpensTheViewerAtOtherFiles) {
    HelpRecorders help;
    // The recorder's folder comes first, so its gnome-help is found before an installed one. The
    // old value stays behind it for the other programs.
    orvtest::ScopedEnv path("PATH", (help.bin + ":" + Glib::getenv("PATH")).c_str());
    // This folder with its index page is what makes the help count as local, and it exists before
    // the dialog is shown, because the link's text already depends on it.
    g_mkdir_with_parents((program_dir_ + "/help/C").c_str(), 0755);
    orvtest::write_file(program_dir_ + "/help/C/index.page", "<page/>");
    with_window([&](LibraryWindow &) {
        PreferencesDialog &d = open_preferences();
        // The address is a placeholder that turns the text into a link; the real target is worked
        // out when it is activated.
        EXPECT_EQ(d.get_pattern_help()->get_label(), "<a href=\"dummy:\">(Help)</a>");
        gboolean handled = FALSE;
        // Sends the signal a click on the link would send. A TRUE answer stops GTK from trying to
        // open the placeholder address itself.
        g_signal_emit_by_name(d.get_pattern_help()->gobj(), "activate-link", "dummy:", &handled);
        EXPECT_TRUE(handled);
        // The viewer is a separate process, so its line in the record turns up some time after the
        // signal.
        EXPECT_TRUE(orvtest::pump_until([&] { return !orvtest::read_file(help.record).empty(); }));
        // The argument is the help folder for the language C followed by the topic, in the form
        // "folder/?topic".
        EXPECT_EQ(orvtest::read_file(help.record), "gnome-help " + program_dir_ + "/help/C/?other-files\n");
        EXPECT_TRUE(close_preferences(d));
    });
}

TEST_F(PreferencesTest, HelpLinkWithoutLocalHelpCarriesTheGhelpUri) {
    HelpRecorders help;
    with_window([&](LibraryWindow &) {
        PreferencesDialog &d = open_preferences();
        // Without a help folder beside the program the link carries a complete address, so it can
        // be opened through the desktop's handler.
        EXPECT_EQ(d.get_pattern_help()->get_label(), "<a href=\"ghelp:orvantello?other-files\">(Help)</a>");
        gboolean handled = FALSE;
        // The answer is not checked here. What counts is that the address reaches the handler.
        g_signal_emit_by_name(d.get_pattern_help()->gobj(), "activate-link", "ghelp:orvantello?other-files", &handled);
        EXPECT_TRUE(orvtest::pump_until([&] { return !orvtest::read_file(help.record).empty(); }));
        // The first word is the script's own tag and the rest is its argument: the address arrives
        // unchanged, the topic included.
        EXPECT_EQ(orvtest::read_file(help.record), "ghelp ghelp:orvantello?other-files\n");
        EXPECT_TRUE(close_preferences(d));
    });
}

// The analysis pages over fake analysers offering faces and object labels.
class AnalysisPagesTest : public preferencestest::AnalysersTest {
protected:
    // The fake analysers and their control files are prepared before the base set-up runs, so they
    // are in place for whatever it starts.
    void SetUp() override {
        fakes_ = std::make_unique<analysistest::FakeAnalysers>(std::vector<std::string>{"faces", "labels"});
        fakes_->control("faces", "[analyser]\nname=Faces\ncapabilities=8\n");
        fakes_->control("labels", "[analyser]\nname=Labels\ncapabilities=2\n");
        AnalysersTest::SetUp();
    }
    std::unique_ptr<analysistest::FakeAnalysers> fakes_;
};

TEST_F(AnalysisPagesTest, ScanButtonsStatusPauseAndDelete) {
    // One library photo over a real file, for real scans held at gates.
    const PhotoRow row = stored(1300000000);
    // The analysers work on a real file, so the stored row needs an image at its path.
    orvtest::make_image_file(row.master.filepath, 40, 30, "jpeg");
    const std::string face_gate = fakes_->make_gate("faces-gate");
    const std::string label_gate = fakes_->make_gate("labels-gate");
    // Writes the control file again with a gate added. A scan then stays at the gate until the
    // test lets it go, which keeps the checks in between free of any race.
    fakes_->control("faces", "[analyser]\nname=Faces\ncapabilities=8\nblock=" + face_gate + "\n");
    fakes_->control("labels", "[analyser]\nname=Labels\ncapabilities=2\nembed_model=clip\nembed_vector=1;0\n"
                              "results=e0\nblock=" +
                                  label_gate + "\n[e0]\nkind=4\nembedding=0.5;0.25\nmodel_id=clip\n");
    // The row's file is not where the library monitor looks: it stays out.
    library_monitor_ = false; // the stored rows' files are not on disk: only the test marks media missing
    with_window([&](LibraryWindow &) {
        // Both indexers are held for the whole test, because the functions in the table below call
        // them through these variables.
        auto faces = AnalysisFaceIndexer::get_instance();
        auto labels = AnalysisLabelIndexer::get_instance();
        // What the two pages differ in: how to ask and drive their indexer, and their texts. The
        // loop below can then put both through the same steps.
        struct Page {
            std::string stem;
            std::string gate;
            const PreferencesDialog::AnalysisControls *controls;
            std::function<bool()> active;
            std::function<void(int)> started;
            std::function<void(int, int)> progress;
            std::string idle, tooltip, finished_text, paused_text, deleted_text;
        };
        // Switched off before the dialog opens, so the pages start in the state in which no
        // analyser is available.
        for (const char *stem : {"faces", "labels"})
            plugins::set_pluggable_enabled(analysistest::FakeAnalysers::id(stem), false);
        PreferencesDialog &d = open_preferences();
        const Page pages[] = {
            {"faces", face_gate, &d.get_face_controls(), [&] { return faces->is_active(); },
             [&](int n) { faces->signal_started().emit(n); },
             [&](int a, int b) { faces->signal_progress().emit(a, b); }, "No face scan running.",
             "Enable Face Analysis in Plugins to scan photos.", "Face analysis finished.", "Face analysis paused.",
             "Face data deleted."},
            {"labels", label_gate, &d.get_label_controls(), [&] { return labels->is_active(); },
             [&](int n) { labels->signal_started().emit(n); },
             [&](int a, int b) { labels->signal_progress().emit(a, b); }, "No content search running.",
             "Enable Label Analysis in Plugins to scan photos.", "Content-search indexing finished.",
             "Content-search indexing paused.", "Content-search data deleted."},
        };
        for (const Page &page : pages) {
            SCOPED_TRACE(page.stem);
            const PreferencesDialog::AnalysisControls &c = *page.controls;
            EXPECT_FALSE(c.scan_button->get_sensitive());
            EXPECT_EQ(c.scan_button->get_tooltip_text(), page.tooltip);
            EXPECT_EQ(c.status_label->get_text(), page.idle);
            EXPECT_FALSE(c.pause_button->get_sensitive());

            // Enabling the analyser makes the button sensitive without reopening.
            plugins::set_pluggable_enabled(analysistest::FakeAnalysers::id(page.stem), true);
            // The page has to follow the change while it is on screen, and the tooltip that asked
            // for it has to go.
            EXPECT_TRUE(c.scan_button->get_sensitive());
            EXPECT_FALSE(c.scan_button->get_has_tooltip());

            // A scan held at its gate: Pause, then Resume, then its end.
            c.scan_button->clicked();
            // Still active for certain, since the gate is closed, so the texts and the Pause
            // button can be checked in peace.
            ASSERT_TRUE(page.active());
            EXPECT_EQ(c.status_label->get_text(), "Analysing 1 photo...");
            EXPECT_TRUE(c.pause_button->get_sensitive());
            EXPECT_EQ(c.pause_button->get_label(), "_Pause");
            // One button serves for both: the label names what the next click will do, so it turns
            // to Resume while the scan is paused.
            c.pause_button->clicked();
            EXPECT_EQ(c.pause_button->get_label(), "_Resume");
            EXPECT_EQ(c.status_label->get_text(), page.paused_text);
            c.pause_button->clicked();
            EXPECT_EQ(c.pause_button->get_label(), "_Pause");
            // The gate is released on every poll and not just once, so the test does not depend on
            // when the analyser gets there, which can be after the resume.
            ASSERT_TRUE(orvtest::pump_until([&] {
                analysistest::FakeAnalysers::release(page.gate);
                return !page.active();
            }));
            EXPECT_EQ(c.status_label->get_text(), page.finished_text);
            // One photo of one is done, so the bar is full, and there is nothing left to pause.
            EXPECT_DOUBLE_EQ(c.progress_bar->get_fraction(), 1.0);
            EXPECT_FALSE(c.pause_button->get_sensitive());

            // The texts of the indexer's signals, plural by the total.
            struct Step {
                // No scan runs here: the indexer's signals are sent by hand with chosen numbers.
                // The bar shows done / total, so 1 of 4 gives 0.25. A total of 0 counts as
                // complete and gives 1.0 instead of a division by zero. The word follows the
                // total, so 1 of 1 says "photo" and 0 of 0 says "photos".
                std::function<void()> emit;
                std::string status;
                double fraction;
            } steps[] = {
                {[&] { page.started(1); }, "Analysing 1 photo...", 0.0},
                {[&] { page.started(3); }, "Analysing 3 photos...", 0.0},
                {[&] { page.progress(1, 4); }, "Analysed 1 of 4 photos.", 0.25},
                {[&] { page.progress(1, 1); }, "Analysed 1 of 1 photo.", 1.0},
                {[&] { page.progress(0, 0); }, "Analysed 0 of 0 photos.", 1.0},
            };
            for (const Step &step : steps) {
                step.emit();
                EXPECT_EQ(c.status_label->get_text(), step.status);
                EXPECT_DOUBLE_EQ(c.progress_bar->get_fraction(), step.fraction) << step.status;
            }

            // Delete: declined keeps everything, accepted says so.
            const std::string before = c.status_label->get_text();
            {
                // The responder has to exist before the click, because the question is answered
                // while clicked() runs. The block ends its life before the one that says yes is
                // made.
                librarytest::DialogResponder no([](const orvtest::SeenDialog &) { return GTK_RESPONSE_NO; });
                c.delete_button->clicked();
                // Exactly one question per click.
                EXPECT_EQ(no.seen().size(), 1u);
            }
            EXPECT_EQ(c.status_label->get_text(), before);
            EXPECT_DOUBLE_EQ(c.progress_bar->get_fraction(), 1.0);
            {
                librarytest::DialogResponder yes([](const orvtest::SeenDialog &) { return GTK_RESPONSE_YES; });
                c.delete_button->clicked();
                EXPECT_EQ(yes.seen().size(), 1u);
            }
            // Deleting also empties the bar, which was at 1.0 before.
            EXPECT_DOUBLE_EQ(c.progress_bar->get_fraction(), 0.0);
            EXPECT_EQ(c.status_label->get_text(), page.deleted_text) << "the news is not covered by the idle text";
        }
        EXPECT_TRUE(close_preferences(d));
    });
}

// The program's own label and face modules, enabled, with their helper
// programs nowhere to be found.
class MissingHelpersTest : public preferencestest::AnalysersTest {
protected:
    // Copies the two built modules into the test home's plug-in folder and enables what they
    // offer. The base set-up comes last, so files and settings are there before it starts
    // anything.
    void SetUp() override {
        const std::string plugins_dir = orvtest::TempHome::current()->path() + "/.gnome2/orvantello/plugins";
        g_mkdir_with_parents(plugins_dir.c_str(), 0755);
        for (const char *name : {"orvantello-label-analysis", "orvantello-face-analysis"})
            orvtest::write_file(plugins_dir + "/" + name + ".so",
                                orvtest::read_file(std::string(ORVANTELLO_BUILD_DIR) + "/plugins/" + name + ".so"));
        // These are the ids of what the modules offer, enabled one by one; copying the files alone
        // does not enable them.
        Config::get_instance()->set_plugin_enabled("org.mivo.orvantello.label-analysis.clip", true);
        Config::get_instance()->set_plugin_enabled("org.mivo.orvantello.face-analysis.detector", true);
        AnalysersTest::SetUp();
    }
    // An existing but empty folder, so the two paths below lead to no program, even on a machine
    // where the helpers are installed. It is declared before the variables because their values
    // are built from it, and members are set up before SetUp() runs.
    const std::string nowhere_ = orvtest::make_temp_dir("nowhere");
    orvtest::ScopedEnv faced_{"ORVANTELLO_FACED", (nowhere_ + "/orvantello-faced").c_str()};
    orvtest::ScopedEnv labeld_{"ORVANTELLO_LABELD", (nowhere_ + "/orvantello-labeld").c_str()};
};

TEST_F(MissingHelpersTest, TheAnalysisAndPeoplePagesNameTheMissingHelperInsteadOfAFinishedAnalysis) {
    const PhotoRow row = stored(1300000000);
    orvtest::make_image_file(row.master.filepath, 64, 48, "jpeg");
    library_monitor_ = false; // the row's file is not where the library monitor looks
    with_window([&](LibraryWindow &window) {
        PreferencesDialog &d = open_preferences();
        auto faces = AnalysisFaceIndexer::get_instance();
        auto labels = AnalysisLabelIndexer::get_instance();
        // The table's functions below capture this list by reference, so it is filled before they
        // are called and lives as long as they do.
        std::vector<std::shared_ptr<LibraryPhoto>> photos;
        for (const auto &object : library_photo_global->get_all())
            photos.push_back(std::dynamic_pointer_cast<LibraryPhoto>(object));
        // One photo is enough for a scan to need its helper; with none, a run could end without
        // ever looking for it.
        ASSERT_EQ(photos.size(), 1u);
        const struct {
            const char *what;
            const PreferencesDialog::AnalysisControls *controls;
            std::function<bool()> active;
            std::function<void()> index;
            std::string message;
        } pages[] = {
            {"faces", &d.get_face_controls(), [&] { return faces->is_active(); },
             [&] { faces->index_photos(photos, true, false, false); },
             "Face analysis is unavailable: its helper program orvantello-faced is not installed."},
            {"labels", &d.get_label_controls(), [&] { return labels->is_active(); },
             [&] { labels->index_photos(photos, true, false); },
             "Content search is unavailable: its helper program orvantello-labeld is not installed."},
        };
        for (const auto &page : pages) {
            SCOPED_TRACE(page.what);
            const PreferencesDialog::AnalysisControls &c = *page.controls;
            // The module itself loads without its helper, so the button is offered and the problem
            // shows when a scan is tried.
            ASSERT_TRUE(c.scan_button->get_sensitive()) << "the module offers its capability";
            c.scan_button->clicked();
            // The run has to end by itself. With the helper missing it must neither hang nor stay
            // active.
            ASSERT_TRUE(orvtest::pump_until([&] { return !page.active(); }));
            // Ending the run must not bring the "finished" text, which would claim an analysis
            // that never took place.
            EXPECT_EQ(std::string(c.status_label->get_text()), page.message);

            // A run started elsewhere (an import) ends with the same news.
            c.status_label->set_text("");
            // Goes to the indexer directly, past the dialog's button. The label was emptied first,
            // so the message cannot be left over from the scan before.
            page.index();
            ASSERT_TRUE(orvtest::pump_until([&] { return !page.active(); }, std::chrono::seconds(30)));
            EXPECT_EQ(std::string(c.status_label->get_text()), page.message);
        }
        EXPECT_TRUE(close_preferences(d));

        // The People page says the same where it would promise people, also
        // after its own Scan Library.
        window.switch_to_people();
        orvtest::pump_pending();
        auto *people = dynamic_cast<PeopleDirectoryPage *>(window.get_current_page());
        // The page is used in every line that follows, so another page type ends the test here.
        ASSERT_NE(people, nullptr);
        const std::string face_message = pages[0].message;
        // The runs above already ended with this news, and the page shows it although it was
        // opened afterwards.
        EXPECT_EQ(std::string(people->get_empty_label().get_text()), face_message);
        // The page's own button starts another run over the same missing helper; the message has
        // to survive its start and its end.
        people->get_scan_button().clicked();
        ASSERT_TRUE(orvtest::pump_until([&] { return !faces->is_active(); }, std::chrono::seconds(30)));
        // The indexer is idle before the page has necessarily caught up, so a late change of the
        // text gets time to appear.
        orvtest::pump_for(std::chrono::milliseconds(100));
        // The box around the text must be visible as well, since a correct label inside a hidden
        // box would tell the user nothing.
        EXPECT_TRUE(people->get_empty_box().get_visible());
        EXPECT_EQ(std::string(people->get_empty_label().get_text()), face_message);
    });
}

} // namespace
