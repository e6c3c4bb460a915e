/*
 * Undoable edits of persons and their faces, written to the catalogue through the person, face
 * detection and constraint tables. A command's constructor reads the rows it is about to change,
 * execute writes the change, and undo writes the remembered values back, so a command has to be
 * made before its change happens. Both directions hand their steps to run, which wraps them in a
 * transaction and emits the changed signal after a commit. Commands that alter links between faces
 * also record, during execute, which links they changed, and their undo works from those lists.
 * Database errors thrown by the steps end in a log line and a rollback instead of reaching the
 * caller.
 */
#include "people/PeopleCommands.h"

#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "people/People.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "PeopleCommands";

namespace {

FaceDetectionTable *detections() {
    return FaceDetectionTable::get_instance();
}
PersonTable *persons() {
    return PersonTable::get_instance();
}
FaceConstraintTable *constraints() {
    return FaceConstraintTable::get_instance();
}

// set_person that refuses a person whose row is gone (for a face that exists): a
// face pointing at no one would drop out of every view; it stays as it is for
// the next clustering instead.
void set_person_checked(int64_t face_id, int64_t person_id, FaceState state) {
    // A negative person_id means no person and skips the lookup. For a face that has no row the
    // check does not throw, and the call goes on to set_person. Thrown inside run, the error rolls
    // back the whole command, not just this face.
    if (person_id >= 0 && !persons()->get_person(person_id) && detections()->get(face_id))
        throw DatabaseError(DatabaseError::ERROR,
                            printf_text("person %lld no longer exists", static_cast<long long>(person_id)));
    detections()->set_person(face_id, person_id, state);
}

} // namespace

// ---- PeoplePeopleCommand ----

bool PeoplePeopleCommand::begin() {
    DatabaseTable::begin_transaction();
    return true;
}

// Ends the transaction that begin opened. A commit that throws is followed by a rollback, so that
// the connection is not left inside a half-finished transaction, and a failure of that rollback is
// logged without being thrown on.
void PeoplePeopleCommand::finish(bool success) {
    try {
        if (success)
            DatabaseTable::commit_transaction();
        else
            DatabaseTable::rollback_transaction();
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to complete people command: %s", err.what().c_str());
        try {
            DatabaseTable::rollback_transaction();
        } catch (const DatabaseError &again) {
            LOG_WARNING("Unable to roll back people command: %s", again.what().c_str());
        }
        // Leaving here skips the signal: listeners hear of a change only after it has been
        // committed.
        return;
    }
    if (success)
        PeopleNotifier::get_instance()->signal_changed().emit();
}

// The steps must report failure by throwing DatabaseError, because that is the one type caught
// here and turned into a rollback. The text in what becomes the start of the log line.
void PeoplePeopleCommand::run(const char *what, const std::function<void()> &steps) {
    begin();
    try {
        steps();
    } catch (const DatabaseError &err) {
        LOG_WARNING("%s: %s", what, err.what().c_str());
        finish(false);
        return;
    }
    finish(true);
}

void PeoplePeopleCommand::set_person(int64_t face_id, int64_t person_id, FaceState state) {
    set_person_checked(face_id, person_id, state);
}

// Brings a deleted person back under its old id with its name, visibility, cover and creation
// time. Callers do this before they hand faces back, since set_person_checked refuses a person
// without a row. A taken id throws, and so the whole undo or redo is rolled back.
void PeoplePeopleCommand::restore_person(const PersonRow &row) {
    // Ids are reused: another person may hold the id by now.
    if (persons()->get_person(row.id))
        throw DatabaseError(DatabaseError::ERROR,
                            printf_text("person id %lld is taken", static_cast<long long>(row.id)));
    persons()->restore_person(row.id, row.name, row.hidden, row.cover_face_id, row.created_at);
}

// Turns same-person links between the face and the others into not-same-person links and notes
// what really changed, so that rejoin leaves other links alone. Example: face 7 against 3 and 5,
// with a same-person link to 3 only and both adds returning true, gives removed_same {7,3} and
// added_not_same {7,3}, {7,5}.
void PeoplePeopleCommand::separate(int64_t face_id, const std::vector<int64_t> &others,
                                   std::vector<PeopleFacePair> &removed_same,
                                   std::vector<PeopleFacePair> &added_not_same) {
    for (int64_t other : others) {
        if (constraints()->has(face_id, other, FaceConstraintKind::SAME_PERSON)) {
            constraints()->remove(face_id, other, FaceConstraintKind::SAME_PERSON);
            removed_same.push_back({face_id, other});
        }
        if (constraints()->add(face_id, other, FaceConstraintKind::NOT_SAME_PERSON))
            added_not_same.push_back({face_id, other});
    }
}

