// The person page in the library window: its photos and count, renaming in the
// header's entry (an emptied name stored as none), the actions that follow the
// selection, merging and deleting, and the pages of gone persons that stay in
// the window.
#include <gtest/gtest.h>

#include "PeoplePagesTestSupport.h"
#include "core/ViewCollection.h"
#include "people/PeopleCommands.h"
#include "people/PeopleDirectoryPage.h"
#include "people/PersonPage.h"

using namespace peoplepagestest;

namespace {

// Drives a person page as a user would: opens it through the window, sends focus changes by hand,
// and lets the main loop run between an action and its checks.
class PersonPageTest : public PeoplePagesTest {
protected:
    // The checks here are EXPECTs, as gtest's ASSERT macros need a function returning void. The
    // result can therefore be null, and callers test it before use.
    static PeoplePersonPage *open_person(LibraryWindow &window, int64_t id) {
        window.switch_to_person(id);
        orvtest::pump_pending();
        PeoplePersonPage *page = window.get_person_page(id);
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(window.get_current_page(), page);
        return page;
    }

    // The event is delivered straight to the widget, so its focus handlers run whether or not the
    // window system gives the window the focus. The widget must be realized, since its GdkWindow
    // is used.
    static void send_focus(Gtk::Widget &widget, bool in) {
        GdkEvent *event = gdk_event_new(GDK_FOCUS_CHANGE);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own; without it the widget's window would lose a reference it still counts on.
        event->focus_change.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
        event->focus_change.in = in;
        gtk_widget_send_focus_change(widget.gobj(), event);
        gdk_event_free(event);
    }

    // Changes reach the pages through work pending on the main loop, and dialogs are answered by
    // 10 ms timers. Pumping for 30 ms lets these fire, and the second call drains what they
    // queued.
    static void settle() {
        orvtest::pump_for(std::chrono::milliseconds(30));
        orvtest::pump_pending();
    }
};

TEST_F(PersonPageTest, PhotosShownOnceCountedPerFace) {
    const int64_t ann = person(std::string("Ann"));
    // One photo holds two faces and both go to Ann, so a view listing faces instead of photos
    // would show it twice. Bob's photo below must not appear in her view at all.
    const PhotoRow both = face_photo({{0.1, 0.1, 0.1, 0.2}, {0.6, 0.5, 0.1, 0.2, 0x0000ff}});
    detect(both, {{0.1, 0.1, 0.1, 0.2}, {0.6, 0.5, 0.1, 0.2}}, ann);
    person_with_faces("Bob");
    with_people_window([&](LibraryWindow &window) {
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->get_view()->get_count(), 1);
        // The label counts faces, not photos: two faces in one photo give "2 Photos" beside a view
        // of one item.
        EXPECT_EQ(page->get_count_label().get_text(), "2 Photos");
        EXPECT_EQ(page->get_page_name(), "Ann");
        EXPECT_EQ(page->get_name_entry().get_text(), "Ann");
        ASSERT_TRUE(page->get_key_face_image().get_pixbuf());
        EXPECT_EQ(page->get_key_face_image().get_pixbuf()->get_width(), 96);
        // The same page again, not a second one.
        window.switch_to_person(ann);
        EXPECT_EQ(window.get_person_page(ann), page);
        // A person that does not exist leads to the People page.
        window.switch_to_person(4242);
        EXPECT_NE(dynamic_cast<PeopleDirectoryPage *>(window.get_current_page()), nullptr);
        EXPECT_EQ(window.get_person_page(4242), nullptr);
    });
}

TEST_F(PersonPageTest, RenamingInTheEntry) {
    const int64_t ann = person_with_faces("Ann");
    with_people_window([&](LibraryWindow &window) {
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        Gtk::Entry &entry = page->get_name_entry();
        // The surrounding spaces are trimmed before the name is stored, and the entry then shows
        // the trimmed form.
        entry.set_text("  Bea ");
        entry.activate();
        // The focus-out follows an Enter that has already renamed the person, so it must find
        // nothing left to change.
        send_focus(entry, false);
        settle();
        EXPECT_EQ(PersonTable::get_instance()->get_person(ann)->name, std::optional<std::string>("Bea"));
        EXPECT_EQ(page->get_page_name(), "Bea");
        EXPECT_EQ(entry.get_text(), "Bea");

        // Emptying the entry unnames the person.
        entry.set_text("");
        send_focus(entry, false);
        settle();
        // This accepts a missing name as well as an empty one; the next test tells the two apart
        // in the table.
        EXPECT_EQ(PersonTable::get_instance()->get_person(ann)->name.value_or(""), "");
        EXPECT_EQ(page->get_page_name(), "Person");
        // An empty entry of an unnamed person changes nothing.
        entry.activate();
        settle();
        // Ann to Bea is one command and Bea to no name the second; the last Enter adds none.
        // Counting undoes the renames, so it has to come after the checks on the stored name.
        EXPECT_EQ(undo_all(), 2) << "Enter and the focus-out after it rename once";
    });
}

