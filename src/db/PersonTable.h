// The persons that faces are grouped into: name, hidden flag, cover, times, and
// for clustering the face count and the L2-normalised centroid of the faces'
// embeddings. Two face stores share these persons: FaceTable (the face clusterer
// and the views plug-in host, which keep the centroids in step) and
// FaceDetectionTable (the people pages). Each side counts a person's faces live
// in its own store when it reads the person.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/DatabaseTable.h"

class PersonRow {
public:
    static std::shared_ptr<PersonRow> create() { return std::make_shared<PersonRow>(); }

    int64_t id = 0;
    // None when unnamed.
    std::optional<std::string> name;
    // Counted when the row is read, in the reading side's face store.
    int32_t face_count = 0;
    // The face or detection that represents the person, -1 for none.
    int64_t cover_face_id = -1;
    bool hidden = false;
    int64_t created_at = 0;
    // Unit-length mean direction of the person's face embeddings.
    std::vector<double> centroid;
    int64_t time_created = 0;
    int64_t time_updated = 0;
};

using PersonRows = std::vector<std::shared_ptr<PersonRow>>;

class PersonTable : public DatabaseTable {
public:
    static PersonTable *get_instance();

    // The cosine of two vectors; -2.0 (below every true cosine) when a is empty,
    // the lengths differ, or either is the zero vector.
    static double cosine(const std::vector<double> &a, const std::vector<double> &b);
    // The vector divided by its length; the zero vector (and no values) stays as
    // it is.
    static std::vector<double> l2_normalise(const std::vector<double> &values);

    // ---- The face-store side (faces of FaceTable) ----

    // Named persons by name regardless of case, then unnamed ones, ties by id;
    // face_count and cover_face_id from FaceTable.
    PersonRows get_all(bool include_hidden);
    // The same for the face clusterer, which would make duplicates of persons it
    // did not see: a failed step raises DatabaseError.
    PersonRows get_all_or_throw(bool include_hidden);
    std::shared_ptr<PersonRow> get(int64_t id);
    // Whether the row exists. Raises DatabaseError.
    bool has_person(int64_t id);
    // A person for one face; returns the new id. Raises DatabaseError.
    int64_t create(const std::optional<std::string> &name, const std::vector<double> &embedding);
    // A person for a group of faces; returns the new id. Raises DatabaseError.
    int64_t create_group(const std::optional<std::string> &name, const std::vector<double> &centroid,
                         int32_t face_count);
    // Stores the count and the centroid as given (not normalised here).
    void update_centroid(int64_t id, int32_t face_count, const std::vector<double> &centroid);
    // Adds a face's embedding to the person's centroid (the face is not stored
    // with the person yet); false, changing nothing, when there is no such person.
    bool add_existing_face(int64_t person_id, const std::vector<double> &embedding);
    // The centroid add_existing_face stores for a person whose stored centroid and
    // live face count are those given, when it takes the embedding.
    static std::vector<double> centroid_with_face(const std::vector<double> &centroid, int32_t face_count,
                                                  const std::vector<double> &embedding);
    // One add_existing_face worked out ahead (by the face clusterer's worker): the
    // stored centroid text and live face count the person is expected to have,
    // and the centroid text add_existing_face stores then.
    struct CentroidStep {
        std::string expected_text;
        int32_t expected_count = 0;
        std::string text;
    };
    // add_existing_face for a step worked out ahead: when the person stands as the
    // step expects, the step's text is stored with the count one up, which is what
    // add_existing_face would store, without working it out again; otherwise
    // add_existing_face runs. A caller that knows the person stands so (it left
    // the person so itself, and nothing has written since) passes known: the text
    // is stored without reading the person first (NO_PERSON when no row took it).
    enum class StepTaken { NO_PERSON, WORKED_OUT_AGAIN, AS_WORKED_OUT };
    StepTaken add_existing_face(int64_t person_id, const std::vector<double> &embedding, const CentroidStep &step,
                                bool known = false);
    // Takes a face's embedding out of the person's centroid (the face is still
    // stored with the person); an unnamed person losing its last face is deleted.
    void unassign_face(int64_t person_id, const std::vector<double> &embedding);
    // Puts a FaceTable face into the most similar person when the similarity
    // reaches threshold, or into a new person; returns the person's id, or -1 for
    // an embedding without values. The first among equally similar persons in the
    // order of get_all takes the face. The persons are kept in memory between
    // calls while the connection has written nothing to them or to the faces'
    // persons (nor rolled such a write back) and no other connection has
    // committed: each call then costs the same however many faces there are.
    int64_t assign_face(int64_t face_id, const std::vector<double> &embedding, double threshold);
    // Trims the name (blank or none unnames); naming confirms the person's faces.
    void rename(int64_t id, const std::optional<std::string> &name);
    // Deletes the person and its faces, or makes its faces ignored and personless.
    void delete_person(int64_t id, bool remove_faces);
    // Moves every face of other_id to keep_id, combines the centroids and deletes
    // other_id. Steps done before a failure stay done.
    void merge(int64_t keep_id, int64_t other_id);

