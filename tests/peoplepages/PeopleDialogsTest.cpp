// The people dialogs: the round face images, the suggestion review with its
// commands, the name, merge and key-photo dialogs and the two questions.
#include <gtest/gtest.h>

#include "PeoplePagesTestSupport.h"
#include "db/FaceConstraintTable.h"
#include "people/PeopleDialogs.h"

using namespace peoplepagestest;

namespace {

// Fills the catalogue first, then opens the people window and sets up the answers before a
// blocking run() or execute(), because the test itself gets no control back until the dialog
// closes. Results are read back from the face and constraint tables, and undo_all() tells how many
// commands a dialog issued. The image and name helpers at the top need neither window nor
// catalogue and are tested with plain tables of cases.
Glib::RefPtr<Gdk::Pixbuf> square(int width, int height, bool alpha, guint32 rgba = 0x11223380) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, alpha, 8, width, height);
    pixbuf->fill(rgba);
    return pixbuf;
}

// Packs one pixel as 0xRRGGBBAA, the layout Pixbuf::fill() takes, so results compare directly with
// the fill colour. The offset uses the row stride because rows may be padded. p[3] is read as
// alpha, so the image must have four channels.
guint32 rgba_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
    const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    return (guint32(p[0]) << 24) | (guint32(p[1]) << 16) | (guint32(p[2]) << 8) | p[3];
}

TEST(PeopleCircleTest, CutsTheInscribedCircle) {
    struct Case {
        const char *what;
        int width, height;
        bool alpha;
        bool result;
        guint32 corner, centre;
    };
    // The corner values follow from the distance of the corner pixel's centre to the middle of the
    // image. At side 3 it is 1 * sqrt(2) = 1.41, within the radius 1.5; at side 4 it is 1.5 *
    // sqrt(2) = 2.12, beyond the radius 2, so the pixel becomes fully transparent. The RGB row
    // expects alpha ff because its source has no alpha channel to hold the 80.
    const Case cases[] = {
        {"1 x 1 is copied", 1, 1, true, true, 0x11223380, 0x11223380},
        {"side 2 keeps its corners", 2, 2, true, true, 0x11223380, 0x11223380},
        {"side 3 keeps its corners", 3, 3, true, true, 0x11223380, 0x11223380},
        {"side 4 loses its corners", 4, 4, true, true, 0, 0x11223380},
        {"side 9 loses its corners", 9, 9, true, true, 0, 0x11223380},
        {"RGB gives opaque pixels", 9, 9, false, true, 0, 0x112233ff},
        {"not square", 4, 3, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        Glib::RefPtr<Gdk::Pixbuf> round = PeopleUi::circle_pixbuf(square(c.width, c.height, c.alpha));
        // The row that is not square expects an empty result, so its corner and centre columns are
        // not looked at.
        ASSERT_EQ(static_cast<bool>(round), c.result) << c.what;
        if (!round)
            continue;
        EXPECT_TRUE(round->get_has_alpha()) << c.what;
        EXPECT_EQ(round->get_width(), c.width) << c.what;
        EXPECT_EQ(rgba_at(round, 0, 0), c.corner) << c.what;
        EXPECT_EQ(rgba_at(round, c.width - 1, c.width - 1), c.corner) << c.what;
        // For an even side there is no middle pixel: side 4 reads (2, 2), one of the four around
        // the centre.
        EXPECT_EQ(rgba_at(round, c.width / 2, c.width / 2), c.centre) << c.what;
    }
    EXPECT_FALSE(PeopleUi::circle_pixbuf({})) << "no image";
}

TEST(PeopleNameTest, StripsWhiteSpace) {
    // Blank input and no input both come back as no name, so callers have one case to handle;
    // white space inside a name stays.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {{"  Ann  ", "Ann"},
                                                                                       {"\tAnn Lee\n", "Ann Lee"},
                                                                                       {"   ", std::nullopt},
                                                                                       {"", std::nullopt},
                                                                                       {std::nullopt, std::nullopt}};
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(PeopleUi::strip_name(typed), expected) << typed.value_or("(none)");
}

class PeopleDialogsTest : public PeoplePagesTest {};