TEST_F(PersonPageTest, AnEmptiedNameIsStoredAsNoneAndSortsWithTheUnnamed) {
    const int64_t ann = person_with_faces("Ann");
    const int64_t bob = person_with_faces("Bob");
    person_with_faces("Cleo");
    with_people_window([&](LibraryWindow &window) {
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        page->get_name_entry().set_text(" ");
        send_focus(page->get_name_entry(), false);
        settle();
        // Asked in SQL, because NULL and an empty string must be told apart here.
        EXPECT_EQ(query("SELECT name IS NULL FROM PersonTable WHERE id=" + std::to_string(ann)), "1");
        EXPECT_EQ(page->get_page_name(), "Person");

        // Bob's merge list: Cleo by name, then Ann among the unnamed, last.
        PeoplePersonPage *bob_page = open_person(window, bob);
        ASSERT_NE(bob_page, nullptr);
        std::vector<std::string> offered;
        // The answer is queued before the dialog opens; its timer polls until a visible dialog has
        // this title. Cancelling merges nobody, so the rename stays the only command to undo
        // further down.
        answer_titled("Merge Person", GTK_RESPONSE_CANCEL,
                      [&offered](GtkDialog *dialog) { offered = combo_entries(dialog); });
        bob_page->on_merge_person();
        settle();
        // The number in brackets is the person's face count. Bob is not offered to himself. An
        // empty string sorted as a name would have put Ann ahead of Cleo.
        EXPECT_EQ(offered, (std::vector<std::string>{"Cleo (1)", "Unnamed person (1)"}));

        // Undo gives the name back.
        EXPECT_EQ(undo_all(), 1);
        EXPECT_EQ(PersonTable::get_instance()->get_person(ann)->name, std::optional<std::string>("Ann"));
    });
}

TEST_F(PersonPageTest, RefreshLeavesAFocusedEntryAlone) {
    const int64_t ann = person_with_faces("Ann");
    with_people_window([&](LibraryWindow &window) {
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        Gtk::Entry &entry = page->get_name_entry();
        entry.grab_focus();
        // Sending the event also sets the widget's focus flag, which makes has_focus() true even
        // if the window itself is not active.
        send_focus(entry, true);
        ASSERT_TRUE(entry.has_focus());
        entry.set_text("Typ");
        // A refresh that rewrote the entry would put "Ann" back and lose the half-typed text. It
        // must not store that text either, so the table still says Ann.
        page->refresh();
        EXPECT_EQ(entry.get_text(), "Typ");
        EXPECT_EQ(PersonTable::get_instance()->get_person(ann)->name, std::optional<std::string>("Ann"));
    });
}