// The reverse of separate: the not-same-person links go first, so that a pair does not hold both
// kinds when its same-person link comes back.
void PeoplePeopleCommand::rejoin(const std::vector<PeopleFacePair> &removed_same,
                                 const std::vector<PeopleFacePair> &added_not_same) {
    for (const auto &pair : added_not_same)
        constraints()->remove(pair.face_a, pair.face_b, FaceConstraintKind::NOT_SAME_PERSON);
    for (const auto &pair : removed_same)
        constraints()->add(pair.face_a, pair.face_b, FaceConstraintKind::SAME_PERSON);
}

// ---- PeopleFaceMemory ----

PeopleFaceMemory PeopleFaceMemory::of(const FaceDetectionRow &row) {
    PeopleFaceMemory memory;
    memory.face_id = row.id;
    memory.person_id = row.person_id;
    memory.state = row.state;
    memory.suggested_person_id = row.suggested_person_id;
    memory.suggestion_score = row.suggestion_score;
    return memory;
}

// The person is a parameter because undoing a merge or a deletion names the person it has just
// restored. The suggestion is written after the person, and only if one was remembered; a negative
// id stands for none.
void PeopleFaceMemory::restore(int64_t person) const {
    set_person_checked(face_id, person, state);
    if (suggested_person_id >= 0)
        detections()->set_suggestion(face_id, suggested_person_id, suggestion_score);
}

namespace {

// What a confirm, reject or naming command remembers of its face: all zero when
// the face is missing.
PeopleFaceMemory remember_face(int64_t face_id) {
    auto row = detections()->get(face_id);
    if (row)
        return PeopleFaceMemory::of(*row);
    PeopleFaceMemory memory;
    memory.face_id = face_id;
    return memory;
}

} // namespace

// ---- PeopleRenamePersonCommand ----

PeopleRenamePersonCommand::PeopleRenamePersonCommand(int64_t person_id, const std::optional<std::string> &name)
    : PeoplePeopleCommand(_("Rename Person"), _("Rename a person and confirm their faces")), person_id_(person_id),
      name_(name) {
    if (auto person = persons()->get_person(person_id))
        old_name_ = person->name;
    // The states are kept face by face because execute sets them all to CONFIRMED. With one AUTO
    // and one CONFIRMED face, undo has to give back AUTO to the first and CONFIRMED to the second.
    for (const auto &face : detections()->get_for_person(person_id))
        faces_.emplace_back(face->id, face->state);
}

std::shared_ptr<PeopleRenamePersonCommand> PeopleRenamePersonCommand::create(int64_t person_id,
                                                                             const std::optional<std::string> &name) {
    return std::shared_ptr<PeopleRenamePersonCommand>(new PeopleRenamePersonCommand(person_id, name));
}

void PeopleRenamePersonCommand::execute() {
    run("Unable to rename person", [&] {
        persons()->set_name(person_id_, name_);
        detections()->set_state_for_person(person_id_, FaceState::CONFIRMED);
    });
}

void PeopleRenamePersonCommand::undo() {
    run("Unable to undo person rename", [&] {
        persons()->set_name(person_id_, old_name_);
        for (const auto &[face_id, state] : faces_)
            detections()->set_state(face_id, state);
    });
}

// ---- PeopleMergePeopleCommand ----

PeopleMergePeopleCommand::PeopleMergePeopleCommand(int64_t target_id, int64_t source_id)
    : PeoplePeopleCommand(_("Merge People"), _("Merge two people")), target_id_(target_id), source_id_(source_id),
      source_(persons()->get_person(source_id)) {
    if (auto target = persons()->get_person(target_id)) {
        target_old_name_ = target->name;
        target_old_cover_ = target->cover_face_id;
    }
    // Source faces are kept as whole rows, since undo needs their states and suggestions; for the
    // target the ids are enough, as its faces are only linked and not rewritten. Both lists are
    // taken before the merge, which keeps the two sides apart when the links are made.
    source_faces_ = detections()->get_for_person(source_id);
    target_face_ids_ = detections()->get_face_ids_for_person(target_id);
}