TEST_F(PeopleDialogsTest, ReviewAnsweredYesSkipNo) {
    const int64_t ann = person_with_faces("Ann", 2);
    std::vector<int64_t> suggested;
    for (int i = 0; i < 3; i++)
        suggested.push_back(detect(face_photo({{0.4, 0.4, 0.1, 0.2}}), {{0.4, 0.4, 0.1, 0.2}}).at(0));
    FaceDetectionTable *detections = FaceDetectionTable::get_instance();
    // Best score first: the order of the walk.
    for (size_t i = 0; i < suggested.size(); i++)
        detections->set_suggestion(suggested[i], ann, 0.9 - 0.1 * static_cast<double>(i));
    // Taken before the review: once Yes has given suggested[0] to Ann, the same query would return
    // that face too, and No is checked against the two original faces only.
    const std::vector<int64_t> own = FaceDetectionTable::get_instance()->get_face_ids_for_person(ann);
    with_people_window([&](LibraryWindow &) {
        // GTK_RESPONSE_APPLY is the dialog's Skip. The answers are used up in the order of the
        // walk, one for each face.
        answer_sequence("Review Suggestions", {GTK_RESPONSE_YES, GTK_RESPONSE_APPLY, GTK_RESPONSE_NO});
        PeopleSuggestionReviewDialog(ann).run();
        EXPECT_EQ(detections->get(suggested[0])->person_id, ann) << "Yes confirms";
        EXPECT_EQ(detections->get(suggested[0])->state, FaceState::CONFIRMED);
        EXPECT_EQ(detections->get(suggested[1])->suggested_person_id, ann) << "Skip keeps the suggestion";
        EXPECT_EQ(detections->get(suggested[1])->person_id, -1);
        EXPECT_EQ(detections->get(suggested[2])->suggested_person_id, -1) << "No drops the suggestion";
        EXPECT_EQ(detections->get(suggested[2])->person_id, -1);
        // Without this an empty list would let the loop below pass with nothing checked.
        ASSERT_EQ(own.size(), 2u);
        for (int64_t face : own)
            EXPECT_TRUE(
                FaceConstraintTable::get_instance()->has(suggested[2], face, FaceConstraintKind::NOT_SAME_PERSON))
                << "No separates the face from the person's face " << face;
        EXPECT_EQ(undo_all(), 2) << "one command for Yes, one for No";
    });
}

TEST_F(PeopleDialogsTest, ClosingTheReviewLeavesTheRest) {
    const int64_t ann = person_with_faces("Ann");
    std::vector<int64_t> suggested;
    for (int i = 0; i < 3; i++) {
        suggested.push_back(detect(face_photo({{0.4, 0.4, 0.1, 0.2}}), {{0.4, 0.4, 0.1, 0.2}}).at(0));
        // Scores of 0.9, 0.8 and 0.7 make the review walk the faces in index order, so
        // suggested[0] is the one that gets Yes.
        FaceDetectionTable::get_instance()->set_suggestion(suggested.back(), ann, 0.9 - 0.1 * i);
    }
    with_people_window([&](LibraryWindow &) {
        answer_sequence("Review Suggestions", {GTK_RESPONSE_YES, GTK_RESPONSE_DELETE_EVENT});
        PeopleSuggestionReviewDialog(ann).run();
        FaceDetectionTable *detections = FaceDetectionTable::get_instance();
        EXPECT_EQ(detections->get(suggested[0])->person_id, ann);
        // Face 1 was on display when the dialog closed and face 2 had not been reached; both must
        // keep their suggestion.
        for (int i : {1, 2}) {
            EXPECT_EQ(detections->get(suggested[i])->person_id, -1) << i;
            EXPECT_EQ(detections->get(suggested[i])->suggested_person_id, ann) << i;
        }
        // Closing issues no command, and the Yes given before it stays a separate undoable step.
        EXPECT_EQ(undo_all(), 1);
    });
}

TEST_F(PeopleDialogsTest, ReviewOfAGonePersonSaysSo) {
    with_people_window([&](LibraryWindow &) {
        librarytest::DialogResponder responder([](const orvtest::SeenDialog &) { return GTK_RESPONSE_OK; });
        PeopleSuggestionReviewDialog(999).run();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_NE(responder.seen()[0].text.find("This person no longer exists."), std::string::npos);
    });
}

TEST_F(PeopleDialogsTest, NameDialogReturnsTheStrippedName) {
    with_people_window([&](LibraryWindow &) {
        const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
            {"  Bob  ", "Bob"}, {"    ", std::nullopt}, {std::nullopt, std::nullopt}};
        // A blank entry and a cancelled dialog give the same empty result, so the caller cannot
        // tell them apart.
        for (const auto &[typed, expected] : cases) {
            answer_text_entry(typed);
            PeoplePersonNameDialog dialog("Ann");
            EXPECT_EQ(dialog.execute(), expected) << typed.value_or("(cancelled)");
        }
    });
}

TEST_F(PeopleDialogsTest, MergeWithTheOnlyPersonShowsTheMessage) {
    const int64_t ann = person_with_faces("Ann");
    with_people_window([&](LibraryWindow &) {
        librarytest::DialogResponder responder([](const orvtest::SeenDialog &) { return GTK_RESPONSE_OK; });
        bool merge_window_seen = false;
        // execute() blocks, so a timer looks for the merge window every 5 ms from inside the main
        // loop that a dialog runs.
        guint timer = g_timeout_add(
            5,
            [](gpointer data) -> gboolean {
                GList *toplevels = gtk_window_list_toplevels();
                // An untitled window has a null title, which must be ruled out before it is made
                // into a std::string.
                for (GList *l = toplevels; l != nullptr; l = l->next)
                    if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && gtk_window_get_title(GTK_WINDOW(l->data)) &&
                        std::string(gtk_window_get_title(GTK_WINDOW(l->data))) == "Merge Person")
                        *static_cast<bool *>(data) = true;
                // The caller owns the list but not the windows in it.
                g_list_free(toplevels);
                return TRUE;
            },
            &merge_window_seen);
        PeopleMergePersonDialog dialog(ann);
        EXPECT_EQ(dialog.execute(), std::nullopt);
        // The timer returns TRUE and so repeats until removed; it holds a pointer to a local
        // variable and must not outlive it.
        g_source_remove(timer);
        EXPECT_FALSE(merge_window_seen);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_NE(responder.seen()[0].text.find("There is no other person to merge with."), std::string::npos);
    });
}

