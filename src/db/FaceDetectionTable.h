// The faces that face analysis found in photos: box, confidence, landmarks, the
// embedding vector, the model that produced them, and the person, state and
// suggestion that the people features give them. A new analysis of a photo
// replaces only the detections still as the analysis left them.
#pragma once

#include <glib-object.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

enum class FaceState : int {
    // As the analysis stored it; a later analysis of the photo replaces it.
    AUTO = 0,
    // Named, confirmed or renamed by the user; survives re-analysis.
    CONFIRMED = 1,
    // Rejected by the user; survives re-analysis.
    REJECTED = 2,
};

namespace face_state {
// The enumeration registered with GObject as "FaceState" (nicks "auto",
// "confirmed", "rejected").
GType get_type();
} // namespace face_state

class FaceDetectionRow {
public:
    static std::shared_ptr<FaceDetectionRow> create() { return std::make_shared<FaceDetectionRow>(); }

    int64_t id = 0;
    int64_t photo_id = 0;
    // The face box as fractions of the master image's width (x, w) and height (y, h).
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double confidence = 0;
    std::vector<double> landmarks;
    std::vector<double> embedding;
    // -1 for none.
    int64_t person_id = -1;
    FaceState state = FaceState::AUTO;
    std::string model_id;
    int64_t created_at = 0;
    // Person proposed by clustering, -1 for none.
    int64_t suggested_person_id = -1;
    double suggestion_score = 0;

    bool is_auto() const { return state == FaceState::AUTO; }
};

using FaceDetectionRows = std::vector<std::shared_ptr<FaceDetectionRow>>;

class FaceDetectionTable : public DatabaseTable {
public:
    static FaceDetectionTable *get_instance();

    // Queries. They raise nothing, except get_all (below); a failed step ends the
    // list with a warning.
    FaceDetectionRows get_for_photo(PhotoID photo_id);
    // Null when there is no such row.
    std::shared_ptr<FaceDetectionRow> get(int64_t id);
    // Every detection by id. Also read by the clustering job on its worker thread:
    // a step that fails (a rollback on the main thread aborting it, an interrupt)
    // raises DatabaseError, so that the job never works from a partial list.
    FaceDetectionRows get_all();
    FaceDetectionRows get_unassigned_auto();
    // Unassigned detections with a suggestion, by suggested person, then score
    // (highest first), then id.
    FaceDetectionRows get_suggestions();
    FaceDetectionRows get_suggestions_for_person(int64_t person_id);
    FaceDetectionRows get_for_person(int64_t person_id);
    std::vector<int64_t> get_face_ids_for_person(int64_t person_id);
    int32_t count_for_photo(PhotoID photo_id);
    int32_t count();
    int32_t count_for_person(int64_t person_id);
    int32_t count_unassigned();

    // Updates; each raises DatabaseError when its statement fails. Every one that
    // sets or clears the person also clears the suggestion.
    void assign_person(int64_t id, int64_t person_id);
    void unassign_face(int64_t id);
    // A negative person id stores no person.
    void set_person(int64_t id, int64_t person_id, FaceState state);
    void set_state(int64_t id, FaceState state);
    void set_state_for_person(int64_t person_id, FaceState state);
    void clear_suggestion(int64_t id);
    void set_suggestion(int64_t id, int64_t suggested_person_id, double score);
    void clear_suggestions_for_person(int64_t person_id);

    // Replaces the photo's AUTO detections (and their constraints) with rows;
    // confirmed and rejected ones stay. No transaction of its own: what was done
    // before a failure stays done. Raises DatabaseError.
    void replace_auto_for_photo(PhotoID photo_id, const FaceDetectionRows &rows);
    // Removes every detection of the photo and the constraints that name them.
    void remove(PhotoID photo_id);
    // Empties the detection, scan, constraint, face and person tables.
    void remove_all_face_data();

    // The landmarks reading of the vector text form: tokens that are not whole
    // numbers in range are left out.
    static std::vector<double> decode_landmarks(const char *text);

private:
    FaceDetectionTable();

    void insert(PhotoID photo_id, const FaceDetectionRow &row);
    void delete_table_rows(const std::string &name);
    std::vector<int64_t> ids_for_photo(PhotoID photo_id, bool auto_only);
};
