// The "Find Duplicates" view on a real display over a views host double: the
// group and photo lists with their texts and thumbnails, the Keep marks, the
// trash flow with its questions answered from idle callbacks, opening a photo,
// and the pluggable that makes the view.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DuplicatesView.h"
#include "FindDuplicates.h"
#include "modules/ModuleTestSupport.h"
#include "modules/ViewsHostDouble.h"
#include "support/DialogAnswer.h"

using moduletest::duplicate_photo;
using orvdup::DuplicatesView;

namespace {

// Noon UTC, the same date in every nearby time zone.
constexpr int64_t NOV_15_2023 = 1700049600;

// Emits the signal straight on the C object, so the handlers have run by the time this returns. An
// insensitive button would emit too, which is why tests check is_sensitive() on its own.
void click(Gtk::ToolButton &button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// A group of `count` photos with ids first, first + 1, ... at /photos/<id>.jpg,
// titled "Photo <id>", 1000 bytes each.
std::shared_ptr<VespViewsDuplicateGroup> group_of(const char *kind, int64_t first, int count) {
    // The hash text comes from the first id, so groups with different first ids never share one:
    // group_of("exact", 10, 2) has "hash10" and the photos 10 and 11.
    VespViewsDuplicatePhotos photos;
    for (int i = 0; i < count; i++)
        photos.push_back(duplicate_photo(first + i, "Photo " + std::to_string(first + i),
                                         "/photos/" + std::to_string(first + i) + ".jpg", 1000, NOV_15_2023));
    return VespViewsDuplicateGroup::create(kind, ("hash" + std::to_string(first)).c_str(), photos);
}

// Each test fills host->groups and then calls make_view(), which reads them at once. Groups
// changed later show up only after a click on the refresh button. Signal handlers run inside the
// calls that cause them, while thumbnails need the main loop to be pumped.
class DuplicatesViewTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs and then resets
        // pointers that are null.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        host = std::make_shared<moduletest::ViewsHostDouble>();
    }
    void TearDown() override {
        // The view goes before the window that contains it. Pumping afterwards runs whatever idle
        // callbacks are still queued while the host lives, so that none is left over for the next
        // test.
        view.reset();
        window.reset();
        orvtest::pump_pending();
    }

    // The view in a window (not shown: the dialogs are what the user sees).
    DuplicatesView &make_view() {
        // create() hands over a plain pointer, which the fixture owns. The window only displays
        // the view and does not delete it, since the view is not a managed widget.
        window = std::make_unique<Gtk::Window>();
        view.reset(DuplicatesView::create(host));
        window->add(*view);
        return *view;
    }

    // Reads one text column from the top row down, so a comparison also checks the row order. The
    // column must hold strings. Markup comes back as stored, tags and entities included.
    static std::vector<std::string> column_texts(const Glib::RefPtr<Gtk::ListStore> &store, int column) {
        std::vector<std::string> texts;
        for (const Gtk::TreeRow &row : store->children()) {
            Glib::ustring text;
            row.get_value(column, text);
            texts.push_back(text);
        }
        return texts;
    }
    // One mark per photo row, in row order: a freshly shown group of three gives {true, false,
    // false}.
    std::vector<bool> keep_marks() const {
        std::vector<bool> marks;
        for (const Gtk::TreeRow &row : view->get_photo_store()->children()) {
            bool keep = false;
            row.get_value(DuplicatesView::PHOTO_KEEP, keep);
            marks.push_back(keep);
        }
        return marks;
    }
    // Whether every row of the store holds the host's thumbnail rather than the
    // transparent placeholder.
    static bool all_thumbnails_loaded(const Glib::RefPtr<Gtk::ListStore> &store, int column) {
        // Transparency tells the two apart: the placeholder has an alpha channel, the host's
        // picture must have none. An empty store gives true, so the callers use it on lists known
        // to have rows.
        for (const Gtk::TreeRow &row : store->children()) {
            Glib::RefPtr<Gdk::Pixbuf> pixbuf;
            row.get_value(column, pixbuf);
            if (!pixbuf || pixbuf->get_has_alpha())
                return false;
        }
        return true;
    }
    // Clicks the Keep toggle of that photo row through its renderer.
    void toggle_keep(const std::string &path) {
        // The model column's number serves as the index of the view column here, so the Keep
        // column has to stand at that same place in the photo view. Its first renderer must be the
        // toggle.
        auto *toggle = dynamic_cast<Gtk::CellRendererToggle *>(
            view->get_photo_view().get_column(DuplicatesView::PHOTO_KEEP)->get_first_cell_renderer());
        ASSERT_TRUE(toggle);
        // The path is the row's position as text, "0" being the first row. It is passed on
        // unchecked, so a test can also name a row that does not exist.
        g_signal_emit_by_name(toggle->gobj(), "toggled", path.c_str());
    }
    void select_group(int index) {
        // Picks by row position from 0. The photo list and title follow before this returns.
        // Selecting the row that is already selected changes nothing, so a test that needs a
        // rebuild has to pick another row first.
        view->get_group_view().get_selection()->select(Gtk::TreeModel::Path(std::to_string(index)));
    }
    // Gives the label with its markup, as in "<b>1 identical copy</b>"; get_text() on the same
    // label would give the words alone.
    std::string shown_title() const { return view->get_detail_title_label().get_label(); }