std::shared_ptr<PeopleMergePeopleCommand> PeopleMergePeopleCommand::create(int64_t target_id, int64_t source_id) {
    return std::shared_ptr<PeopleMergePeopleCommand>(new PeopleMergePeopleCommand(target_id, source_id));
}

void PeopleMergePeopleCommand::execute() {
    // Without a source row there is nothing to merge, and undo makes the same test, so the command
    // then does nothing in either direction.
    if (!source_)
        return;
    run("Unable to merge people", [&] {
        // Faces move with the state they had, so a merge does not confirm an AUTO face. If the
        // target is gone, set_person throws here and the source stays whole.
        for (const auto &face : source_faces_)
            set_person(face->id, target_id_, face->state);
        // Links every source face with every target face, so 3 source and 4 target faces give 12
        // pairs. An opposing link is taken out first, and both kinds of change are recorded for
        // undo.
        for (const auto &face : source_faces_) {
            for (int64_t target_face : target_face_ids_) {
                if (constraints()->has(face->id, target_face, FaceConstraintKind::NOT_SAME_PERSON)) {
                    constraints()->remove(face->id, target_face, FaceConstraintKind::NOT_SAME_PERSON);
                    removed_not_same_.push_back({face->id, target_face});
                }
                if (constraints()->add(face->id, target_face, FaceConstraintKind::SAME_PERSON))
                    added_same_.push_back({face->id, target_face});
            }
        }
        // The target's own name and cover win; the source's fill in only where the target has
        // none. An empty name counts as none, and so does a negative cover id.
        const bool target_unnamed = !target_old_name_ || target_old_name_->empty();
        if (target_unnamed && source_->name && !source_->name->empty())
            persons()->set_name(target_id_, source_->name);
        if (target_old_cover_ < 0 && source_->cover_face_id >= 0)
            persons()->set_cover(target_id_, source_->cover_face_id);
        // Last, when the remembered faces already point at the target and none of them is left
        // with a deleted person.
        persons()->delete_person_row(source_id_);
    });
}

void PeopleMergePeopleCommand::undo() {
    if (!source_)
        return;
    run("Unable to undo people merge", [&] {
        persons()->set_name(target_id_, target_old_name_);
        persons()->set_cover(target_id_, target_old_cover_);
        // The row must exist before the faces return to it, or the person check in restore would
        // throw.
        restore_person(*source_);
        for (const auto &face : source_faces_)
            PeopleFaceMemory::of(*face).restore(source_id_);
        for (const auto &pair : added_same_)
            constraints()->remove(pair.face_a, pair.face_b, FaceConstraintKind::SAME_PERSON);
        for (const auto &pair : removed_not_same_)
            constraints()->add(pair.face_a, pair.face_b, FaceConstraintKind::NOT_SAME_PERSON);
    });
}

// ---- PeopleRemoveFaceFromPersonCommand ----

PeopleRemoveFaceFromPersonCommand::PeopleRemoveFaceFromPersonCommand(int64_t face_id, int64_t person_id)
    : PeoplePeopleCommand(_("Remove Face From Person"), _("Mark a face as not this person")), face_id_(face_id) {
    bool found = false;
    for (const auto &face : detections()->get_for_person(person_id)) {
        if (face->id == face_id) {
            face_ = PeopleFaceMemory::of(*face);
            found = true;
        } else {
            // The face itself stays out of this list, so separate does not link it with itself.
            other_face_ids_.push_back(face->id);
        }
    }
    // A face that is not the person's: its undo gives it back what its own row
    // held, person included.
    if (!found) {
        face_ = remember_face(face_id);
        // With -1 the undo restores no person and passes the person check without a lookup.
        if (!detections()->get(face_id))
            face_.person_id = -1;
    }
}

std::shared_ptr<PeopleRemoveFaceFromPersonCommand> PeopleRemoveFaceFromPersonCommand::create(int64_t face_id,
                                                                                             int64_t person_id) {
    return std::shared_ptr<PeopleRemoveFaceFromPersonCommand>(
        new PeopleRemoveFaceFromPersonCommand(face_id, person_id));
}

