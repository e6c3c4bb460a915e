// The "Find Duplicates" view on the library's own views host, inside the library
// window over a real catalogue: moving the unkept copies of a group to the trash
// after the question is answered OK, and the main window's undo bringing them back.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "CommandManager.h"
#include "DuplicatesView.h"
#include "FindDuplicates.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "Photo.h"
#include "library/LibraryViewHost.h"

namespace {

using FindDuplicatesLibraryTest = librarytest::LibraryTest;

} // namespace

TEST_F(FindDuplicatesLibraryTest, OkTrashesTheUnkeptCopiesAndUndoBringsThemBack) {
    // Three rows of one file checksum: one exact group, its first copy kept.
    const PhotoRow kept = stored(1300000000);
    const PhotoRow second = stored(1300000100);
    const PhotoRow third = stored(1300000200);
    exec("UPDATE PhotoTable SET md5='same-file';");
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        auto descriptor = std::make_shared<orvdup::FindDuplicatesDescriptor>();
        Gtk::Window window;
        std::unique_ptr<Gtk::Widget> widget(descriptor->create_view_widget(LibraryViewHost::create(descriptor)));
        auto *view = dynamic_cast<orvdup::DuplicatesView *>(widget.get());
        ASSERT_NE(view, nullptr);
        window.add(*view);
        ASSERT_EQ(std::string(view->get_group_count_label().get_text()), "1 group");
        ASSERT_EQ(view->get_photo_store()->children().size(), 3u);

        std::string question;
        orvtest::answer_next_window(GTK_TYPE_DIALOG, GTK_RESPONSE_OK,
                                    [&](GtkWidget *dialog) { question = gtk_window_get_title(GTK_WINDOW(dialog)); });
        g_signal_emit_by_name(view->get_trash_button().gobj(), "clicked");
        orvtest::pump_pending();
        EXPECT_EQ(question, "Move Duplicates to Trash");
        EXPECT_FALSE(photo_of(kept)->is_trashed());
        EXPECT_TRUE(photo_of(second)->is_trashed());
        EXPECT_TRUE(photo_of(third)->is_trashed());
        EXPECT_EQ(library_photo_global->get_trashcan_count(), 2);
        // Refreshed over the catalogue: a lone copy makes no group.
        EXPECT_EQ(std::string(view->get_group_count_label().get_text()), "0 groups");

        std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
        ASSERT_TRUE(manager->undo());
        orvtest::pump_pending();
        EXPECT_FALSE(manager->can_undo());
        for (const PhotoRow *row : {&kept, &second, &third})
            EXPECT_FALSE(photo_of(*row)->is_trashed()) << row->photo_id.id;
        g_signal_emit_by_name(view->get_refresh_button().gobj(), "clicked");
        EXPECT_EQ(view->get_photo_store()->children().size(), 3u);
    });
}