    // Members are destroyed in reverse order, so even without TearDown the view would go first,
    // then the window, and the host last.
    std::shared_ptr<moduletest::ViewsHostDouble> host;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<DuplicatesView> view;
};

} // namespace

// The two lists load their thumbnails separately, in steps run from the main loop. What is checked
// is that filling the photo list again never cuts short the loading for the group list.
TEST_F(DuplicatesViewTest, EveryGroupRowGetsItsThumbnailAfterARefreshAndAfterPickingAGroup) {
    // Group g holds the ids 10 * (g + 1) and the next one: 10 and 11 for the first row, 50 and 51
    // for the row at index 4.
    for (int g = 0; g < 6; g++)
        host->groups.push_back(group_of("exact", 10 * (g + 1), 2));
    make_view();
    // The main loop has not run since the view was made, so the placeholders must still be there.
    // This also proves that the later wait has something to wait for.
    EXPECT_FALSE(all_thumbnails_loaded(view->get_group_store(), DuplicatesView::GROUP_THUMBNAIL));
    // Showing the first group after the refresh stops only the photo list's loader.
    EXPECT_TRUE(orvtest::pump_until([&] {
        return all_thumbnails_loaded(view->get_group_store(), DuplicatesView::GROUP_THUMBNAIL) &&
               all_thumbnails_loaded(view->get_photo_store(), DuplicatesView::PHOTO_THUMBNAIL);
    }));
    for (const Gtk::TreeRow &row : view->get_group_store()->children()) {
        Glib::RefPtr<Gdk::Pixbuf> pixbuf;
        row.get_value(DuplicatesView::GROUP_THUMBNAIL, pixbuf);
        // The group list asks for 48 pixels and the photo list for 72, so a width shows which list
        // a picture was fetched for.
        EXPECT_EQ(pixbuf->get_width(), 48);
    }

    // Again, with another group picked before the group list's first step ran.
    click(view->get_refresh_button());
    // The first request came from making the view, the second from this click.
    EXPECT_EQ(host->group_requests, 2);
    // No pumping happens between the refresh and this pick, so the group list's loader is still
    // waiting for its first step when the photo list is replaced.
    select_group(4);
    EXPECT_EQ(shown_title(), "<b>2 identical copies</b>");
    EXPECT_TRUE(orvtest::pump_until([&] {
        return all_thumbnails_loaded(view->get_group_store(), DuplicatesView::GROUP_THUMBNAIL) &&
               all_thumbnails_loaded(view->get_photo_store(), DuplicatesView::PHOTO_THUMBNAIL);
    }));
    // The photo list shows group 5's copies at 72 pixels.
    for (int64_t id : {50, 51})
        EXPECT_NE(std::find(host->fetched.begin(), host->fetched.end(), std::make_pair(id, 72)), host->fetched.end())
            << id;
    // Only the picked group's copies are listed; the rows of the first group, shown by the
    // refresh, have been replaced.
    EXPECT_EQ(column_texts(view->get_photo_store(), DuplicatesView::PHOTO_PATH),
              (std::vector<std::string>{"/photos/50.jpg", "/photos/51.jpg"}));
}

