// What the events, tags and albums suites share: the library window with the
// three units started and no library monitor, in a forked child; photos over real one-colour JPEG files
// with known sizes and colours (their thumbnails made for the previews); the
// names of a section's rows; and a timer that answers the next one-line text
// dialog with a text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Event.h"
#include "LibraryMonitor.h"
#include "ThumbnailCache.h"
#include "albums/Albums.h"
#include "events/Events.h"
#include "library/LibraryTestSupport.h"
#include "sidebar/Branch.h"
#include "tags/Tags.h"

namespace navtest {

class NavigationTest : public librarytest::LibraryTest {
protected:
    // The body runs with the window made after the units started.
    void with_nav_window(const std::function<void(LibraryWindow &)> &body) {
        Tombstone::init();
        start();
        // The library monitor would find the stored rows' files missing a second
        // later and take their media offline, and with them their events.
        LibraryMonitorPool::terminate();
        MetadataWriter::init();
        library::init();
        events::init();
        tags::init();
        albums::init();
        {
            std::unique_ptr<LibraryWindow> window = LibraryWindow::create();
            window->show_all();
            orvtest::pump_pending();
            body(*window);
        }
        orvtest::pump_pending();
        albums::terminate();
        tags::terminate();
        events::terminate();
    }

    // A stored photo over a one-colour JPEG of its own.
    PhotoRow coloured(int64_t exposure_time, EventID event = EventID(), int width = 64, int height = 48,
                      guint32 rgb = 0x336699) {
        const std::string file = image("c" + std::to_string(++coloured_) + ".jpg", width, height, "jpeg", rgb);
        PhotoRow row;
        row.master = phototest::PhotoTest::state_of(file);
        row.exposure_time = exposure_time;
        row.import_id = ImportID(1000);
        row.md5 = "coloured-" + std::to_string(coloured_);
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        if (event.is_valid())
            PhotoTable::get_instance()->set_event(row.photo_id, event);
        row.event_id = event;
        return row;
    }

    // A new stored event whose key and only member (so far) is the photo.
    EventID event_of_photo(const PhotoRow &key, const std::optional<std::string> &name = std::nullopt) {
        const EventID event = stored_event(key, name);
        PhotoTable::get_instance()->set_event(key.photo_id, event);
        return event;
    }

    // Makes the thumbnails of every library photo, from which previews come.
    static void make_thumbnails() {
        for (const auto &object : library_photo_global->get_all())
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(object))
                ThumbnailCache::import_from_source(*photo, true);
    }

    // The sidebar names of an entry's children, in order.
    static std::vector<std::string> child_names(const SidebarBranch &branch, const SidebarEntryPtr &parent) {
        std::vector<std::string> names;
        if (auto children = branch.get_children(parent))
            for (const SidebarEntryPtr &child : *children)
                names.push_back(child->get_sidebar_name());
        return names;
    }

    static std::shared_ptr<Event> event_of(EventID id) { return event_global->fetch(id); }

    int coloured_ = 0;
};

// Answers the next visible one-line text dialog: its entry gets the text and OK
// is pressed (or the dialog is cancelled when the text is none).
inline void answer_text_entry(std::optional<std::string> text) {
    auto *held = new std::optional<std::string>(std::move(text));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            TextEntryDialog *found = nullptr;
            GList *toplevels = gtk_window_list_toplevels();
            for (GList *l = toplevels; l != nullptr; l = l->next) {
                Glib::ObjectBase *base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(l->data));
                if (auto *dialog = dynamic_cast<TextEntryDialog *>(base); dialog && dialog->get_visible())
                    found = dialog;
            }
            g_list_free(toplevels);
            if (found == nullptr)
                return TRUE;
            const auto &answer = *static_cast<std::optional<std::string> *>(data);
            if (answer) {
                found->get_entry()->set_text(*answer);
                found->response(Gtk::RESPONSE_OK);
            } else {
                found->response(Gtk::RESPONSE_CANCEL);
            }
            return FALSE;
        },
        held, [](gpointer data) { delete static_cast<std::optional<std::string> *>(data); });
}

} // namespace navtest
