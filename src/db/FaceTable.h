// The face store of the face clusterer and the views plug-in host: one row per
// face with its box, scores, embedding (as text) and person, with the flags that
// say whether the user confirmed or dismissed it. Adding a face to a person or
// taking one away keeps that person's centroid in step (PersonTable).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

// The numbers of the catalogue's vector text form, read locale-independently
// ("." as the decimal point, exponent notation accepted) from one token
// [begin, end) at a time.
namespace vector_text {
// The number the token begins with, or 0 when it begins with none.
double leading_number(const char *begin, const char *end);
// The token's value when the whole token is one number within range (the empty
// token counts as 0); none otherwise.
std::optional<double> whole_number(const char *begin, const char *end);
} // namespace vector_text

class FaceRow {
public:
    static std::shared_ptr<FaceRow> create() { return std::make_shared<FaceRow>(); }

    int64_t id = 0;
    int64_t photo_id = 0;
    // The face's number among the faces of its photo.
    int32_t face_index = 0;
    // The face box as fractions of the photo's width (x, width) and height (y, height).
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double confidence = 0;
    double quality = 0;
    std::vector<double> embedding;
    std::string model_id;
    // -1 for none.
    int64_t person_id = -1;
    bool confirmed = false;
    // Kept out of clustering.
    bool ignored = false;
    int64_t suggested_person_id = -1;
    double suggestion_score = 0;
};

using FaceRows = std::vector<std::shared_ptr<FaceRow>>;

class FaceTable : public DatabaseTable {
public:
    static FaceTable *get_instance();

    // The vector text form of the catalogue: each value as "%.9g" with "." as the
    // decimal point whatever the locale, joined by single spaces; no values give
    // the empty text. read_back, when given, receives the values the text reads
    // back as (those of decode_embedding), without reading it.
    static std::string encode_embedding(const std::vector<double> &values, std::vector<double> *read_back = nullptr);
    // Every space-separated token of the trimmed text gives one value: the number
    // the token begins with, or 0. Null or blank text gives no values.
    static std::vector<double> decode_embedding(const char *text);
    static std::vector<double> decode_embedding(const std::string &text) { return decode_embedding(text.c_str()); }

    // Queries; they raise nothing.
    FaceRows get_for_photo(PhotoID photo_id);
    std::shared_ptr<FaceRow> get(int64_t id);
    // The input of clustering: no person, neither ignored nor confirmed; by photo,
    // then face index.
    FaceRows get_unassigned();
    // The same for the face clusterer, which must not work from a short list: a
    // failed step raises DatabaseError.
    FaceRows get_unassigned_or_throw();
    // The same rows with their embeddings left empty: each one's stored text goes
    // into embedding_texts instead, in the same order, for the caller to decode
    // (decode_embedding) when it needs the values.
    FaceRows get_unassigned_or_throw(std::vector<std::string> &embedding_texts);
    int32_t count_for_photo(PhotoID photo_id);
    // The faces of the person. Raises DatabaseError.
    int32_t count_for_person(int64_t person_id);
    std::vector<int64_t> get_photo_ids_for_person(int64_t person_id);
    // The person's best face by quality, then confidence, then lowest id.
    std::optional<int64_t> get_cover_face_for_person(int64_t person_id);

    // Single statements on this table only (the caller keeps PersonTable in
    // step); each raises DatabaseError.
    void set_person(int64_t id, int64_t person_id);
    void assign_person(int64_t id, int64_t person_id, bool confirmed);
    void set_suggestion(int64_t id, int64_t suggested_person_id, double score);
    void mark_person_confirmed(int64_t person_id);
    void ignore_for_person(int64_t person_id);
    void clear_person(int64_t person_id);
    void remove_for_person(int64_t person_id);

    // Removes the photo's faces one by one, each assigned face taken out of its
    // person just before it goes. Raises DatabaseError.
    void remove(PhotoID photo_id);
    // Replaces the photo's faces with rows, stored without person, flags or
    // suggestion; returns the new ids in the order of rows. Raises DatabaseError.
    std::vector<int64_t> replace_for_photo(PhotoID photo_id, const FaceRows &rows);
    // Copies the faces of one photo to another, adding each copy that has a person
    // to that person. Raises DatabaseError.
    void copy_for_photo(PhotoID source_id, PhotoID destination_id);

private:
    FaceTable();

    FaceRows read_unassigned(bool raise, std::vector<std::string> *embedding_texts = nullptr);
};
