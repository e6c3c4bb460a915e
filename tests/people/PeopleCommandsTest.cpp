// The people commands through a real command manager over a real catalogue:
// what each execute and undo writes, that persons keep their ids across undo
// and redo without overwriting another person, and that a failed run rolls back
// and announces nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CommandManager.h"
#include "PeopleTestSupport.h"
#include "people/People.h"
#include "people/PeopleClustering.h"
#include "people/PeopleCommands.h"
#include "support/TestSupport.h"

namespace {

// Gives each test a fresh command manager and a count of change announcements on top of the
// catalogue fixture. Tests set up rows directly through the tables, run commands through the
// manager, then read the tables back. The direct writes are not commands, so undo steps back only
// over what went through the manager.
class PeopleCommandsTest : public peopletest::PeopleCatalogueTest {
protected:
    // The base set-up comes first so that the catalogue is there before a command can run. The
    // slot captures this, which ties the connection to the life of the fixture object.
    void SetUp() override {
        PeopleCatalogueTest::SetUp();
        manager = CommandManager::create(20);
        connection = PeopleNotifier::get_instance()->signal_changed().connect([this] { changes++; });
    }
    // Runs in the reverse order of SetUp. The notifier is shared and outlives the fixture, so a
    // slot left connected would write to a destroyed counter. The manager lets go of its commands
    // before the base takes the catalogue down.
    void TearDown() override {
        connection.disconnect();
        manager.reset();
        PeopleCatalogueTest::TearDown();
    }

    bool has(int64_t a, int64_t b, FaceConstraintKind kind) { return constraints->has(a, b, kind); }
    // Dereferences the row without a check, so the person must exist; tests for a missing person
    // compare get_person with nullptr instead. An unnamed person gives nullopt, which is distinct
    // from an empty name.
    std::optional<std::string> name_of(int64_t person) { return persons->get_person(person)->name; }

    std::shared_ptr<CommandManager> manager;
    sigc::connection connection;
    // Goes up by one per announcement, for an execute as well as an undo. Googletest builds a new
    // fixture object for each test, so the count starts at 0 and tests can compare it with
    // absolute numbers.
    int changes = 0;
};

constexpr auto SAME = FaceConstraintKind::SAME_PERSON;
constexpr auto NOT_SAME = FaceConstraintKind::NOT_SAME_PERSON;

// Bob is merged into Ann: the first id given to create survives and the second person is removed.
// Bob's two faces differ in state, suggestion and links, so an undo that restored one blanket
// value for both would be caught.
TEST_F(PeopleCommandsTest, MergeMovesFacesAndLinksAndUndoesExactly) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t bob = persons->create_person("Bob");
    const int64_t t1 = add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    const int64_t t2 = add({1.0, 0.0}, ann);
    const int64_t s1 = add({1.0, 0.0}, bob, FaceState::CONFIRMED);
    const int64_t s2 = add({1.0, 0.0}, bob, FaceState::REJECTED);
    // The face already belongs to Bob yet also carries a suggestion for Ann. The merge has to
    // clear it to -1 and the undo has to bring it back.
    detections->set_suggestion(s2, ann, 0.4);
    persons->set_hidden(bob, true);
    persons->set_cover(bob, s1);
    // Read before the merge because the row is gone afterwards; the undo must restore the original
    // creation time instead of stamping a new one.
    const auto bob_before = persons->get_person(bob);
    constraints->add(s1, t1, SAME);     // existed before: stays after the undo
    constraints->add(s2, t2, NOT_SAME); // deleted by the merge, back after the undo

