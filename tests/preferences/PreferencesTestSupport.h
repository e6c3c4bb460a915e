// What the preferences suites share: the library window of the library suites
// (made in a forked child per case, on this process's own X server), the
// settings read back from the settings file, and the dialog opened and closed
// as a user does.
#pragma once

#include <giomm/volumemonitor.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "Config.h"
#include "PreferencesDialog.h"
#include "library/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace preferencestest {

// The value of a key below "/apps/orvantello/preferences/" as the settings file
// holds it, none when it is not there.
inline std::optional<std::string> setting(const std::string &key) {
    std::optional<std::string> value;
    GKeyFile *file = g_key_file_new();
    if (g_key_file_load_from_file(file, SettingsStore::get_path().c_str(), G_KEY_FILE_NONE, nullptr)) {
        const std::string path = "/apps/orvantello/preferences/" + key;
        if (gchar *text = g_key_file_get_value(file, "orvantello", path.c_str(), nullptr)) {
            value = text;
            g_free(text);
        }
    }
    g_key_file_free(file);
    return value;
}

// The library window's suites whose analysers load in this process. A case puts
// its modules in place before this set-up loads them. Loading them starts
// GLib's worker thread in this process; the window's child, which has no such
// thread, would wait for it forever when it first asks for the volume monitor:
// it is made here.
class AnalysersTest : public librarytest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (IsSkipped())
            return;
        volume_monitor_ = Gio::VolumeMonitor::get();
    }
    Glib::RefPtr<Gio::VolumeMonitor> volume_monitor_;
};

// Shows the dialog and waits until it is on screen.
inline PreferencesDialog &open_preferences() {
    PreferencesDialog::show();
    PreferencesDialog *dialog = PreferencesDialog::get_instance();
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(orvtest::pump_until([&] { return dialog->get_dialog()->get_mapped(); }));
    orvtest::pump_for(std::chrono::milliseconds(50));
    return *dialog;
}

// The window manager's close control: a delete event on the dialog's window.
inline void send_delete(Gtk::Window &window) {
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    orvtest::pump_pending();
}

// Closes with the Close button; true when the dialog went.
inline bool close_preferences(PreferencesDialog &dialog) {
    dialog.get_close_button()->clicked();
    orvtest::pump_pending();
    return !dialog.get_dialog()->get_visible();
}

} // namespace preferencestest