void PeopleRemoveFaceFromPersonCommand::execute() {
    run("Unable to remove face from person", [&] {
        detections()->set_person(face_id_, -1, FaceState::AUTO);
        // Unassigned and AUTO, the face is open to the next clustering plan again. The
        // not-same-person links carry the user's decision into that clustering.
        separate(face_id_, other_face_ids_, removed_same_, added_not_same_);
    });
}

void PeopleRemoveFaceFromPersonCommand::undo() {
    run("Unable to undo removing face from person", [&] {
        rejoin(removed_same_, added_not_same_);
        face_.restore();
    });
}

// ---- PeopleConfirmSuggestionCommand ----

PeopleConfirmSuggestionCommand::PeopleConfirmSuggestionCommand(int64_t face_id, int64_t person_id)
    : PeoplePeopleCommand(_("Confirm Person"), _("Confirm that this face belongs to the person")), face_id_(face_id),
      person_id_(person_id), face_(remember_face(face_id)) {}

std::shared_ptr<PeopleConfirmSuggestionCommand> PeopleConfirmSuggestionCommand::create(int64_t face_id,
                                                                                       int64_t person_id) {
    return std::shared_ptr<PeopleConfirmSuggestionCommand>(new PeopleConfirmSuggestionCommand(face_id, person_id));
}

void PeopleConfirmSuggestionCommand::execute() {
    // CONFIRMED also shields the face from PeopleClustering::apply, which writes only to AUTO
    // detections without a person.
    run("Unable to confirm person suggestion", [&] { set_person(face_id_, person_id_, FaceState::CONFIRMED); });
}

void PeopleConfirmSuggestionCommand::undo() {
    run("Unable to undo person suggestion", [&] { face_.restore(); });
}

// ---- PeopleRejectSuggestionCommand ----

PeopleRejectSuggestionCommand::PeopleRejectSuggestionCommand(int64_t face_id, int64_t person_id)
    : PeoplePeopleCommand(_("Reject Person Suggestion"), _("Mark that this face is not this person")),
      face_id_(face_id), person_id_(person_id), face_(remember_face(face_id)) {}

std::shared_ptr<PeopleRejectSuggestionCommand> PeopleRejectSuggestionCommand::create(int64_t face_id,
                                                                                     int64_t person_id) {
    return std::shared_ptr<PeopleRejectSuggestionCommand>(new PeopleRejectSuggestionCommand(face_id, person_id));
}

void PeopleRejectSuggestionCommand::execute() {
    run("Unable to reject person suggestion", [&] {
        // The face is unassigned before the person's faces are read, so it is not among them even
        // if it belonged to that person. The list is read at execute time, unlike the one for
        // removing a face, which is fixed in the constructor.
        detections()->set_person(face_id_, -1, FaceState::AUTO);
        separate(face_id_, detections()->get_face_ids_for_person(person_id_), removed_same_, added_not_same_);
    });
}

void PeopleRejectSuggestionCommand::undo() {
    run("Unable to undo rejected suggestion", [&] {
        rejoin(removed_same_, added_not_same_);
        face_.restore();
    });
}

// ---- PeopleFaceNamingCommand ----

PeopleFaceNamingCommand::PeopleFaceNamingCommand(int64_t face_id, const std::string &name)
    : PeoplePeopleCommand(_("Name Face"), _("Create a person for this face")), face_id_(face_id), name_(name),
      face_(remember_face(face_id)) {}

std::shared_ptr<PeopleFaceNamingCommand> PeopleFaceNamingCommand::create(int64_t face_id, const std::string &name) {
    return std::shared_ptr<PeopleFaceNamingCommand>(new PeopleFaceNamingCommand(face_id, name));
}

void PeopleFaceNamingCommand::execute() {
    run("Unable to name face", [&] {
        // person_id_ is negative until the first execute has created the person. It is kept
        // through undo, and that is how a redo is recognised.
        if (person_id_ < 0) {
            const int64_t id = persons()->create_person(name_);
            // create_person returns just the id, so the row is read back for its creation time,
            // which a redo has to restore.
            auto made = persons()->get_person(id);
            created_at_ = made ? made->created_at : 0;
            person_id_ = id;
        } else {
            // A redo brings the person back under its first id, so that later
            // commands that name it still find it.
            PersonRow row;
            row.id = person_id_;
            row.name = name_;
            row.created_at = created_at_;
            restore_person(row);
        }
        set_person(face_id_, person_id_, FaceState::CONFIRMED);
    });
}