    // ---- The detection side (detections of FaceDetectionTable) ----

    // Read also by the clustering job on its worker thread: a step that fails
    // raises DatabaseError rather than ending the list early.
    PersonRows get_people(bool include_hidden);
    std::shared_ptr<PersonRow> get_person(int64_t id);
    // Returns the new id. Raises DatabaseError.
    int64_t create_person(const std::optional<std::string> &name);
    // Stores the name unchanged and touches no detection. Raises DatabaseError.
    void set_name(int64_t id, const std::optional<std::string> &name);
    // A negative detection id stores no cover. Raises DatabaseError.
    void set_cover(int64_t id, int64_t face_id);
    void set_hidden(int64_t id, bool hidden);
    // The person's detections are not touched. Raises DatabaseError.
    void delete_person_row(int64_t id);
    // Writes a deleted person back under its former id (undo). Raises DatabaseError.
    void restore_person(int64_t id, const std::optional<std::string> &name, bool hidden, int64_t cover_face_id,
                        int64_t created_at);
    // Photos with a detection of a visible person whose name contains the word,
    // compared without regard to letter case; ascending.
    std::vector<int64_t> search_photos(const std::string &word);
    // The names of the visible named persons detected in the photo, once each,
    // joined by spaces; none when there are none.
    std::optional<std::string> get_names_for_photo(int64_t photo_id);
    // The same for every photo that has such names, in one query: the text of
    // get_names_for_photo by photo id.
    std::unordered_map<int64_t, std::string> get_names_for_all_photos();
    std::vector<int64_t> get_face_ids(int64_t person_id);

private:
    friend class FaceTable;

    // What assign_face keeps of the persons between calls.
    struct AssignCache;

    PersonTable();
    ~PersonTable() override;

    PersonRows read_all(bool include_hidden, bool raise);
    // The rows of read_all; SQLite's result of the last step.
    int read_rows(bool include_hidden, PersonRows &rows);
    // The cache holding the persons as the rows stand, read again when anything
    // may have changed them.
    AssignCache &assign_cache();

    // add_existing_face for a face that is stored with the person already, so
    // that the person's live count includes it.
    void add_stored_face(int64_t person_id, const std::vector<double> &embedding);
    bool add_face(int64_t person_id, const std::vector<double> &embedding, int32_t already_counted);
    // The number of rows it changed.
    int64_t store_centroid_text(int64_t id, int32_t face_count, const std::string &text);
    // stored_centroid, when given, receives the centroid as the stored text reads.
    int64_t insert_person(const std::optional<std::string> &name, int32_t face_count,
                          const std::vector<double> &centroid, const char *op,
                          std::vector<double> *stored_centroid = nullptr);
    // The joined names of one photo's people, or of every photo's.
    std::unordered_map<int64_t, std::string> read_names_by_photo(std::optional<int64_t> photo_id);

    std::unique_ptr<AssignCache> assign_cache_;
};