    manager->execute(PeopleMergePeopleCommand::create(ann, bob));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(persons->get_person(bob), nullptr);
    EXPECT_EQ(person_of(s1), ann);
    EXPECT_EQ(state_of(s1), FaceState::CONFIRMED);
    EXPECT_EQ(state_of(s2), FaceState::REJECTED);
    EXPECT_EQ(suggestion_of(s2), -1);
    // The merge links each source face with each target face: 2 x 2 = 4 pairs. One of them, s1
    // with t1, was there already, so the merge adds three, and the undo must remove those three
    // and leave the fourth.
    for (int64_t s : {s1, s2})
        for (int64_t t : {t1, t2})
            EXPECT_TRUE(has(s, t, SAME)) << s << " " << t;
    // The pair cannot be both the same person and not the same, so the older opposite link gives
    // way to the new one.
    EXPECT_FALSE(has(s2, t2, NOT_SAME));
    // Ann keeps her name and takes Bob's cover, having none.
    EXPECT_EQ(name_of(ann), "Ann");
    EXPECT_EQ(persons->get_person(ann)->cover_face_id, s1);

    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(changes, 2);
    const auto bob_after = persons->get_person(bob);
    // Fatal on purpose: the lines below dereference the row.
    ASSERT_NE(bob_after, nullptr);
    EXPECT_EQ(bob_after->name, "Bob");
    EXPECT_TRUE(bob_after->hidden);
    EXPECT_EQ(bob_after->cover_face_id, s1);
    EXPECT_EQ(bob_after->created_at, bob_before->created_at);
    EXPECT_EQ(person_of(s1), bob);
    EXPECT_EQ(person_of(s2), bob);
    EXPECT_EQ(state_of(s2), FaceState::REJECTED);
    EXPECT_EQ(suggestion_of(s2), ann);
    EXPECT_TRUE(has(s1, t1, SAME));
    EXPECT_FALSE(has(s1, t2, SAME));
    EXPECT_FALSE(has(s2, t1, SAME));
    EXPECT_FALSE(has(s2, t2, SAME));
    EXPECT_TRUE(has(s2, t2, NOT_SAME));
    // The cover was taken from Bob, so it goes back to -1, meaning no cover, while Bob has his own
    // again.
    EXPECT_EQ(persons->get_person(ann)->cover_face_id, -1);
    EXPECT_EQ(person_of(t2), ann);
}

// Each case merges source into target and undoes it. The target's own name and cover win; the
// source's fill in only where the target has none, and an empty name counts as none.
TEST_F(PeopleCommandsTest, MergeNameAndCoverRules) {
    struct Case {
        std::optional<std::string> target_name;
        // A marker, not an id, since the faces do not exist until the loop runs: 0 stands for the
        // target's own face t, and -1 for no cover.
        int64_t target_cover;
        std::optional<std::string> source_name;
        std::optional<std::string> merged_name;
        // When false, the expected cover is t, so a false row needs target_cover 0. In the last
        // row the source's empty name is not copied: the target stays at nullopt, yet still takes
        // the cover.
        bool takes_cover;
    };
    const Case cases[] = {
        {std::nullopt, -1, "Bob", "Bob", true},
        {"", -1, "Bob", "Bob", true},
        {"Ann", 0, "Bob", "Ann", false},
        {std::nullopt, 0, std::nullopt, std::nullopt, false},
        {std::nullopt, -1, "", std::nullopt, true},
    };
    for (const Case &c : cases) {
        // Clears the face data of the previous case, whose undo has left both persons and their
        // faces in place.
        detections->remove_all_face_data();
        const int64_t target = persons->create_person(c.target_name);
        const int64_t source = persons->create_person(c.source_name);
        const int64_t t = add({1.0, 0.0}, target);
        const int64_t s = add({1.0, 0.0}, source);
        persons->set_cover(target, c.target_cover == 0 ? t : -1);
        persons->set_cover(source, s);
        manager->execute(PeopleMergePeopleCommand::create(target, source));
        EXPECT_EQ(name_of(target), c.merged_name);
        EXPECT_EQ(persons->get_person(target)->cover_face_id, c.takes_cover ? s : t);
        ASSERT_TRUE(manager->undo());
        // Compares with the exact starting value, so a target named "" must return to "" and not
        // to nullopt.
        EXPECT_EQ(name_of(target), c.target_name);
        EXPECT_EQ(persons->get_person(target)->cover_face_id, c.target_cover == 0 ? t : -1);
    }
}

TEST_F(PeopleCommandsTest, MissingSourceOrPersonChangesNothing) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t face = add({1.0, 0.0}, ann);
    // No person has id 77. Both commands still land on the undo stack, which is why the two undos
    // below succeed, and neither direction announces anything.
    manager->execute(PeopleMergePeopleCommand::create(ann, 77));
    manager->execute(PeopleDeletePersonCommand::create(77));
    ASSERT_TRUE(manager->undo());
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(person_of(face), ann);
}

