// The undoable changes to persons and to the assignment of faces to persons.
// Each run of execute or undo is one catalogue transaction; one that commits is
// announced by PeopleNotifier's "changed". A failing step logs a warning, rolls
// back and announces nothing; the command stays on the manager's stacks.
//
// Persons keep their ids across undo and redo: a person brought back under a
// remembered id never overwrites another that took the id meanwhile, and a face
// is never given a person whose row is gone; such a run fails like a failed step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandManager.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"

// One constraint row a command inserted or deleted, in the order it passed them.
struct PeopleFacePair {
    int64_t face_a;
    int64_t face_b;
};

class PeoplePeopleCommand : public Command {
protected:
    PeoplePeopleCommand(const std::string &name, const std::string &explanation) : Command(name, explanation) {}

    // Opens a (nesting) catalogue transaction.
    static bool begin();
    // Commits and announces "changed", or rolls back.
    static void finish(bool success);
    // The frame of every run: begin, the steps, then finish; the first
    // DatabaseError of the steps is logged as "<what>: <message>" and rolls back.
    static void run(const char *what, const std::function<void()> &steps);

    // set_person that refuses a person whose row is gone (for an existing face).
    static void set_person(int64_t face_id, int64_t person_id, FaceState state);
    // restore_person that refuses an id another person holds.
    static void restore_person(const PersonRow &row);
    // Removes the SAME_PERSON link of each pair with face and adds NOT_SAME_PERSON,
    // recording what changed.
    static void separate(int64_t face_id, const std::vector<int64_t> &others, std::vector<PeopleFacePair> &removed_same,
                         std::vector<PeopleFacePair> &added_not_same);
    // The reverse of every separate run so far.
    static void rejoin(const std::vector<PeopleFacePair> &removed_same,
                       const std::vector<PeopleFacePair> &added_not_same);
};

// A face's assignment as it was when the command was made.
struct PeopleFaceMemory {
    int64_t face_id = -1;
    int64_t person_id = 0;
    FaceState state = FaceState::AUTO;
    int64_t suggested_person_id = 0;
    double suggestion_score = 0;

    static PeopleFaceMemory of(const FaceDetectionRow &row);
    // Gives the face back its person, state and suggestion.
    void restore(int64_t person_id) const;
    void restore() const { restore(person_id); }
};

class PeopleRenamePersonCommand : public PeoplePeopleCommand {
public:
    // No name (std::nullopt) makes the person unnamed.
    static std::shared_ptr<PeopleRenamePersonCommand> create(int64_t person_id, const std::optional<std::string> &name);
    void execute() override;
    void undo() override;

private:
    PeopleRenamePersonCommand(int64_t person_id, const std::optional<std::string> &name);
    int64_t person_id_;
    std::optional<std::string> name_;
    std::optional<std::string> old_name_;
    std::vector<std::pair<int64_t, FaceState>> faces_;
};

class PeopleMergePeopleCommand : public PeoplePeopleCommand {
public:
    // The target is kept; the source is merged away.
    static std::shared_ptr<PeopleMergePeopleCommand> create(int64_t target_id, int64_t source_id);
    void execute() override;
    void undo() override;

private:
    PeopleMergePeopleCommand(int64_t target_id, int64_t source_id);
    int64_t target_id_;
    int64_t source_id_;
    std::shared_ptr<PersonRow> source_;
    std::optional<std::string> target_old_name_;
    int64_t target_old_cover_ = -1;
    FaceDetectionRows source_faces_;
    std::vector<int64_t> target_face_ids_;
    std::vector<PeopleFacePair> added_same_;
    std::vector<PeopleFacePair> removed_not_same_;
};

class PeopleRemoveFaceFromPersonCommand : public PeoplePeopleCommand {
public:
    static std::shared_ptr<PeopleRemoveFaceFromPersonCommand> create(int64_t face_id, int64_t person_id);
    void execute() override;
    void undo() override;

private:
    PeopleRemoveFaceFromPersonCommand(int64_t face_id, int64_t person_id);
    int64_t face_id_;
    PeopleFaceMemory face_;
    std::vector<int64_t> other_face_ids_;
    std::vector<PeopleFacePair> removed_same_;
    std::vector<PeopleFacePair> added_not_same_;
};

class PeopleConfirmSuggestionCommand : public PeoplePeopleCommand {
public:
    static std::shared_ptr<PeopleConfirmSuggestionCommand> create(int64_t face_id, int64_t person_id);
    void execute() override;
    void undo() override;

private:
    PeopleConfirmSuggestionCommand(int64_t face_id, int64_t person_id);
    int64_t face_id_;
    int64_t person_id_;
    PeopleFaceMemory face_;
};

class PeopleRejectSuggestionCommand : public PeoplePeopleCommand {
public:
    static std::shared_ptr<PeopleRejectSuggestionCommand> create(int64_t face_id, int64_t person_id);
    void execute() override;
    void undo() override;

private:
    PeopleRejectSuggestionCommand(int64_t face_id, int64_t person_id);
    int64_t face_id_;
    int64_t person_id_;
    PeopleFaceMemory face_;
    std::vector<PeopleFacePair> removed_same_;
    std::vector<PeopleFacePair> added_not_same_;
};

class PeopleFaceNamingCommand : public PeoplePeopleCommand {
public:
    static std::shared_ptr<PeopleFaceNamingCommand> create(int64_t face_id, const std::string &name);
    void execute() override;
    void undo() override;
    // The person the last execute made, -1 before.
    int64_t get_person_id() const { return person_id_; }

private:
    PeopleFaceNamingCommand(int64_t face_id, const std::string &name);
    int64_t face_id_;
    std::string name_;
    PeopleFaceMemory face_;
    int64_t person_id_ = -1;
    int64_t created_at_ = 0;
};

class PeopleHidePersonCommand : public PeoplePeopleCommand {
public:
    static std::shared_ptr<PeopleHidePersonCommand> create(int64_t person_id, bool hidden);
    void execute() override;
    void undo() override;

protected:
    PeopleHidePersonCommand(int64_t person_id, bool hidden);

private:
    void set_hidden(bool hidden);
    int64_t person_id_;
    bool hidden_;
    bool previous_ = false;
};

class PeopleUnhidePersonCommand : public PeopleHidePersonCommand {
public:
    static std::shared_ptr<PeopleUnhidePersonCommand> create(int64_t person_id);

private:
    explicit PeopleUnhidePersonCommand(int64_t person_id) : PeopleHidePersonCommand(person_id, false) {}
};

class PeopleDeletePersonCommand : public PeoplePeopleCommand {
public:
    static std::shared_ptr<PeopleDeletePersonCommand> create(int64_t person_id);
    void execute() override;
    void undo() override;

private:
    explicit PeopleDeletePersonCommand(int64_t person_id);
    std::shared_ptr<PersonRow> person_;
    FaceDetectionRows faces_;
};

class PeopleSetPersonCoverCommand : public PeoplePeopleCommand {
public:
    static std::shared_ptr<PeopleSetPersonCoverCommand> create(int64_t person_id, int64_t face_id);
    void execute() override;
    void undo() override;

private:
    PeopleSetPersonCoverCommand(int64_t person_id, int64_t face_id);
    void set_cover(int64_t face_id);
    int64_t person_id_;
    int64_t face_id_;
    int64_t previous_ = -1;
};