TEST_F(PersonPageTest, FaceActionsNeedASelectedPhoto) {
    // Two photos with one face each, so that one photo is left to count after a face is removed.
    const int64_t ann = person_with_faces("Ann", 2);
    with_people_window([&](LibraryWindow &window) {
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        settle();
        EXPECT_FALSE(page->get_action("RemoveFaceFromPerson")->get_sensitive());
        EXPECT_FALSE(page->get_action("SetPersonCover")->get_sensitive());
        EXPECT_FALSE(page->get_remove_face_item().get_sensitive());
        EXPECT_FALSE(page->get_set_key_photo_item().get_sensitive());
        EXPECT_TRUE(page->get_action("NamePerson")->get_sensitive());
        EXPECT_EQ(page->get_remove_face_item().get_label(), "This Is Not Ann");
        page->cursor_to_item(std::dynamic_pointer_cast<CheckerboardItem>(page->get_view()->get_at(0)));
        // The actions follow the selection only after the main loop has run, so the test waits for
        // the change instead of checking at once.
        ASSERT_TRUE(orvtest::pump_until([&] { return page->get_action("RemoveFaceFromPerson")->get_sensitive(); }));
        EXPECT_TRUE(page->get_action("RemoveFaceFromPerson")->get_sensitive());
        EXPECT_TRUE(page->get_remove_face_item().get_sensitive());
        EXPECT_TRUE(page->get_set_key_photo_item().get_sensitive());
        // The selected photo's face becomes the key face at once, then leaves the person.
        auto photo = std::dynamic_pointer_cast<LibraryPhoto>(
            std::dynamic_pointer_cast<DataView>(page->get_view()->get_at(0))->get_source());
        // The id is taken while the face still belongs to Ann, so that its row can be looked up
        // after the removal.
        const int64_t face = page->find_face_in_photo(*photo)->id;
        page->on_set_cover();
        EXPECT_EQ(PersonTable::get_instance()->get_person(ann)->cover_face_id, face);
        page->on_remove_face_from_person();
        // A person id of -1 marks a face that belongs to nobody; the detection itself is kept.
        EXPECT_EQ(FaceDetectionTable::get_instance()->get(face)->person_id, -1);
        settle();
        EXPECT_EQ(page->get_view()->get_count(), 1);
        EXPECT_EQ(page->get_count_label().get_text(), "1 Photo");
    });
}

TEST_F(PersonPageTest, MergeKeepsOrSwitchesPages) {
    const int64_t ann = person_with_faces("Ann");
    const int64_t bob = person_with_faces("Bob");
    const int64_t unnamed = person_with_faces(std::nullopt);
    with_people_window([&](LibraryWindow &window) {
        // Each merge shows two dialogs: the chooser, answered by answer_titled, and then a
        // confirmation, which this responder accepts and records.
        librarytest::DialogResponder responder([](const orvtest::SeenDialog &) { return GTK_RESPONSE_YES; });
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        // Offered: Bob, then the unnamed person. The unnamed one is merged into Ann.
        answer_titled("Merge Person", GTK_RESPONSE_OK, [](GtkDialog *dialog) {
            // Entry 0 is Bob and entry 1 the unnamed person. The list from GTK is the caller's to
            // free, but the widgets in it are not.
            GList *children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(dialog)));
            for (GList *l = children; l != nullptr; l = l->next)
                if (GTK_IS_COMBO_BOX(l->data))
                    gtk_combo_box_set_active(GTK_COMBO_BOX(l->data), 1);
            g_list_free(children);
        });
        page->on_merge_person();
        settle();
        EXPECT_FALSE(PersonTable::get_instance()->get_person(unnamed));
        EXPECT_EQ(window.get_current_page(), page);
        // Ann's own face and the one taken over from the unnamed person.
        EXPECT_EQ(page->get_count_label().get_text(), "2 Photos");
        // Ann into Bob: Bob's page is shown, and stays so after the refreshes.
        answer_titled("Merge Person", GTK_RESPONSE_OK);
        // No entry is chosen this time, so the dialog's preselected one is taken. With the unnamed
        // person gone, that is Bob.
        page->on_merge_person();
        settle();
        EXPECT_FALSE(PersonTable::get_instance()->get_person(ann));
        ASSERT_NE(window.get_person_page(bob), nullptr);
        EXPECT_EQ(window.get_current_page(), window.get_person_page(bob));
        // The direction depends on the names: an unnamed choice is merged into the named person of
        // the page, while between two named persons the page's own goes into the chosen one. The
        // two questions show both cases.
        ASSERT_EQ(responder.seen().size(), 2u);
        EXPECT_NE(responder.seen()[0].text.find("Merge \"this person\" into \"Ann\"?"), std::string::npos);
        EXPECT_NE(responder.seen()[1].text.find("Merge \"Ann\" into \"Bob\"?"), std::string::npos);
    });
}