// Naming a person confirms all three faces, even the rejected one. The undo therefore needs the
// state of each face from before: resetting them all to AUTO would lose the confirmed and the
// rejected one.
TEST_F(PeopleCommandsTest, RenameConfirmsAndUndoRestoresEachState) {
    const int64_t unnamed = persons->create_person(std::nullopt);
    const int64_t a = add({1.0, 0.0}, unnamed, FaceState::AUTO);
    const int64_t c = add({1.0, 0.0}, unnamed, FaceState::CONFIRMED);
    const int64_t r = add({1.0, 0.0}, unnamed, FaceState::REJECTED);
    manager->execute(PeopleRenamePersonCommand::create(unnamed, "Cleo"));
    EXPECT_EQ(name_of(unnamed), "Cleo");
    for (int64_t f : {a, c, r})
        EXPECT_EQ(state_of(f), FaceState::CONFIRMED);
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(name_of(unnamed), std::nullopt);
    EXPECT_EQ(state_of(a), FaceState::AUTO);
    EXPECT_EQ(state_of(c), FaceState::CONFIRMED);
    EXPECT_EQ(state_of(r), FaceState::REJECTED);
    EXPECT_EQ(changes, 2);
}

TEST_F(PeopleCommandsTest, ConfirmRejectAndRemoveFace) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t bob = persons->create_person("Bob");
    const int64_t own = add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    const int64_t other = add({1.0, 0.0}, ann);
    // This form of add also sets the suggestion: the face belongs to nobody (-1) and is suggested
    // for Ann.
    const int64_t suggested = add(Face{{1.0, 0.0}, -1, FaceState::AUTO, "face-model", ann});

    manager->execute(PeopleConfirmSuggestionCommand::create(suggested, ann));
    EXPECT_EQ(person_of(suggested), ann);
    EXPECT_EQ(state_of(suggested), FaceState::CONFIRMED);
    EXPECT_EQ(suggestion_of(suggested), -1);
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(person_of(suggested), -1);
    EXPECT_EQ(state_of(suggested), FaceState::AUTO);
    EXPECT_EQ(suggestion_of(suggested), ann);

    // Reject: kept apart from every face of Ann's; a same link to one of them goes.
    constraints->add(suggested, own, SAME);
    manager->execute(PeopleRejectSuggestionCommand::create(suggested, ann));
    EXPECT_EQ(suggestion_of(suggested), -1);
    EXPECT_FALSE(has(suggested, own, SAME));
    EXPECT_TRUE(has(suggested, own, NOT_SAME));
    EXPECT_TRUE(has(suggested, other, NOT_SAME));
    ASSERT_TRUE(manager->undo());
    // The undo works in both directions: the deleted same link returns and the two added not-same
    // links go.
    EXPECT_TRUE(has(suggested, own, SAME));
    EXPECT_FALSE(has(suggested, own, NOT_SAME));
    EXPECT_FALSE(has(suggested, other, NOT_SAME));
    EXPECT_EQ(suggestion_of(suggested), ann);

    // Remove face: the same for the person's other faces.
    manager->execute(PeopleRemoveFaceFromPersonCommand::create(other, ann));
    EXPECT_EQ(person_of(other), -1);
    EXPECT_TRUE(has(other, own, NOT_SAME));
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(person_of(other), ann);
    EXPECT_EQ(state_of(other), FaceState::AUTO);
    EXPECT_FALSE(has(other, own, NOT_SAME));

    // A face that is not the person's: the undo gives back its own row.
    const int64_t bobs = add({1.0, 0.0}, bob, FaceState::REJECTED);
    // The command names Ann, but the face is Bob's. An undo that trusted the id it was given would
    // hand the face to Ann.
    manager->execute(PeopleRemoveFaceFromPersonCommand::create(bobs, ann));
    EXPECT_EQ(person_of(bobs), -1);
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(person_of(bobs), bob);
    EXPECT_EQ(state_of(bobs), FaceState::REJECTED);
}