TEST_F(PeopleDialogsTest, MergeOffersTheOthersHiddenOnesToo) {
    const int64_t ann = person_with_faces("Ann");
    const int64_t bob = person_with_faces("bob", 2, true);
    const int64_t unnamed = person_with_faces(std::nullopt);
    const int64_t marked = person_with_faces("A & <B>", 3);
    with_people_window([&](LibraryWindow &) {
        PeopleMergePersonDialog dialog(ann);
        std::vector<int64_t> offered;
        for (const auto &person : dialog.get_people())
            offered.push_back(person->id);
        // Ordered by face count, 3, 2 and 1, which differs from the order of creation.
        EXPECT_EQ(offered, (std::vector<int64_t>{marked, bob, unnamed}));
        std::vector<std::string> entries;
        answer_titled("Merge Person", GTK_RESPONSE_OK, [&](GtkDialog *window) {
            entries = combo_entries(window);
            GList *children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(window)));
            for (GList *l = children; l != nullptr; l = l->next)
                if (GTK_IS_COMBO_BOX(l->data))
                    gtk_combo_box_set_active(GTK_COMBO_BOX(l->data), 1);
            g_list_free(children);
        });
        // Entry 1 is chosen rather than entry 0, so a dialog that ignored the choice and returned
        // the first person would fail.
        EXPECT_EQ(dialog.execute(), bob);
        // Names as typed, hidden persons too, the person itself never.
        EXPECT_EQ(entries, (std::vector<std::string>{"A & <B> (3)", "bob (2)", "Unnamed person (1)"}));
    });
}

TEST_F(PeopleDialogsTest, KeyPhotoEntries) {
    const int64_t ann = person_with_faces("Ann", 2);
    with_people_window([&](LibraryWindow &) {
        PeopleKeyPhotoDialog dialog(ann);
        ASSERT_EQ(dialog.get_faces().size(), 2u);
        // This row is not stored and its photo id has no photo, which leads to the fallback name;
        // 0.5 shows as 50%.
        auto gone = FaceDetectionRow::create();
        gone->photo_id = 987654;
        gone->confidence = 0.5;
        EXPECT_EQ(PeopleKeyPhotoDialog::entry_text(*gone), "Unknown photo  (50%)");
        const std::string first = PeopleKeyPhotoDialog::entry_text(*dialog.get_faces()[0]);
        // Seven characters: two spaces and "(90%)".
        EXPECT_EQ(first.substr(first.size() - 7), "  (90%)");
        EXPECT_EQ(first.rfind("face", 0), 0u) << first << ": the photo's name";
        answer_titled("Set Key Photo", GTK_RESPONSE_OK);
        EXPECT_EQ(dialog.execute(), dialog.get_faces()[0]->id);
        // A person without faces shows nothing and answers none.
        PeopleKeyPhotoDialog none(person(std::string("Nobody")));
        EXPECT_EQ(none.execute(), std::nullopt);
    });
}

TEST_F(PeopleDialogsTest, QuestionsShowNamesAsTyped) {
    with_people_window([&](LibraryWindow &) {
        orvtest::LogCapture log;
        // Answers No to the delete question and Yes to the merges, so both results are covered.
        librarytest::DialogResponder responder([](const orvtest::SeenDialog &dialog) {
            return dialog.text.find("Delete") != std::string::npos ? GTK_RESPONSE_NO : GTK_RESPONSE_YES;
        });
        EXPECT_TRUE(people::confirm_merge(std::string("A & <B>"), std::nullopt));
        // An empty name counts as no name, just like a missing one.
        EXPECT_TRUE(people::confirm_merge(std::nullopt, std::string("")));
        EXPECT_FALSE(people::confirm_delete_person(std::string("A & <B>")));
        ASSERT_EQ(responder.seen().size(), 3u);
        EXPECT_NE(
            responder.seen()[0].text.find(
                "Merge \"A & <B>\" into \"the other person\"?  The photos and face assignments will be combined."),
            std::string::npos)
            << responder.seen()[0].text;
        EXPECT_NE(responder.seen()[1].text.find("Merge \"this person\" into \"the other person\"?"), std::string::npos);
        EXPECT_NE(responder.seen()[2].text.find(
                      "Delete \"A & <B>\"?  Their photos stay in the library and their faces become unassigned."),
                  std::string::npos)
            << responder.seen()[2].text;
        for (const char *button : {"_Cancel", "_Merge"})
            EXPECT_NE(std::find(responder.seen()[0].buttons.begin(), responder.seen()[0].buttons.end(), button),
                      responder.seen()[0].buttons.end())
                << button;
        // A name like "A & <B>" taken as markup would make Pango log a warning.
        EXPECT_FALSE(log.contains("markup"));
    });
}

} // namespace
