/*
 * Gives the library tests their shared tools: a timer that answers message dialogs while a test
 * runs, a walk over a page's menu bar, made-up and real key presses, and the fixture that runs a
 * test body inside a library window. A test stores its rows and files first, then calls
 * with_window, which starts the library's units in a fixed order and destroys the window when the
 * body returns. The menu checks build on one flat list of items, whose widget pointers belong to
 * the live menu.
 */
#include "LibraryTestSupport.h"

#include <algorithm>

#include "Photo.h"
#include "ThumbnailCache.h"

namespace librarytest {

// The timer holds a plain pointer to this object, so the object must stay at its address until the
// destructor removes the source.
DialogResponder::DialogResponder(Chooser chooser) : chooser_(std::move(chooser)) {
    source_ = g_timeout_add(10, &DialogResponder::tick, this);
}

// tick keeps returning TRUE, so the source still exists here and its id is valid to remove.
DialogResponder::~DialogResponder() {
    g_source_remove(source_);
}

int DialogResponder::count_titled(const std::string &title) const {
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(),
                                          [&](const orvtest::SeenDialog &dialog) { return dialog.title == title; }));
}

// Runs from the main loop, including the nested loop of a modal dialog, which is how a blocked
// test gets its answer. Each tick handles at most one dialog; with none visible it just waits for
// the next.
gboolean DialogResponder::tick(gpointer data) {
    auto *self = static_cast<DialogResponder *>(data);
    GtkWidget *dialog = orvtest::find_visible_message_dialog();
    if (dialog == nullptr)
        return TRUE;
    const orvtest::SeenDialog seen = orvtest::read_dialog(dialog);
    // Recorded before the response, since responding can run handlers at once that look at what
    // has been seen.
    self->seen_.push_back(seen);
    gtk_dialog_response(GTK_DIALOG(dialog), self->chooser_(seen));
    return TRUE;
}

namespace {

// Walks depth first: an item is added before the items of its submenu, which carry its label as
// their menu. Hidden items and separators are left out together with anything below them.
void collect_menu_items(GtkWidget *menu_shell, const std::string &menu, std::vector<SeenMenuItem> &items) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu_shell));
    for (GList *l = children; l != nullptr; l = l->next) {
        GtkWidget *widget = GTK_WIDGET(l->data);
        if (!GTK_IS_MENU_ITEM(widget) || GTK_IS_SEPARATOR_MENU_ITEM(widget) || !gtk_widget_get_visible(widget))
            continue;
        SeenMenuItem item;
        item.widget = widget;
        item.menu = menu;
        if (GtkAction *action = gtk_activatable_get_related_action(GTK_ACTIVATABLE(widget)))
            item.action = gtk_action_get_name(action);
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
        std::string label;
        if (GTK_IS_LABEL(child))
            label = gtk_label_get_label(GTK_LABEL(child));
        if (GTK_IS_ACCEL_LABEL(child)) {
            // GTK fills accel_string lazily, so without the refetch it could be null or out of
            // date.
            gtk_accel_label_refetch(GTK_ACCEL_LABEL(child));
            // The label pads the key's text with spaces in front.
            const gchar *accel = GTK_ACCEL_LABEL(child)->accel_string;
            item.accelerator = accel != nullptr ? accel : "";
            // With "   Ctrl+Q" the first other character is at 3, so three spaces go; an all-blank
            // text gives npos and is emptied.
            item.accelerator.erase(0, item.accelerator.find_first_not_of(' '));
        }
        items.push_back(item);
        if (GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            collect_menu_items(submenu, label, items);
    }
    // Frees the list only; the widgets stay owned by their menu.
    g_list_free(children);
}

} // namespace

std::vector<SeenMenuItem> menu_items(Page &page) {
    std::vector<SeenMenuItem> items;
    if (Gtk::Widget *menubar = page.get_ui_manager()->get_widget("/MenuBar"))
        collect_menu_items(GTK_WIDGET(menubar->gobj()), "", items);
    return items;
}

// The result points into items, so the vector must outlive it and must not grow meanwhile.
std::vector<const SeenMenuItem *> items_of(const std::vector<SeenMenuItem> &items, const std::string &action) {
    std::vector<const SeenMenuItem *> found;
    for (const SeenMenuItem &item : items)
        if (item.action == action)
            found.push_back(&item);
    return found;
}

void expect_common_menu_items(Page &page, bool selection) {
    // The FAQ and About have no key.
    static const std::pair<const char *, const char *> common[] = {
        {"CommonQuit", "Ctrl+Q"},      {"CommonUndo", "Ctrl+Z"}, {"CommonRedo", "Shift+Ctrl+Z"},
        {"CommonHelpContents", "F1"},  {"CommonHelpFAQ", ""},    {"CommonAbout", ""},
        {"CommonNewSearch", "Ctrl+S"},
    };
    const std::vector<SeenMenuItem> items = menu_items(page);
    for (const auto &[action, accelerator] : common) {
        const std::vector<const SeenMenuItem *> found = items_of(items, action);
        // Leaves the function on a mismatch, which keeps found[0] from being read on an empty
        // result.
        ASSERT_EQ(found.size(), 1u) << action;
        EXPECT_EQ(found[0]->accelerator, accelerator) << action;
    }
    const std::vector<const SeenMenuItem *> select_all = items_of(items, "CommonSelectAll");
    ASSERT_EQ(select_all.size(), selection ? 1u : 0u);
    if (selection) {
        EXPECT_EQ(select_all[0]->accelerator, "Ctrl+A");
    }
    // No menu of the page is left empty (GTK fills one with an item of no action).
    for (const SeenMenuItem &item : items)
        EXPECT_FALSE(item.action.empty() && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item.widget)) == nullptr)
            << "an item without an action in " << item.menu;
}

