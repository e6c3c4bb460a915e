// The face table, the vector text form and the centroid bookkeeping of faces
// that come and go with their photos.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

#include "CatalogueTestSupport.h"
#include "PeopleTestSupport.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"
#include "support/TestSupport.h"

using dbtest::CatalogueTest;
using peopletest::expect_near;
using peopletest::face;
using peopletest::normalised;

namespace {

// ---- The vector text form ----

TEST(VectorTextForm, Encoding) {
    struct Case {
        std::vector<double> values;
        const char *text;
    };
    // Each value is written with up to nine significant digits, without trailing zeros, and
    // separated by one space. So 1/3 becomes 0.333333333, and 12345678912 loses its last two
    // digits as 1.23456789e+10.
    const Case cases[] = {
        {{0.6, 0.8}, "0.6 0.8"},
        {{}, ""},
        {{0.5, -0.25, 1e-10, 1.0 / 3.0}, "0.5 -0.25 1e-10 0.333333333"},
        {{12345678912.0, 3}, "1.23456789e+10 3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FaceTable::encode_embedding(c.values), c.text);

    // The decimal point stays "." in a locale that writes a comma.
    orvtest::ScopedLocale german("de_DE.UTF-8");
    // The test fails, and isn't skipped, on a machine without this locale. Otherwise the checks
    // below would run with a decimal point and prove nothing.
    ASSERT_TRUE(german.ok());
    EXPECT_EQ(FaceTable::encode_embedding({0.5, -1.25}), "0.5 -1.25");
    EXPECT_EQ(FaceTable::decode_embedding("0.5 -1.25"), std::vector<double>({0.5, -1.25}));
}

TEST(VectorTextForm, EveryValueIsWrittenAsTheCLibraryWritesItAndReadsBackAsSaid) {
    // The fixed seed gives the same values on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 rng(42);
    std::normal_distribution<double> embedding_value(0.0, 0.045);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> binary_exponent(-60, 40);
    // Kinds of values, for the exact writer's limits and its rounding: embedding
    // values, any magnitude, any bit pattern (infinities, NaNs and subnormals
    // among them), decimals of few digits, and exact ties at the ninth digit.
    const std::vector<std::function<double()>> kinds{
        [&] { return embedding_value(rng); },
        [&] { return std::ldexp(unit(rng), binary_exponent(rng)); },
        [&] {
            // Copies the 64 random bits into a double as they are; a conversion would give only
            // whole numbers.
            const uint64_t bits = rng();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        },
        [&] { return static_cast<double>(rng() % 1000000000) / std::pow(10.0, static_cast<double>(rng() % 14)); },
        [&] {
            // A nine-digit whole number plus a half, which a double holds exactly. With a shift of
            // 0, 100000000.5 lies midway between 100000000 and 100000001, so the rule for ties
            // decides the last digit.
            return std::ldexp(static_cast<double>(100000000 + rng() % 900000000) + 0.5, -static_cast<int>(rng() % 30));
        },
    };
    // Picked by hand around the points where "%.9g" changes its form: 1e-4 is written as 0.0001
    // but 1e-5 as 1e-05, and 1e9 as 1e+09. Rounding can cross such a point too: 999999999.5 rounds
    // up to 1e+09.
    std::vector<double> values = {0.0,    -0.0,  1.0,     1e-11, 9.99999999e-12, 999999999.5, 99999999.95,
                                  1e9,    1e-5,  1e-4,    0.5,   HUGE_VAL,       -HUGE_VAL,   NAN,
                                  5e-324, 1e300, 1.0 / 3, 0.1};
    // The five kinds take turns, so each gives 40,000 values.
    for (int i = 0; i < 200000; i++)
        values.push_back(kinds[static_cast<size_t>(i) % kinds.size()]());
    std::vector<double> read_back;
    // The second argument receives the values as the text will read back, rounded to nine digits.
    // A caller can go on with them without decoding, provided they match what decode_embedding
    // gives, as checked below.
    const std::string text = FaceTable::encode_embedding(values, &read_back);
    const std::vector<double> read = FaceTable::decode_embedding(text);
    ASSERT_EQ(read.size(), values.size());
    ASSERT_EQ(read_back.size(), values.size());
    size_t at = 0;
    for (size_t i = 0; i < values.size(); i++) {
        char expected[G_ASCII_DTOSTR_BUF_SIZE];
        // g_ascii_formatd is the reference: the C library's own formatting, but with "." in every
        // locale.
        g_ascii_formatd(expected, sizeof expected, "%.9g", values[i]);
        // The last token has no space after it, so find() gives npos and the end of the text is
        // used instead.
        const size_t end = std::min(text.find(' ', at), text.size());
        ASSERT_EQ(text.substr(at, end - at), expected) << "value " << i << ": " << std::setprecision(17) << values[i];
        at = end + 1;
        // Compares the bits, so that 0.0 and -0.0 count as different, which == would miss. Two
        // NaNs pass even when their bits differ.
        ASSERT_TRUE(std::memcmp(&read[i], &read_back[i], sizeof(double)) == 0 ||
                    (std::isnan(read[i]) && std::isnan(read_back[i])))
            << expected << " reads back as " << read[i] << ", not " << read_back[i];
    }
}

TEST(VectorTextForm, EmbeddingReading) {
    struct Case {
        const char *text;
        std::vector<double> values;
    };
    // Every token gives a value here, so a damaged text keeps its number of values: abc and an
    // empty token read as 0, and 3x reads as the 3 it starts with. In "1 \t 7" the middle token is
    // only a tab. Number conversion skips leading white space, so without a limit at the token's
    // end it would go on and read the 7 twice.
    const Case cases[] = {
        {"0.6 0.8", {0.6, 0.8}},
        {"", {}},
        {"   ", {}},
        {" 0.6 0.8 ", {0.6, 0.8}},
        {"1  2", {1, 0, 2}},
        {"abc 2 3x", {0, 2, 3}},
        {"1e-3", {0.001}},
        // The conversion never reads into the next token.
        {"1 \t 7", {1, 0, 7}},
        {"+5 0x10 -inf 1e999", {5, 16, -HUGE_VAL, HUGE_VAL}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FaceTable::decode_embedding(c.text), c.values) << "'" << c.text << "'";
    // SQLite hands out a null text for a NULL column; it reads as no values.
    EXPECT_TRUE(FaceTable::decode_embedding(static_cast<const char *>(nullptr)).empty());

    // Neither fraction fits in nine digits, so the values are compared with a tolerance.
    std::vector<double> third = {1.0 / 3.0, -2.0 / 7.0};
    expect_near(FaceTable::decode_embedding(FaceTable::encode_embedding(third)), third);
}

// ---- The table ----

class FaceTableTest : public CatalogueTest {
protected:
    // Both tables are opened because removing, replacing and copying faces also changes the rows
    // of their persons.
    void SetUp() override {
        CatalogueTest::SetUp();
        persons = PersonTable::get_instance();
        faces = FaceTable::get_instance();
    }
    // The person's stored count (which no reader returns) and its centroid.
    int stored_count(int64_t person) {
        return std::stoi(query("SELECT face_count FROM PersonTable WHERE id=" + std::to_string(person)));
    }
    PersonTable *persons = nullptr;
    FaceTable *faces = nullptr;
};

TEST_F(FaceTableTest, SchemaAfterMigration) {
    for (const char *column :
         {"embedding_dim", "time_created", "confirmed", "ignored", "suggested_person_id", "suggestion_score"})
        EXPECT_TRUE(DatabaseTable::has_column("FaceTable", column)) << column;
    EXPECT_TRUE(DatabaseTable::has_column("PersonTable", "created_at"));
}

TEST_F(FaceTableTest, StoredRowsReadBack) {
    std::vector<double> long_embedding(128);
    for (size_t i = 0; i < long_embedding.size(); i++)
        long_embedding[i] = static_cast<double>(i) / 128.0 - 0.5;
    auto first = face(1, long_embedding);
    // Person, flags and suggestion are filled in only to show below that replace_for_photo doesn't
    // store them.
    auto zeroth = face(0, {0.25});
    zeroth->person_id = 4;
    zeroth->confirmed = true;
    zeroth->ignored = true;
    zeroth->suggested_person_id = 3;
    // The face with index 1 is passed first. The returned ids follow the order of the list, so
    // ids[0] is index 1 and ids[1] is index 0, while get_for_photo sorts by index.
    const auto ids = faces->replace_for_photo(PhotoID(9), {first, zeroth});
    ASSERT_EQ(ids.size(), 2u);

    // The dimension isn't set on the row; it is the length of the embedding, 128.
    EXPECT_EQ(query("SELECT embedding_dim FROM FaceTable WHERE id=" + std::to_string(ids[0])), "128");
    auto back = faces->get(ids[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->photo_id, 9);
    EXPECT_EQ(back->face_index, 1);
    EXPECT_EQ(back->embedding.size(), 128u);
    expect_near(back->embedding, long_embedding);
    EXPECT_EQ(back->model_id, "face-model");

    // Stored without person, flags or suggestion.
    auto plain = faces->get(ids[1]);
    EXPECT_EQ(plain->person_id, -1);
    EXPECT_FALSE(plain->confirmed);
    EXPECT_FALSE(plain->ignored);
    EXPECT_EQ(plain->suggested_person_id, -1);

    const auto listed = faces->get_for_photo(PhotoID(9));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->id, ids[1]); // by face index
    EXPECT_EQ(faces->count_for_photo(PhotoID(9)), 2);
    EXPECT_EQ(faces->get(ids[1] + 50), nullptr);
    // An empty list deletes the photo's faces and returns no ids.
    EXPECT_TRUE(faces->replace_for_photo(PhotoID(9), {}).empty());
    EXPECT_EQ(faces->count_for_photo(PhotoID(9)), 0);
}

TEST_F(FaceTableTest, UnassignedAndCoverFaces) {
    // The last two numbers passed to face() are quality and confidence. Photo 2 is stored before
    // photo 1, and its index 1 before its index 0, so the order of ids differs from the order by
    // photo and index.
    const auto a = faces->replace_for_photo(PhotoID(2), {face(1, {1}, 0.9, 0.1), face(0, {1}, 0.9, 0.5)});
    const auto b = faces->replace_for_photo(PhotoID(1), {face(0, {1}, 0.2), face(1, {1}), face(2, {1}), face(3, {1})});
    faces->assign_person(b[1], 7, false);
    faces->assign_person(b[2], 8, true);
    faces->set_suggestion(b[3], 7, 0.5);
    exec("UPDATE FaceTable SET ignored=1 WHERE id=" + std::to_string(b[3]));

    std::vector<int64_t> order;
    for (const auto &row : faces->get_unassigned())
        order.push_back(row->id);
    // Sorted by photo, then by face index. b[1] and b[2] are missing because they have persons,
    // and b[3] because it is ignored.
    EXPECT_EQ(order, std::vector<int64_t>({b[0], a[1], a[0]}));

    // The same rows with the embeddings' texts as stored beside them, undecoded.
    exec("UPDATE FaceTable SET embedding=' 0.5  2x ' WHERE id=" + std::to_string(a[1]));
    const FaceRows decoded = faces->get_unassigned();
    // The list starts with an old entry to show that the call replaces its contents instead of
    // appending.
    std::vector<std::string> texts{"left from before"};
    const FaceRows undecoded = faces->get_unassigned_or_throw(texts);
    ASSERT_EQ(undecoded.size(), decoded.size());
    ASSERT_EQ(texts.size(), decoded.size());
    // a[1] is second in the order, so its text is at index 1, with every space and the stray x
    // untouched.
    EXPECT_EQ(texts[1], " 0.5  2x ");
    for (size_t i = 0; i < decoded.size(); i++) {
        EXPECT_EQ(undecoded[i]->id, decoded[i]->id);
        EXPECT_EQ(undecoded[i]->photo_id, decoded[i]->photo_id);
        EXPECT_EQ(undecoded[i]->confidence, decoded[i]->confidence);
        EXPECT_EQ(undecoded[i]->quality, decoded[i]->quality);
        // Decoding is left to the caller: the rows come without embeddings, and each text gives
        // the values the decoding reader gives.
        EXPECT_TRUE(undecoded[i]->embedding.empty());
        EXPECT_EQ(FaceTable::decode_embedding(texts[i]), decoded[i]->embedding);
    }
    // The outer spaces are ignored, the double space makes an empty token that reads as 0, and 2x
    // reads as 2.
    EXPECT_EQ(decoded[1]->embedding, std::vector<double>({0.5, 0, 2}));

    // Highest quality, then highest confidence, then lowest id.
    for (int64_t id : {a[0], a[1], b[0]})
        faces->set_person(id, 5);
    // a[0] and a[1] tie with a quality of 0.9, ahead of b[0] with 0.2, and a[1] wins with a
    // confidence of 0.5 against 0.1. Once a[0] has 0.5 as well, its lower id decides.
    EXPECT_EQ(faces->get_cover_face_for_person(5), a[1]);
    exec("UPDATE FaceTable SET confidence=0.5 WHERE id=" + std::to_string(a[0]));
    EXPECT_EQ(faces->get_cover_face_for_person(5), a[0]);
    // A person without faces has no cover face.
    EXPECT_EQ(faces->get_cover_face_for_person(6), std::nullopt);
    // Three faces on two photos: each photo is listed once, lowest id first.
    EXPECT_EQ(faces->get_photo_ids_for_person(5), std::vector<int64_t>({1, 2}));

    // assign_person clears the suggestion and the ignored flag.
    faces->assign_person(b[3], 9, false);
    auto row = faces->get(b[3]);
    EXPECT_EQ(row->suggested_person_id, -1);
    EXPECT_FALSE(row->ignored);

    // clear_person only takes the faces away from the person and keeps their rows, while
    // remove_for_person deletes the rows.
    faces->clear_person(5);
    EXPECT_TRUE(faces->get_photo_ids_for_person(5).empty());
    faces->remove_for_person(8);
    EXPECT_EQ(faces->get(b[2]), nullptr);
}

// Removing a photo with two faces of one person counts each face out in turn.
TEST_F(FaceTableTest, RemovingTwoFacesOfOnePersonOnOnePhoto) {
    const auto one = faces->replace_for_photo(PhotoID(1), {face(0, {1, 0}), face(1, {0, 1})});
    const auto two = faces->replace_for_photo(PhotoID(2), {face(0, {1, 1})});
    // create() counts the person's first face with the given centroid, and add_existing_face adds
    // each further one. set_person only links the face row, so both calls are needed for every
    // later face: 1 + 1 + 1 gives the count of 3.
    const int64_t named = persons->create("Quinn", {1, 0});
    faces->set_person(one[0], named);
    persons->add_existing_face(named, {0, 1});
    faces->set_person(one[1], named);
    persons->add_existing_face(named, {1, 1});
    faces->set_person(two[0], named);
    ASSERT_EQ(stored_count(named), 3);
    // Kept before the removal, as the expected centroid is worked out backwards from it.
    const std::vector<double> c3 = persons->get(named)->centroid;

    faces->remove(PhotoID(1));

    // 3 × c3 - (1, 0), normalised; then 2 × that - (0, 1), normalised.
    std::vector<double> c2 = normalised({3 * c3[0] - 1, 3 * c3[1]});
    // The second step starts from the normalised result of the first, with the weight 2.
    // Subtracting both faces from 3 × c3 at once would in general point in another direction.
    std::vector<double> c1 = normalised({2 * c2[0], 2 * c2[1] - 1});
    auto person = persons->get(named);
    ASSERT_TRUE(person);
    EXPECT_EQ(person->face_count, 1);
    EXPECT_EQ(stored_count(named), 1);
    expect_near(person->centroid, c1);
    EXPECT_EQ(faces->count_for_photo(PhotoID(1)), 0);

    // An unnamed person whose only two faces go with the photo goes too.
    const auto three = faces->replace_for_photo(PhotoID(3), {face(0, {1, 0}), face(1, {0, 1})});
    // Without a name, a person lives only as long as its count is above 0: it goes from 2 to 1 to
    // 0 here, and the row is deleted with the last face.
    const int64_t unnamed = persons->create(std::nullopt, {1, 0});
    faces->set_person(three[0], unnamed);
    persons->add_existing_face(unnamed, {0, 1});
    faces->set_person(three[1], unnamed);
    faces->remove(PhotoID(3));
    EXPECT_EQ(persons->get(unnamed), nullptr);
    EXPECT_EQ(faces->count_for_photo(PhotoID(3)), 0);
    // The named person has no face on photo 3 and is left alone.
    EXPECT_TRUE(persons->get(named));
}

TEST_F(FaceTableTest, ReplacingTakesTheOldFacesOutOfTheirPersons) {
    const auto old = faces->replace_for_photo(PhotoID(1), {face(0, {1, 0})});
    const auto kept = faces->replace_for_photo(PhotoID(2), {face(0, {0, 1})});
    const int64_t person = persons->create("Rae", {1, 0});
    faces->set_person(old[0], person);
    persons->add_existing_face(person, {0, 1});
    faces->set_person(kept[0], person);
    const std::vector<double> c = persons->get(person)->centroid;

    // The new face carries the person and the same embedding as the old one, so if it were joined
    // to the person, the count would stay at 2.
    auto with_person = face(0, {1, 0});
    with_person->person_id = person;
    const auto fresh = faces->replace_for_photo(PhotoID(1), {with_person});
    ASSERT_EQ(fresh.size(), 1u);
    // A replaced photo's faces start without a person; joining them to one is a separate step.
    EXPECT_EQ(faces->get(fresh[0])->person_id, -1);
    auto row = persons->get(person);
    EXPECT_EQ(row->face_count, 1);
    // The person had two faces, so the old one is taken out as 2 × c - (1, 0), normalised.
    expect_near(row->centroid, normalised({2 * c[0] - 1, 2 * c[1]}));
}

TEST_F(FaceTableTest, ReplaceFailureRaisesAndKeepsEarlierRows) {
    // Lets the face with index 0 in and refuses the next, so the call fails halfway through its
    // list.
    exec("CREATE TRIGGER one_face BEFORE INSERT ON FaceTable WHEN NEW.face_index > 0 BEGIN SELECT RAISE(ABORT, "
         "'no'); END");
    try {
        faces->replace_for_photo(PhotoID(1), {face(0, {1}), face(1, {1})});
        FAIL() << "no error";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.what().substr(0, 29), "(FaceTable.replace_for_photo)") << err.what();
    }
    // The first face stays stored: the failure doesn't undo the inserts before it.
    EXPECT_EQ(faces->count_for_photo(PhotoID(1)), 1);
}

// A copied face joins its person's centroid once, counted from the faces the
// person had before the copy.
TEST_F(FaceTableTest, CopyingFacesAddsEachCopyToItsPersonOnce) {
    const auto a = faces->replace_for_photo(PhotoID(1), {face(0, {1, 0}), face(1, {0.5, 0.5})});
    const auto b = faces->replace_for_photo(PhotoID(2), {face(0, {0, 1})});
    const int64_t person = persons->create("Sam", {1, 0});
    // Confirmed on purpose, to show that the copy isn't.
    faces->assign_person(a[0], person, true);
    persons->add_existing_face(person, {0, 1});
    faces->set_person(b[0], person);
    const std::vector<double> before = persons->get(person)->centroid;

    faces->copy_for_photo(PhotoID(1), PhotoID(3));

    const auto copies = faces->get_for_photo(PhotoID(3));
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]->person_id, person);
    // The copy keeps the person but has to be confirmed anew. The face without a person is copied
    // as well and changes no centroid.
    EXPECT_FALSE(copies[0]->confirmed);
    EXPECT_EQ(copies[1]->person_id, -1);
    expect_near(copies[1]->embedding, {0.5, 0.5});

    auto row = persons->get(person);
    EXPECT_EQ(row->face_count, 3);
    EXPECT_EQ(stored_count(person), 3);
    // The person had two faces before the copy, so its centroid weighs 2 against the copy's 1. If
    // it was (0.707, 0.707), the sum is (2.414, 1.414), or about (0.863, 0.505) normalised.
    expect_near(row->centroid, normalised({2 * before[0] + 1, 2 * before[1]}));
}

} // namespace
