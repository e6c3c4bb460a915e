// What the user said about pairs of face detections: that they show the same
// person, or that they do not. Clustering honours these constraints.
#pragma once

#include <glib-object.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "db/DatabaseTable.h"

enum class FaceConstraintKind : int {
    SAME_PERSON = 0,
    NOT_SAME_PERSON = 1,
};

namespace face_constraint_kind {
// The enumeration registered with GObject as "FaceConstraintKind" (nicks
// "same-person", "not-same-person").
GType get_type();
} // namespace face_constraint_kind

class FaceConstraintRow {
public:
    static std::shared_ptr<FaceConstraintRow> create() { return std::make_shared<FaceConstraintRow>(); }

    int64_t id = 0;
    // Detection ids, face_a the smaller.
    int64_t face_a = 0;
    int64_t face_b = 0;
    FaceConstraintKind kind = FaceConstraintKind::SAME_PERSON;
};

using FaceConstraintRows = std::vector<std::shared_ptr<FaceConstraintRow>>;

// Pairs are stored in order (face_a < face_b) whichever order the caller gives;
// a detection is never paired with itself.
class FaceConstraintTable : public DatabaseTable {
public:
    static FaceConstraintTable *get_instance();

    // True when the constraint was stored; false when it was there already or
    // a and b are the same detection. Raises DatabaseError.
    bool add(int64_t a, int64_t b, FaceConstraintKind kind);
    // Removing an absent constraint is no error. Raises DatabaseError.
    void remove(int64_t a, int64_t b, FaceConstraintKind kind);
    bool has(int64_t a, int64_t b, FaceConstraintKind kind);
    // Every constraint that names the detection. Raises DatabaseError.
    void remove_for_face(int64_t face_id);
    // Every constraint. Also read by the clustering job on its worker thread: a
    // step that fails raises DatabaseError rather than ending the list early.
    FaceConstraintRows get_all();
    // Raises DatabaseError.
    void remove_all();

private:
    FaceConstraintTable();
};