// The widget must be realized, as its GdkWindow goes into the event. No reference is taken on that
// window, so the event must not outlive it or be passed to gdk_event_free.
GdkEventKey key_press(Gtk::Widget &widget, guint keyval, guint state) {
    GdkEventKey event{};
    event.type = GDK_KEY_PRESS;
    event.window = widget.get_window()->gobj();
    event.send_event = TRUE;
    event.time = GDK_CURRENT_TIME;
    event.state = state;
    event.keyval = keyval;
    GdkKeymapKey *keys = nullptr;
    gint n_keys = 0;
    // Looks up the physical key by its lower-case symbol, so GDK_E finds the key of e. Without a
    // match the keycode and group stay 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), gdk_keyval_to_lower(keyval), &keys, &n_keys) &&
        n_keys > 0) {
        event.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    return event;
}

// Names starting with "Shift" are checked against the Shift mask, any others against Control. The
// key goes through the display from another process, so the modifier state is polled until it
// agrees.
void hold_key(const char *key, bool hold) {
    ASSERT_EQ(orvtest::run_command(std::string("xdotool ") + (hold ? "keydown " : "keyup ") + key).status, 0);
    const guint mask = std::string(key).rfind("Shift", 0) == 0 ? GDK_SHIFT_MASK : GDK_CONTROL_MASK;
    ASSERT_TRUE(orvtest::pump_until([&] {
        GdkModifierType state{};
        gdk_display_get_pointer(gdk_display_get_default(), nullptr, nullptr, nullptr, &state);
        return ((state & mask) != 0) == hold;
    }));
}

void LibraryTest::SetUp() {
    PageTest::SetUp();
    // The library's units start once per process and a window's display state
    // stays with it: each case has its process to itself.
    if (orvtest::run_alone()) {
        // A skip after a failure there would still run the body here.
        ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
        GTEST_SKIP() << "ran in a process of its own";
    }
    ASSERT_NO_FATAL_FAILURE(set_up_program(true, false));
    source_ = orvtest::make_temp_dir("source");
    library_ = orvtest::make_temp_dir("library");
    AppDirs::set_import_dir(library_);
}

void LibraryTest::TearDown() {
    PageTest::TearDown();
}

void LibraryTest::with_window(const std::function<void(LibraryWindow &)> &body) {
    ThumbnailCache::init();
    Tombstone::init();
    start();
    // Read only here, after start(), so a test has to clear the flag before it calls with_window.
    if (!library_monitor_)
        LibraryMonitorPool::terminate();
    MetadataWriter::init();
    library::init();
    if (tiles_made_ahead_)
        LibraryMainPage::make_tiles_ahead();
    {
        // The inner scope destroys the window before the last pump, which then runs whatever its
        // closing left pending.
        std::unique_ptr<LibraryWindow> window = LibraryWindow::create();
        LibraryMainPage::drop_tiles_made_ahead();
        window->show_all();
        orvtest::pump_pending();
        body(*window);
    }
    orvtest::pump_pending();
}

std::string LibraryTest::source_jpeg(const std::string &name, const std::string &date, guint32 rgb) {
    return importtest::make_dated_jpeg(source_ + "/" + name, date, 64, 48, rgb);
}

std::string LibraryTest::library_jpeg(const std::string &name, const std::string &date) {
    return importtest::make_dated_jpeg(library_ + "/" + name, date);
}

std::string LibraryTest::uri_of(const std::string &path) {
    return Gio::File::create_for_path(path)->get_uri();
}

// Returns whether the import queue's branch went away within the 30 seconds given; the extra 50 ms
// are pumped either way.
bool LibraryTest::wait_for_queue_end(LibraryWindow &window) {
    const bool ended = orvtest::pump_until([&] { return !window.get_import_queue_branch()->get_show_branch(); },
                                           std::chrono::seconds(30));
    orvtest::pump_for(std::chrono::milliseconds(50));
    return ended;
}

std::vector<std::string> LibraryTest::photo_paths() {
    std::vector<std::string> paths;
    for (const auto &object : library_photo_global->get_all())
        if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(object))
            paths.push_back(photo->get_master_file()->get_path());
    // Sorted so that tests can compare paths whatever order the collection gives.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> LibraryTest::root_keys(LibraryWindow &window) {
    std::vector<std::string> keys;
    for (const SidebarBranchPtr &branch : window.get_sidebar_root_branches())
        keys.push_back(window.get_sidebar_branch_key(branch).value_or("?"));
    return keys;
}

} // namespace librarytest