TEST_F(PeopleCommandsTest, HideDeleteAndCover) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t f1 = add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    const int64_t f2 = add(Face{{1.0, 0.0}, ann, FaceState::AUTO, "face-model", -1});
    detections->set_suggestion(f2, ann, 0.4); // an assigned face's stored suggestion
    detections->set_person(f2, ann, FaceState::AUTO);

    auto hide = PeopleHidePersonCommand::create(ann, true);
    EXPECT_EQ(hide->get_name(), "Hide Person");
    manager->execute(hide);
    EXPECT_TRUE(persons->get_person(ann)->hidden);
    manager->execute(PeopleUnhidePersonCommand::create(ann));
    EXPECT_FALSE(persons->get_person(ann)->hidden);
    // Undo runs backwards: the first takes back the unhide, so Ann is hidden again, and the second
    // takes back the hide.
    ASSERT_TRUE(manager->undo());
    EXPECT_TRUE(persons->get_person(ann)->hidden);
    ASSERT_TRUE(manager->undo());
    EXPECT_FALSE(persons->get_person(ann)->hidden);

    manager->execute(PeopleSetPersonCoverCommand::create(ann, f2));
    EXPECT_EQ(persons->get_person(ann)->cover_face_id, f2);
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(persons->get_person(ann)->cover_face_id, -1);

    const auto before = persons->get_person(ann);
    manager->execute(PeopleDeletePersonCommand::create(ann));
    EXPECT_EQ(persons->get_person(ann), nullptr);
    // Deleting a person keeps the faces but unassigns them and drops a confirmed state to AUTO, so
    // the undo has to restore the state as well as the owner.
    EXPECT_EQ(person_of(f1), -1);
    EXPECT_EQ(state_of(f1), FaceState::AUTO);
    ASSERT_TRUE(manager->undo());
    const auto after = persons->get_person(ann);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->name, "Ann");
    EXPECT_EQ(after->created_at, before->created_at);
    EXPECT_EQ(person_of(f1), ann);
    EXPECT_EQ(state_of(f1), FaceState::CONFIRMED);
    EXPECT_EQ(person_of(f2), ann);
    // Four for hide, unhide and their undos, two for the cover and its undo, two for the delete
    // and its undo: 4 + 2 + 2 = 8.
    EXPECT_EQ(changes, 8);
}

// Name a face, rename its person, undo both and redo both: the redo brings the
// person back under its first id, so the redone rename still finds it.
TEST_F(PeopleCommandsTest, NamingRedoKeepsThePersonsId) {
    const int64_t face = add({1.0, 0.0});
    auto naming = PeopleFaceNamingCommand::create(face, "Dora");
    manager->execute(naming);
    const int64_t dora = naming->get_person_id();
    ASSERT_GE(dora, 0);
    EXPECT_EQ(person_of(face), dora);
    EXPECT_EQ(state_of(face), FaceState::CONFIRMED);
    manager->execute(PeopleRenamePersonCommand::create(dora, "Dorothea"));
    ASSERT_TRUE(manager->undo());
    ASSERT_TRUE(manager->undo());
    // Undoing the naming removes the person it created, so the id is free until the redo claims it
    // again.
    EXPECT_EQ(persons->get_person(dora), nullptr);
    EXPECT_EQ(person_of(face), -1);
    ASSERT_TRUE(manager->redo());
    ASSERT_TRUE(manager->redo());
    EXPECT_EQ(naming->get_person_id(), dora);
    EXPECT_EQ(person_of(face), dora);
    EXPECT_EQ(name_of(dora), "Dorothea");
    // The redo restores the one person instead of creating a second beside it.
    EXPECT_EQ(person_count(), 1);
}