// Goes from no groups to one and back to none on the same view, so that each refresh must also
// undo what the state before it had set.
TEST_F(DuplicatesViewTest, AnEmptyLibraryAndASingleGroup) {
    make_view();
    EXPECT_EQ(std::string(view->get_group_count_label().get_text()), "0 groups");
    EXPECT_EQ(shown_title(), "<b>No duplicates found</b>");
    // The same label read both ways: the tags above are markup that the label interprets, not
    // letters the user would see.
    EXPECT_EQ(std::string(view->get_detail_title_label().get_text()), "No duplicates found");
    EXPECT_EQ(std::string(view->get_detail_summary_label().get_text()),
              "Identical files are matched by content hash, not by filename.");
    EXPECT_EQ(view->get_photo_store()->children().size(), 0u);
    EXPECT_FALSE(view->get_trash_button().is_sensitive());
    // The catalogue hint is never shown.
    EXPECT_EQ(std::string(view->get_detail_summary_label().get_text()).find("Keep at least one copy"),
              std::string::npos);

    host->groups = {group_of("exact", 1, 2)};
    click(view->get_refresh_button());
    EXPECT_EQ(std::string(view->get_group_count_label().get_text()), "1 group");
    // The test selected nothing itself, so the refresh must have picked the first row. The
    // assertion is fatal because the iterator is used in the next line.
    Gtk::TreeModel::iterator selected = view->get_group_view().get_selection()->get_selected();
    ASSERT_TRUE(selected);
    EXPECT_EQ(view->get_group_store()->get_path(selected).to_string(), "0");
    EXPECT_EQ(shown_title(), "<b>2 identical copies</b>");
    EXPECT_EQ(view->get_photo_store()->children().size(), 2u);
    EXPECT_TRUE(view->get_trash_button().is_sensitive());

    // Back to none: the state of an empty library again.
    host->groups.clear();
    // The rows and the button from the single group must go as well, or the user could trash
    // photos that are no longer listed as duplicates.
    click(view->get_refresh_button());
    EXPECT_EQ(std::string(view->get_group_count_label().get_text()), "0 groups");
    EXPECT_EQ(view->get_photo_store()->children().size(), 0u);
    EXPECT_FALSE(view->get_trash_button().is_sensitive());
}

TEST_F(DuplicatesViewTest, TheTextsOfEachKindAndCount) {
    // The count text is expected twice, in the group's row and in the title above the photos, so
    // both have to be worded alike.
    struct Case {
        const char *kind;
        int count;
        const char *count_text;
        const char *explanation;
    };
    // The kind decides between "identical" and "matching" and picks the explanation; the count
    // decides between "copy" and "copies". A group of one is included only for the singular.
    const std::vector<Case> cases = {
        {"exact", 3, "3 identical copies", "These files have identical content hashes."},
        {"exact", 1, "1 identical copy", "These files have identical content hashes."},
        {"preview", 3, "3 matching copies",
         "These photos share the same embedded image preview; file bytes or metadata differ."},
        {"preview", 1, "1 matching copy",
         "These photos share the same embedded image preview; file bytes or metadata differ."},
    };
    make_view();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.count));
        // The second group stays the same in each case, which keeps the number of groups at 2. The
        // group under test comes first, so the refresh shows it without a pick.
        host->groups = {group_of(c.kind, 1, c.count), group_of("exact", 100, 2)};
        click(view->get_refresh_button());
        EXPECT_EQ(std::string(view->get_group_count_label().get_text()), "2 groups");
        // The small second line is the file name of the group's first photo: /photos/1.jpg gives
        // "1.jpg", while the whole path is kept in a column of its own.
        EXPECT_EQ(column_texts(view->get_group_store(), DuplicatesView::GROUP_TEXT)[0],
                  std::string("<b>") + c.count_text + "</b>\n<span size=\"small\">1.jpg</span>");
        EXPECT_EQ(column_texts(view->get_group_store(), DuplicatesView::GROUP_PATH)[0], "/photos/1.jpg");
        EXPECT_EQ(shown_title(), std::string("<b>") + c.count_text + "</b>");
        // GLib's size texts keep number and unit together with a no-break space.
        const std::string total = c.count == 3 ? "3.0\u00a0kB" : "1.0\u00a0kB";
        // Sizes add up over the copies and use decimal units: three photos of 1000 bytes make
        // 3000, shown as 3.0 kB. The total belongs to the whole group, kept copies included.
        EXPECT_EQ(std::string(view->get_detail_summary_label().get_text()),
                  std::string(c.explanation) + "  \u00b7  Total size: " + total);
    }
}

