/*
 * Checks MD5 digests of files and buffers, comparisons and intersections of text sets, and
 * equality of GLib values. File digests are held against two other results, the in-memory digest
 * of the same bytes and the md5sum program, so an error in how blocks are read shows up as a
 * mismatch. The set tests pay most attention to null pointers, which are not treated like empty
 * sets. The tests share no state and can run in any order.
 */
#include <giomm/error.h>
#include <glibmm/value.h>
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "util/Digest.h"

namespace {

// md5sum prints the 32 hex digits first and the file name after them, so the first 32 characters
// are the digest. The path is placed between single quotes and must not contain one itself.
std::string md5sum_of(const std::string &path) {
    orvtest::ChildResult result = orvtest::run_command("md5sum '" + path + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output.substr(0, 32);
}

// Byte 7, for example, is (917 + 1) & 0xFF = 150. Without the i / 7 term the bytes would repeat
// every 256 and all full 64 KiB blocks would be equal; with it they differ, so a block read twice
// or left out changes the data.
std::string patterned_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

} // namespace

TEST(Digest, FileDigestMatchesBufferDigestAndMd5sum) {
    std::string dir = orvtest::make_temp_dir("md5");
    // Sizes around the 64 KiB read block: one short block, exactly one block, and
    // several blocks ending in a partial one.
    for (size_t size : {size_t(1), size_t(3), size_t(65536), size_t(65537), size_t(200003)}) {
        std::string path = dir + "/data-" + std::to_string(size);
        std::string bytes = patterned_bytes(size);
        orvtest::write_file(path, bytes);

        std::string from_file = md5_file(Gio::File::create_for_path(path));
        std::string from_buffer = md5_binary(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        EXPECT_EQ(from_file, from_buffer) << size;
        EXPECT_EQ(from_file, md5sum_of(path)) << size;
        EXPECT_EQ(from_file.size(), 32u);
        EXPECT_EQ(from_file.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(Digest, KnownDigests) {
    std::string dir = orvtest::make_temp_dir("md5");
    orvtest::write_file(dir + "/empty", "");
    // An empty file has a valid digest, while md5_binary with a length of zero ends the process,
    // as the death test below shows.
    EXPECT_EQ(md5_file(Gio::File::create_for_path(dir + "/empty")), "d41d8cd98f00b204e9800998ecf8427e");
    const std::string abc = "abc";
    EXPECT_EQ(md5_binary(reinterpret_cast<const uint8_t *>(abc.data()), abc.size()),
              "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digest, FileErrorsArePassedUp) {
    std::string dir = orvtest::make_temp_dir("md5");
    try {
        md5_file(Gio::File::create_for_path(dir + "/missing"));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const Gio::Error &err) {
        EXPECT_EQ(err.code(), Gio::Error::NOT_FOUND);
    }
    // A folder opens for reading nowhere.
    EXPECT_THROW(md5_file(Gio::File::create_for_path(dir)), Glib::Error);
}

TEST(DigestDeathTest, ZeroLengthIsFatal) {
    const uint8_t byte = 0;
    // The pointer is valid, so only the length can trip the check. EXPECT_DEATH runs the call in a
    // child process and searches its error output for the condition's text.
    EXPECT_DEATH(md5_binary(&byte, 0), "length != 0");
}

TEST(Sets, Equality) {
    TextSet empty1, empty2, ab{"a", "b"}, ba{"b", "a"}, ac{"a", "c"}, a{"a"};
    EXPECT_TRUE(equal_sets(nullptr, nullptr));
    EXPECT_TRUE(equal_sets(&empty1, &empty2));
    // A null set equals another null set but not an empty one, whichever side it is on.
    EXPECT_FALSE(equal_sets(nullptr, &empty1));
    EXPECT_FALSE(equal_sets(&empty1, nullptr));
    EXPECT_TRUE(equal_sets(&ab, &ba));
    EXPECT_FALSE(equal_sets(&ab, &ac));
    // A subset is tried from both sides, since a check that only looks up one set's members in the
    // other would accept one of the two.
    EXPECT_FALSE(equal_sets(&a, &ab));
    EXPECT_FALSE(equal_sets(&ab, &a));
}

TEST(Sets, Intersection) {
    struct Case {
        // An absent value is passed as a null pointer. In `expected` it means that there are no
        // common members, so the result is never an empty set here.
        std::optional<TextSet> a, b;
        std::optional<TextSet> expected;
        TextSet excluded;
    };
    const Case cases[] = {
        {TextSet{"a", "b"}, TextSet{"b", "c"}, TextSet{"b"}, {"a", "c"}},
        {TextSet{"a"}, TextSet{"c"}, std::nullopt, {"a", "c"}},
        {TextSet{"a"}, std::nullopt, std::nullopt, {"a"}},
        {std::nullopt, TextSet{"c", "d"}, std::nullopt, {"c", "d"}},
        {TextSet{"a", "b"}, TextSet{"b", "a"}, TextSet{"a", "b"}, {}},
        {TextSet{}, TextSet{}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        // The set starts with a member to show that the function adds to it rather than replacing
        // it. For {a, b} and {b, c} the result is {b}, and `excluded` becomes {a, c, kept}.
        TextSet excluded{"kept"};
        const TextSet *a = c.a ? &*c.a : nullptr;
        const TextSet *b = c.b ? &*c.b : nullptr;
        EXPECT_EQ(intersection_of_sets(a, b, &excluded), c.expected);
        TextSet expected_excluded = c.excluded;
        expected_excluded.insert("kept");
        EXPECT_EQ(excluded, expected_excluded);
        // Without an excluded set the result is the same.
        EXPECT_EQ(intersection_of_sets(a, b, nullptr), c.expected);
    }
    TextSet untouched{"x"};
    EXPECT_EQ(intersection_of_sets(nullptr, nullptr, &untouched), std::nullopt);
    EXPECT_EQ(untouched, TextSet{"x"});
}

TEST(Values, BoolAndIntEquality) {
    Glib::Value<bool> t1, t2, f;
    // A GLib value must be initialised with its type before it can be set.
    t1.init(Glib::Value<bool>::value_type());
    t2.init(Glib::Value<bool>::value_type());
    f.init(Glib::Value<bool>::value_type());
    t1.set(true);
    t2.set(true);
    f.set(false);
    EXPECT_TRUE(bool_value_equals(t1, t2));
    EXPECT_FALSE(bool_value_equals(t1, f));

    Glib::Value<int> i1, i2, i3;
    i1.init(Glib::Value<int>::value_type());
    i2.init(Glib::Value<int>::value_type());
    i3.init(Glib::Value<int>::value_type());
    i1.set(-7);
    i2.set(-7);
    i3.set(7);
    EXPECT_TRUE(int_value_equals(i1, i2));
    EXPECT_FALSE(int_value_equals(i1, i3));
}