TEST_F(PersonPageTest, DeleteReturnsToThePeoplePage) {
    const int64_t ann = person_with_faces("Ann");
    with_people_window([&](LibraryWindow &window) {
        librarytest::DialogResponder responder([](const orvtest::SeenDialog &) { return GTK_RESPONSE_YES; });
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        page->on_delete_person();
        // The checks wait until a refresh still pending for the deleted person has had its turn,
        // since that too could change the current page.
        settle();
        EXPECT_FALSE(PersonTable::get_instance()->get_person(ann));
        EXPECT_NE(dynamic_cast<PeopleDirectoryPage *>(window.get_current_page()), nullptr);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_NE(responder.seen()[0].text.find("Delete \"Ann\"?"), std::string::npos);
    });
}

TEST_F(PersonPageTest, GonePersonsPageLeavesOnlyWhileShown) {
    const int64_t ann = person_with_faces("Ann");
    const int64_t bob = person_with_faces("Bob");
    with_people_window([&](LibraryWindow &window) {
        // Ann's page is opened first so that it exists in the window, and is then left, so that
        // the deletion finds it hidden.
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
        window.switch_to_people();
        Page *people_page = window.get_current_page();
        // The command goes straight to the manager, not through the page's own delete action, so
        // the page learns of it only as an announced change.
        manager->execute(PeopleDeletePersonCommand::create(ann));
        settle();
        EXPECT_EQ(window.get_current_page(), people_page);
        // A rename elsewhere while the Library page shows.
        window.switch_to_library_page();
        manager->execute(PeopleRenamePersonCommand::create(bob, "Rob"));
        settle();
        EXPECT_EQ(window.get_current_page(), window.get_library_page());
        // A stored clustering result announces the same way.
        PeopleNotifier::get_instance()->signal_changed().emit();
        settle();
        EXPECT_EQ(window.get_current_page(), window.get_library_page());
        EXPECT_EQ(window.get_person_page(ann), page) << "the page stays in the window";
        // Shown, the gone person's page leaves for the People page.
        window.switch_to_page(page);
        // Announced again now that the page is the current one: this time its refresh finds the
        // person gone and may switch pages.
        PeopleNotifier::get_instance()->signal_changed().emit();
        settle();
        EXPECT_EQ(window.get_current_page(), people_page);
    });
}

TEST_F(PersonPageTest, DestroyedPagesRunNoPendingReload) {
    const int64_t ann = person_with_faces("Ann");
    with_people_window([&](LibraryWindow &) {
        // The pages are made outside the window and owned here, so the objects outlive
        // destroy_page() and their counters can still be read.
        std::unique_ptr<PeoplePersonPage> person_page(PeoplePersonPage::create(ann));
        std::unique_ptr<PeopleDirectoryPage> people_page(PeopleDirectoryPage::create());
        PeopleNotifier::get_instance()->signal_changed().emit();
        // The signal only schedules the work: both pages are pending right after it, and nothing
        // has reloaded yet. Pumping the main loop before destroy_page() would run the reloads and
        // leave nothing to cancel.
        ASSERT_TRUE(person_page->is_refresh_pending());
        ASSERT_TRUE(people_page->is_reload_pending());
        const int refreshes = person_page->get_refresh_count();
        const int reloads = people_page->get_reload_count();
        person_page->destroy_page();
        people_page->destroy_page();
        // This gives any callback left behind the time to fire, which would raise the counts.
        settle();
        EXPECT_EQ(person_page->get_refresh_count(), refreshes);
        EXPECT_EQ(people_page->get_reload_count(), reloads);
        EXPECT_FALSE(person_page->is_refresh_pending());
        EXPECT_FALSE(people_page->is_reload_pending());
        // Nor does a later change reach them.
        PeopleNotifier::get_instance()->signal_changed().emit();
        settle();
        EXPECT_EQ(person_page->get_refresh_count(), refreshes);
    });
}

TEST_F(PersonPageTest, SortIsTheEventPagesSetting) {
    const int64_t ann = person_with_faces("Ann");
    with_people_window([&](LibraryWindow &window) {
        PeoplePersonPage *page = open_person(window, ann);
        ASSERT_NE(page, nullptr);
        page->set_config_photos_sort(false, 1);
        // The variables start with the opposite of what was stored, so the checks cannot pass
        // unless the values are really read back.
        bool ascending = true;
        int sort_by = 0;
        Config::get_instance()->get_event_photos_sort(ascending, sort_by);
        EXPECT_FALSE(ascending);
        EXPECT_EQ(sort_by, 1);
    });
}

} // namespace