TEST_F(DuplicatesViewTest, PhotoRowsNamesDatesAndKeepMarks) {
    // Each photo brings its own edge case: a title with markup characters, then two without a
    // title whose dates are 0 and negative.
    host->groups = {VespViewsDuplicateGroup::create(
        "exact", "h",
        {duplicate_photo(1, "Sunset <&> sea", "/photos/a/sunset.jpg", 2048, NOV_15_2023),
         duplicate_photo(2, std::nullopt, "/photos/b/IMG_0002.jpg", 1500000, 0),
         duplicate_photo(3, std::nullopt, "/photos/c/copy.jpg", 10, -5)})};
    make_view();
    // The cells are markup, so a title has to be escaped or "<&>" would break the row. Without a
    // title the file name stands in. Dates of 0 and -5 both read "Unknown date". 2048 bytes round
    // to 2.0 kB, 1500000 give 1.5 MB, and 10 stay plain bytes.
    EXPECT_EQ(column_texts(view->get_photo_store(), DuplicatesView::PHOTO_TEXT),
              (std::vector<std::string>{
                  "<b>Sunset &lt;&amp;&gt; sea</b>\n<span size=\"small\">2.0\u00a0kB  \u00b7  2023-11-15</span>",
                  "<b>IMG_0002.jpg</b>\n<span size=\"small\">1.5\u00a0MB  \u00b7  Unknown date</span>",
                  "<b>copy.jpg</b>\n<span size=\"small\">10 bytes  \u00b7  Unknown date</span>"}));
    EXPECT_EQ(column_texts(view->get_photo_store(), DuplicatesView::PHOTO_PATH),
              (std::vector<std::string>{"/photos/a/sunset.jpg", "/photos/b/IMG_0002.jpg", "/photos/c/copy.jpg"}));
    // By default the first copy is kept and the others are not, so the trash button works without
    // any marking by the user.
    EXPECT_EQ(keep_marks(), (std::vector<bool>{true, false, false}));
    // Placeholders until the thumbnails come: transparent squares of the row's size.
    Glib::RefPtr<Gdk::Pixbuf> placeholder;
    view->get_photo_store()->children()[1].get_value(DuplicatesView::PHOTO_THUMBNAIL, placeholder);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->get_width(), 72);
    EXPECT_EQ(placeholder->get_height(), 72);
    EXPECT_TRUE(placeholder->get_has_alpha());
    // With an alpha channel each pixel takes four bytes, so index 3 is the alpha of the top left
    // pixel, and 0 is fully transparent.
    EXPECT_EQ(placeholder->get_pixels()[3], 0);

    // From {true, false, false} the first toggle gives {true, true, false} and the second {false,
    // true, false}. Marks are independent: keeping one copy does not release another, and the last
    // kept one can be released.
    toggle_keep("1");
    toggle_keep("0");
    toggle_keep("9"); // no such row
    EXPECT_EQ(keep_marks(), (std::vector<bool>{false, true, false}));
}

