// What the library window suites share: the program's resources and units around
// a real catalogue, a library folder and a source folder, JPEGs with Exif dates,
// the window made with the library's units (each case in a process of its own),
// and a timer that answers every message dialog the code under test opens with a
// response the test chooses.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "MetadataWriter.h"
#include "Tombstone.h"
#include "import/ImportTestSupport.h"
#include "library/FixedBranches.h"
#include "library/ImportQueuePage.h"
#include "library/Library.h"
#include "library/LibraryWindow.h"
#include "pages/PageTestSupport.h"
#include "support/DialogAnswer.h"
#include "support/TestSupport.h"

namespace librarytest {

// Answers every visible message dialog, in the order they appear, with what the
// chooser says for it; every dialog seen is recorded.
class DialogResponder {
public:
    using Chooser = std::function<int(const orvtest::SeenDialog &)>;
    explicit DialogResponder(Chooser chooser);
    ~DialogResponder();
    const std::vector<orvtest::SeenDialog> &seen() const { return seen_; }
    int count_titled(const std::string &title) const;

private:
    static gboolean tick(gpointer data);
    Chooser chooser_;
    std::vector<orvtest::SeenDialog> seen_;
    guint source_ = 0;
};

// One item of a page's menu bar as the user sees it: its action, the accelerator
// its label shows ("Ctrl+Q") and the label of the menu that holds it.
struct SeenMenuItem {
    std::string action;
    std::string accelerator;
    std::string menu;
    GtkWidget *widget = nullptr;
};

// Every item of the page's merged menu bar, submenus included, in menu order.
std::vector<SeenMenuItem> menu_items(Page &page);
// The items of the action.
std::vector<const SeenMenuItem *> items_of(const std::vector<SeenMenuItem> &items, const std::string &action);
// Checks that the page's menus hold each of the window's common items once with
// the key its label shows, and Select All exactly when the page has a selection.
void expect_common_menu_items(Page &page, bool selection);

// A key press on the widget's window as the display would deliver it (the
// hardware key code as the keymap gives it, which shortcuts are matched by).
GdkEventKey key_press(Gtk::Widget &widget, guint keyval, guint state);
// Holds or lets go of a real modifier key ("Control_L", "Shift_L") on this
// process's own X server, and waits until the pointer state shows it.
void hold_key(const char *key, bool hold);

class LibraryTest : public pagetest::PageTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the library's units and runs the body between the window's making and
    // its end.
    void with_window(const std::function<void(LibraryWindow &)> &body);
    // Set false before with_window where stored rows have no files: the library's
    // folder monitor then never starts (it would mark their media missing at a
    // moment of its own, a second after the start).
    bool library_monitor_ = true;
    // Set true before with_window to have the Library page's tiles made ahead on
    // a thread of their own once the photos are loaded, as a large start does.
    bool tiles_made_ahead_ = false;

    // A dated JPEG in the source folder (or the library folder); returns its path.
    std::string source_jpeg(const std::string &name, const std::string &date = "2021:05:01 10:00:00",
                            guint32 rgb = 0x336699);
    std::string library_jpeg(const std::string &name, const std::string &date = "2021:05:01 10:00:00");
    static std::string uri_of(const std::string &path);
    // Pumps until the import queue is empty and its section gone.
    static bool wait_for_queue_end(LibraryWindow &window);
    // The photos' master file paths, sorted.
    static std::vector<std::string> photo_paths();
    // The keys of the sidebar's root sections, in display order.
    static std::vector<std::string> root_keys(LibraryWindow &window);

    std::string source_;
    std::string library_;
};

} // namespace librarytest