// Ids are reused: a restore under a remembered id that another person took
// fails like a failed step and leaves that person whole.
TEST_F(PeopleCommandsTest, RestoreOverATakenIdFails) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t face = add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    manager->execute(PeopleDeletePersonCommand::create(ann));
    const int64_t eve = persons->create_person("Eve");
    // The test depends on this reuse: without it the undo would find the id free and succeed.
    ASSERT_EQ(eve, ann);
    const int64_t eves = add({1.0, 0.0}, eve);
    const int before = changes;
    orvtest::LogCapture log;
    // The undo returns true even though the restore fails; the failure shows in the log and in the
    // unchanged count.
    ASSERT_TRUE(manager->undo());
    EXPECT_TRUE(log.contains("PeopleCommands:", G_LOG_LEVEL_WARNING));
    EXPECT_TRUE(log.contains("Unable to undo person deletion: ", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_EQ(changes, before);
    EXPECT_EQ(name_of(eve), "Eve");
    // Eve now has Ann's old id, so writing the face's old owner back without the person check
    // would have given Ann's face to Eve.
    EXPECT_EQ(person_of(face), -1);
    EXPECT_EQ(person_of(eves), eve);
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
}

// The apply pruned the person that a remove-face emptied: its undo fails and
// the face stays unassigned for the next clustering.
TEST_F(PeopleCommandsTest, RemoveFaceUndoAfterAPruneFails) {
    const int64_t unnamed = persons->create_person(std::nullopt);
    const int64_t face = add({1.0, 0.0}, unnamed);
    const int64_t ann = persons->create_person("Ann");
    // An unassigned face gives the hand-made plan below something to assign to Ann, so the apply
    // has work to do.
    const int64_t waiting = add({1.0, 0.0});
    manager->execute(PeopleRemoveFaceFromPersonCommand::create(face, unnamed));
    PeopleClusteringPlan plan;
    plan.assignments.emplace_back(ann).face_ids = {waiting};
    PeopleClustering::apply(plan);
    // Checks that the apply really pruned the emptied person; otherwise the undo would have an
    // owner to return the face to.
    ASSERT_EQ(persons->get_person(unnamed), nullptr);
    orvtest::LogCapture log;
    const int before = changes;
    ASSERT_TRUE(manager->undo());
    EXPECT_TRUE(log.contains("Unable to undo removing face from person: ", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_EQ(changes, before);
    EXPECT_EQ(person_of(face), -1);
}

TEST_F(PeopleCommandsTest, FailedStepRollsBackAndAnnouncesNothing) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t face = add({1.0, 0.0}, ann);
    // The first step (the name) succeeds; the second (the states) is refused.
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF state ON FaceDetectionTable BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    orvtest::LogCapture log;
    manager->execute(PeopleRenamePersonCommand::create(ann, "Anna"));
    EXPECT_TRUE(log.contains("Unable to rename person: ", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_EQ(changes, 0);
    // The name had already been written when the second step was refused, so the old name shows
    // that the whole run was rolled back, not just the failing step.
    EXPECT_EQ(name_of(ann), "Ann");
    EXPECT_EQ(state_of(face), FaceState::AUTO);
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    // The command stays on the stack; its undo runs normally.
    exec("DROP TRIGGER refuse");
    ASSERT_TRUE(manager->undo());
    // The count goes from 0 to 1: the failed execute announced nothing, the undo does.
    EXPECT_EQ(changes, 1);
}

// The commands are created but not executed, so the ids 1 and 2 need no rows. Hiding with false
// must read the same as the separate unhide command.
TEST_F(PeopleCommandsTest, NamesAndExplanations) {
    struct Case {
        std::shared_ptr<Command> command;
        const char *name;
        const char *explanation;
    };
    const Case cases[] = {
        {PeopleRenamePersonCommand::create(1, "x"), "Rename Person", "Rename a person and confirm their faces"},
        {PeopleMergePeopleCommand::create(1, 2), "Merge People", "Merge two people"},
        {PeopleRemoveFaceFromPersonCommand::create(1, 1), "Remove Face From Person", "Mark a face as not this person"},
        {PeopleConfirmSuggestionCommand::create(1, 1), "Confirm Person",
         "Confirm that this face belongs to the person"},
        {PeopleRejectSuggestionCommand::create(1, 1), "Reject Person Suggestion",
         "Mark that this face is not this person"},
        {PeopleFaceNamingCommand::create(1, "x"), "Name Face", "Create a person for this face"},
        {PeopleHidePersonCommand::create(1, true), "Hide Person", "Hide a person"},
        {PeopleHidePersonCommand::create(1, false), "Unhide Person", "Show a hidden person"},
        {PeopleUnhidePersonCommand::create(1), "Unhide Person", "Show a hidden person"},
        {PeopleDeletePersonCommand::create(1), "Delete Person", "Delete a person and unassign their faces"},
        {PeopleSetPersonCoverCommand::create(1, 1), "Set Person Cover", "Choose a person's cover face"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.command->get_name(), c.name);
        EXPECT_EQ(c.command->get_explanation(), c.explanation);
    }
}

} // namespace