// One view goes through all the cases in turn, so each case also starts from whatever the previous
// one left behind.
TEST_F(DuplicatesViewTest, TheTrashFlow) {
    // Exactly one of message and question is filled in. With a message no question is asked, and
    // the answer stays an unused 0.
    struct Case {
        const char *name;
        std::vector<std::string> toggles;
        // The message shown instead of the question, or empty.
        std::string message;
        // The question's text and its answer.
        std::string question;
        int answer;
        // The ids expected in the single trash request; empty when the host must not be asked at
        // all.
        std::vector<int64_t> trashed;
    };
    // The cases work on the second group, ids 5, 6 and 7, marked {true, false, false}. Toggling
    // "0" keeps none, "1" and "2" keep all, and "2" alone keeps 5 and 7, so only 6 goes. Closing
    // the dialog counts as cancelling.
    const std::vector<Case> cases = {
        {"none kept", {"0"}, "Keep at least one copy before moving the others to Trash.", "", 0, {}},
        {"all kept", {"1", "2"}, "Every copy is marked Keep. Nothing to move to Trash.", "", 0, {}},
        {"two unkept, cancelled", {}, "", "Move 2 unkept copies to the Orvantello trash?", GTK_RESPONSE_CANCEL, {}},
        {"two unkept, closed", {}, "", "Move 2 unkept copies to the Orvantello trash?", GTK_RESPONSE_DELETE_EVENT, {}},
        {"one unkept", {"2"}, "", "Move 1 unkept copy to the Orvantello trash?", GTK_RESPONSE_OK, {6}},
        {"two unkept", {}, "", "Move 2 unkept copies to the Orvantello trash?", GTK_RESPONSE_OK, {6, 7}},
    };
    // The groups differ in size, so the number of marks at the end tells which of them is shown.
    host->groups = {group_of("exact", 1, 2), group_of("exact", 5, 3)};
    make_view();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->trashed.clear();
        // Picked afresh, so its marks start as shown.
        select_group(0);
        // After a cancelled case this group is still selected, and picking it again would do
        // nothing. Going by way of the first group makes the view build its rows, and with them
        // the marks, anew.
        select_group(1);
        ASSERT_EQ(keep_marks(), (std::vector<bool>{true, false, false}));
        for (const std::string &path : c.toggles)
            toggle_keep(path);
        // Taken after the toggles, to compare with once the dialog is gone.
        const std::vector<bool> marks = keep_marks();
        const int requests = host->group_requests;

        // The answer has to be arranged before the click, because the dialog opens and is answered
        // inside the click's handler. Everything the checks need is copied out while the dialog
        // exists.
        orvtest::SeenDialog seen;
        std::string title, question;
        std::vector<std::string> buttons;
        bool modal = false, transient = false;
        int answered = 0;
        if (!c.message.empty())
            orvtest::answer_next_dialog(GTK_RESPONSE_OK, &seen, &answered);
        else
            orvtest::answer_next_window(GTK_TYPE_DIALOG, c.answer, [&](GtkWidget *dialog) {
                answered++;
                title = gtk_window_get_title(GTK_WINDOW(dialog));
                modal = gtk_window_get_modal(GTK_WINDOW(dialog));
                // The view has to find its own window as the parent, which works although that
                // window is never shown.
                transient = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(window->gobj());
                // The question is expected in a label placed directly in the dialog's box. The
                // list returned belongs to the caller, but the widgets in it do not, so only the
                // list is freed.
                GList *children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox));
                for (GList *child = children; child; child = child->next)
                    if (GTK_IS_LABEL(child->data))
                        question = gtk_label_get_text(GTK_LABEL(child->data));
                g_list_free(children);
                // Reversed so that the labels read Cancel first. Reversing returns a new head, and
                // that is the one to walk through and to free.
                GList *list =
                    g_list_reverse(gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area)));
                for (GList *b = list; b; b = b->next)
                    buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
                g_list_free(list);
            });
        click(view->get_trash_button());
        // Exactly one dialog per click: neither a second one after the answer nor none at all.
        EXPECT_EQ(answered, 1);

        if (!c.message.empty()) {
            EXPECT_EQ(seen.text, c.message);
            EXPECT_EQ(seen.title, "");
        } else {
            EXPECT_EQ(title, "Move Duplicates to Trash");
            EXPECT_EQ(question, c.question);
            // A stock button's label is its stock id, hence "gtk-cancel". The underscore marks the
            // access key of the other button.
            EXPECT_EQ(buttons, (std::vector<std::string>{"gtk-cancel", "_Move to Trash"}));
            EXPECT_TRUE(modal);
            EXPECT_TRUE(transient);
        }
        // With nothing trashed the host gets no request, and the groups are not read again, as a
        // refresh would reset the user's marks.
        if (c.trashed.empty()) {
            EXPECT_TRUE(host->trashed.empty());
            EXPECT_EQ(host->group_requests, requests);
            EXPECT_EQ(keep_marks(), marks) << "the marks stay";
        } else {
            // All unkept copies go in one request, not one request per photo.
            ASSERT_EQ(host->trashed.size(), 1u);
            EXPECT_EQ(host->trashed[0], c.trashed);
            // Refreshed: the first group shown again, its marks fresh.
            EXPECT_EQ(host->group_requests, requests + 1);
            EXPECT_EQ(keep_marks(), (std::vector<bool>{true, false}));
        }
    }
}