void PeopleFaceNamingCommand::undo() {
    run("Unable to undo naming face", [&] {
        // The face is given back first, so that it no longer points at the person when the row is
        // deleted.
        face_.restore();
        if (person_id_ >= 0)
            persons()->delete_person_row(person_id_);
    });
}

// ---- PeopleHidePersonCommand, PeopleUnhidePersonCommand ----

PeopleHidePersonCommand::PeopleHidePersonCommand(int64_t person_id, bool hidden)
    : PeoplePeopleCommand(hidden ? _("Hide Person") : _("Unhide Person"),
                          hidden ? _("Hide a person") : _("Show a hidden person")),
      person_id_(person_id), hidden_(hidden) {
    // Undo writes this value and not the opposite of hidden_: hiding a person who was already
    // hidden and undoing it leaves them hidden.
    if (auto person = persons()->get_person(person_id))
        previous_ = person->hidden;
}

std::shared_ptr<PeopleHidePersonCommand> PeopleHidePersonCommand::create(int64_t person_id, bool hidden) {
    return std::shared_ptr<PeopleHidePersonCommand>(new PeopleHidePersonCommand(person_id, hidden));
}

std::shared_ptr<PeopleUnhidePersonCommand> PeopleUnhidePersonCommand::create(int64_t person_id) {
    return std::shared_ptr<PeopleUnhidePersonCommand>(new PeopleUnhidePersonCommand(person_id));
}

void PeopleHidePersonCommand::set_hidden(bool hidden) {
    run("Unable to change person visibility", [&] { persons()->set_hidden(person_id_, hidden); });
}

void PeopleHidePersonCommand::execute() {
    set_hidden(hidden_);
}

void PeopleHidePersonCommand::undo() {
    set_hidden(previous_);
}

// ---- PeopleDeletePersonCommand ----

PeopleDeletePersonCommand::PeopleDeletePersonCommand(int64_t person_id)
    : PeoplePeopleCommand(_("Delete Person"), _("Delete a person and unassign their faces")),
      person_(persons()->get_person(person_id)) {
    if (person_)
        faces_ = detections()->get_for_person(person_id);
}

std::shared_ptr<PeopleDeletePersonCommand> PeopleDeletePersonCommand::create(int64_t person_id) {
    return std::shared_ptr<PeopleDeletePersonCommand>(new PeopleDeletePersonCommand(person_id));
}

void PeopleDeletePersonCommand::execute() {
    if (!person_)
        return;
    run("Unable to delete person", [&] {
        // The faces let go of the person before its row is deleted. They become AUTO whatever they
        // were, so undo relies on the states in the remembered rows.
        for (const auto &face : faces_)
            detections()->set_person(face->id, -1, FaceState::AUTO);
        persons()->delete_person_row(person_->id);
    });
}

void PeopleDeletePersonCommand::undo() {
    if (!person_)
        return;
    run("Unable to undo person deletion", [&] {
        // The person comes back before its faces, as each restore checks that the row exists.
        restore_person(*person_);
        for (const auto &face : faces_)
            PeopleFaceMemory::of(*face).restore(person_->id);
    });
}

// ---- PeopleSetPersonCoverCommand ----

PeopleSetPersonCoverCommand::PeopleSetPersonCoverCommand(int64_t person_id, int64_t face_id)
    : PeoplePeopleCommand(_("Set Person Cover"), _("Choose a person's cover face")), person_id_(person_id),
      face_id_(face_id) {
    // The earlier cover may be negative, meaning none; undo writes it back unchanged through the
    // same set_cover.
    if (auto person = persons()->get_person(person_id))
        previous_ = person->cover_face_id;
}

std::shared_ptr<PeopleSetPersonCoverCommand> PeopleSetPersonCoverCommand::create(int64_t person_id, int64_t face_id) {
    return std::shared_ptr<PeopleSetPersonCoverCommand>(new PeopleSetPersonCoverCommand(person_id, face_id));
}

void PeopleSetPersonCoverCommand::set_cover(int64_t face_id) {
    run("Unable to set person cover", [&] { persons()->set_cover(person_id_, face_id); });
}

void PeopleSetPersonCoverCommand::execute() {
    set_cover(face_id_);
}

void PeopleSetPersonCoverCommand::undo() {
    set_cover(previous_);
}