TEST_F(DuplicatesViewTest, ActivatingAPhotoRowOpensThatPhoto) {
    // The ids are 1 and 2 in the first group and 20, 21 and 22 in the second, so an opened id
    // shows both the group and the row it came from.
    host->groups = {group_of("exact", 1, 2), group_of("exact", 20, 3)};
    make_view();
    // The signal needs some column to go with the row; which photo opens depends on the row alone.
    Gtk::TreeViewColumn *column = view->get_photo_view().get_column(2);
    view->get_photo_view().row_activated(Gtk::TreeModel::Path("1"), *column);
    select_group(1);
    view->get_photo_view().row_activated(Gtk::TreeModel::Path("2"), *column);
    // The group has rows 0 to 2, so this path lies just past the end and must open nothing.
    view->get_photo_view().row_activated(Gtk::TreeModel::Path("3"), *column);
    // Activating in the group list only selects.
    view->get_group_view().row_activated(Gtk::TreeModel::Path("0"), *view->get_group_view().get_column(1));
    // Row 1 of the first group is photo 2, and row 2 of the second is photo 22. The path past the
    // end and the group list added nothing.
    EXPECT_EQ(host->opened, (std::vector<int64_t>{2, 22}));

    // Without a shown group nothing opens.
    view->get_group_view().get_selection()->unselect_all();
    // Clearing the selection also takes away the group that the trash button would act on.
    EXPECT_FALSE(view->get_trash_button().is_sensitive());
    view->get_photo_view().row_activated(Gtk::TreeModel::Path("0"), *column);
    EXPECT_EQ(host->opened.size(), 2u);
}

TEST_F(DuplicatesViewTest, AViewDestroyedWithThumbnailStepsPendingEndsCleanly) {
    for (int g = 0; g < 6; g++)
        host->groups.push_back(group_of("exact", 10 * (g + 1), 3));
    make_view();
    // The window goes first here, with the view still inside it, the other way round from
    // TearDown. The main loop has not run since the view was made, so neither list has fetched
    // anything yet.
    window.reset();
    view.reset();
    // Gives any step left in the main loop the time to run. One that outlived the view would show
    // up as a fetch or as a second owner of the host.
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(host->fetched.empty()) << "no thumbnails fetched for a view that is gone";
    EXPECT_EQ(host.use_count(), 1) << "the loaders let the host go";
}

TEST(FindDuplicatesDescriptor, ConstantsAndTheView) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    orvdup::FindDuplicatesDescriptor descriptor;
    EXPECT_EQ(descriptor.get_id(), "org.mivo.orvantello.find-duplicates.view");
    EXPECT_EQ(descriptor.get_pluggable_name(), "Find Duplicates");
    EXPECT_EQ(descriptor.get_view_name(), "Find Duplicates");
    // Each entry is lowest, highest and answer. The descriptor speaks version 3 and gives it when
    // the range contains it, as 0..3 does; 0..0 ends too early and 4..9 starts too late, so both
    // get -1.
    const std::vector<std::tuple<int, int, int>> negotiation = {{0, 0, -1}, {0, 3, 3}, {3, 3, 3}, {4, 9, -1}};
    for (const auto &[lowest, highest, answer] : negotiation)
        EXPECT_EQ(descriptor.get_pluggable_interface(lowest, highest), answer) << lowest << ".." << highest;
    std::optional<std::string> icon = descriptor.get_view_icon_name();
    ASSERT_TRUE(icon);
    EXPECT_EQ(*icon, "edit-find");
    icon->assign("changed");
    EXPECT_EQ(descriptor.get_view_icon_name().value_or(""), "edit-find") << "a fresh string per call";
    EXPECT_EQ(descriptor.get_required_capabilities(), VespMediaAnalysisCapabilities::NONE);
    EXPECT_EQ(descriptor.get_search_capabilities(), VespViewsSearchCapabilities::NONE);

    // An unset text turns into an empty one in the comparisons below, so a missing field fails its
    // check instead of being read while empty.
    VespPluggableInfo info;
    descriptor.get_info(info);
    EXPECT_EQ(info.version.value_or(""), "0.1.0");
    EXPECT_EQ(info.description.value_or(""),
              "Find photos with matching file or preview hashes and move extra copies to Trash.");
    EXPECT_EQ(info.license.value_or(""), "LGPL-2.1-or-later");
    EXPECT_FALSE(info.wrap_license);
    EXPECT_EQ(info.website_name.value_or(""), "Orvantello");
    // These fields are expected to stay unset, which is not the same as set to an empty text.
    EXPECT_FALSE(info.website_url);
    EXPECT_FALSE(info.translators);
    EXPECT_TRUE(info.icons.empty());

    // Capturing starts before the call without a host, so that the critical message is collected.
    // The call itself returns null and makes no view.
    orvtest::LogCapture log;
    EXPECT_EQ(descriptor.create_view_widget(nullptr), nullptr);
    EXPECT_TRUE(log.contains("host != NULL", G_LOG_LEVEL_CRITICAL));
    auto host = std::make_shared<moduletest::ViewsHostDouble>();
    host->groups = {group_of("preview", 1, 2)};
    // The caller owns the widget returned. It is declared after the host and therefore destroyed
    // before it.
    std::unique_ptr<Gtk::Widget> widget(descriptor.create_view_widget(host));
    auto *view = dynamic_cast<DuplicatesView *>(widget.get());
    ASSERT_TRUE(view);
    // The descriptor shows the widget itself; nothing in the test does so.
    EXPECT_TRUE(view->get_visible());
    EXPECT_EQ(host->group_requests, 1);
    EXPECT_EQ(std::string(view->get_detail_title_label().get_label()), "<b>2 matching copies</b>");
}

// Loads the built module and goes through its entry point, where the test above makes the
// descriptor directly.
TEST(FindDuplicatesModule, EntryPointAndPluggable) {
    const moduletest::OpenedModule opened = moduletest::open_module("orvantello-find-duplicates");
    ASSERT_TRUE(opened.entry);
    // Starts at a value that no answer uses, so that the -1 below must have been written by the
    // entry point.
    int version = 99;
    // The module's own interface version is 0, outside 1..5, so there is no module and the version
    // reads -1. The range 0..0 holds just that one and succeeds.
    EXPECT_FALSE(moduletest::call_entry(opened, 1, 5, version));
    EXPECT_EQ(version, -1);
    // Declared after the opened library, so the module object is destroyed while its code is still
    // there.
    std::unique_ptr<VespModule> module = moduletest::call_entry(opened, 0, 0, version);
    ASSERT_TRUE(module);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(module->get_id(), "org.mivo.orvantello.find-duplicates");
    EXPECT_EQ(module->get_module_name(), "Find Duplicates");
    EXPECT_EQ(module->get_version(), "0.1.0");
    const auto pluggables = module->get_pluggables();
    ASSERT_EQ(pluggables.size(), 1u);
    // Shared pointers compare by address, so this requires the very same objects on a second call,
    // not equal new ones.
    EXPECT_EQ(module->get_pluggables(), pluggables);
    // The module hands out its pluggables by a general type; the cast checks that this one really
    // is a view descriptor.
    auto view = std::dynamic_pointer_cast<VespViewsDescriptor>(pluggables[0]);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->get_id(), "org.mivo.orvantello.find-duplicates.view");
    EXPECT_EQ(view->get_pluggable_interface(0, 3), 3);
    EXPECT_EQ(view->get_view_icon_name().value_or(""), "edit-find");
}
