/*
 * Checks how alterations, sets of subject and detail pairs, are parsed from text, compared,
 * queried and merged. An alteration has a single form for one pair and a multiple form for a list,
 * and most tests set the two against each other because they answer some questions differently.
 * The order of pairs in the multiple form is not relied on, so comparisons go through equals() or
 * through a sorted reading of the text form. Missing input is refused with a logged critical,
 * while a malformed pair ends the program.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Alteration.h"
#include "support/TestSupport.h"

namespace {

std::shared_ptr<Alteration> single(const char *subject, const char *detail) {
    return Alteration::create(subject, detail);
}

std::shared_ptr<Alteration> list(const char *text) {
    return Alteration::create_from_list(text);
}

// The pairs of an alteration in a stable order, read back through its text form.
std::vector<std::string> pairs_of(const std::shared_ptr<Alteration> &alteration) {
    // Splitting at a comma and a blank works as long as no detail contains that sequence itself,
    // so the test data must avoid it.
    std::vector<std::string> pairs;
    std::string text = alteration->to_string();
    size_t start = 0;
    for (;;) {
        size_t sep = text.find(", ", start);
        // The last pair has no separator after it, so it takes the rest of the text. An alteration
        // with one pair goes straight to this case.
        pairs.push_back(text.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos)
            break;
        start = sep + 2;
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace

TEST(Alteration, ListFormsParseIntoPairs) {
    struct Case {
        const char *list;
        std::vector<std::string> pairs;
    };
    // The rows cover blanks and tabs around each part, a detail that contains a colon itself, a
    // repeated pair that is written once, and pairs that differ only in case, where the spelling
    // met first is kept.
    const Case cases[] = {
        {"metadata:rating", {"metadata:rating"}},
        {"metadata:exif,metadata:md5", {"metadata:exif", "metadata:md5"}},
        {"contents:added, metadata:time", {"contents:added", "metadata:time"}},
        {"  metadata : name ,\tindexable:keywords ", {"indexable:keywords", "metadata:name"}},
        {"file:/home/u/a:b.jpg", {"file:/home/u/a:b.jpg"}},
        {"metadata:rating,metadata:rating", {"metadata:rating"}},
        {"Metadata:Rating,METADATA:rating", {"Metadata:Rating"}},
    };
    for (const Case &c : cases) {
        auto alteration = list(c.list);
        ASSERT_TRUE(alteration) << c.list;
        EXPECT_EQ(pairs_of(alteration), c.pairs) << c.list;
        // The written form reads back with the same pairs.
        EXPECT_EQ(pairs_of(list(alteration->to_string().c_str())), c.pairs) << c.list;
    }
    // The written form puts a blank after the comma even when the parsed text had none.
    EXPECT_NE(list("metadata:exif,metadata:md5")->to_string().find(", "), std::string::npos);
}

TEST(Alteration, SingleAndMultipleFormsCompare) {
    auto rating = single("metadata", "rating");
    EXPECT_TRUE(list("metadata:rating")->equals(rating));
    EXPECT_TRUE(rating->equals(list(" metadata : rating ")));

    // A repeated pair makes the multiple form: not equal to the single form, but sharing its pair.
    auto twice = list("metadata:rating,metadata:rating");
    // equals() looks at the form as well as the pairs, in both directions. Code that wants to know
    // whether two alterations touch the same thing should ask contains_any() instead.
    EXPECT_FALSE(twice->equals(rating));
    EXPECT_FALSE(rating->equals(twice));
    EXPECT_TRUE(twice->contains_any(rating));
    EXPECT_TRUE(rating->contains_any(twice));

    auto from_array = Alteration::create_from_array({"metadata:exif", "metadata:md5"});
    // Neither order nor ASCII case counts between two multiple forms.
    EXPECT_TRUE(from_array->equals(list("metadata:md5, METADATA:EXIF")));
    // One pair more is enough to differ, and so is the same number of pairs with one subject
    // changed, as in the next check.
    EXPECT_FALSE(from_array->equals(list("metadata:md5, metadata:exif, metadata:name")));
    EXPECT_FALSE(from_array->equals(list("metadata:md5, image:exif")));
    EXPECT_TRUE(from_array->equals(from_array));
}

TEST(Alteration, QueriesIgnoreAsciiCaseAndTrim) {
    // Trimming covers line ends as well as blanks, and takes place when the alteration is made.
    auto orientation = single(" image ", "orientation\n");
    EXPECT_TRUE(orientation->has_subject("IMAGE"));
    EXPECT_TRUE(orientation->has_detail("IMAGE", "ORIENTATION"));
    EXPECT_FALSE(orientation->has_detail("image", "crop"));
    EXPECT_FALSE(orientation->has_subject("metadata"));

    auto multi = list("contents:added, metadata:time");
    EXPECT_TRUE(multi->has_subject("Metadata"));
    EXPECT_TRUE(multi->has_detail("metadata", "TIME"));
    EXPECT_TRUE(multi->has_detail("contents", "added"));
    // Subject and detail must belong to the same pair. Both words occur in this alteration, but
    // "time" goes with "metadata" only.
    EXPECT_FALSE(multi->has_detail("contents", "time"));
    EXPECT_FALSE(multi->has_subject("image"));

    // Only the first colon separates.
    auto colons = list("metadata:a:b");
    EXPECT_TRUE(colons->has_detail("metadata", "a:b"));
}

TEST(Alteration, GetDetails) {
    auto moved = single("file", "  /photos/2020/a.jpg ");
    ASSERT_TRUE(moved->get_details("file"));
    EXPECT_EQ(*moved->get_details("file"), std::vector<std::string>{"/photos/2020/a.jpg"});
    // The two forms differ when the subject is absent: the single form gives no list at all, while
    // the multiple form, further down, gives an empty one. Callers have to test for the list
    // before they read it.
    EXPECT_FALSE(single("metadata", "name")->get_details("file"));

    auto two_moves = list("file:/a.jpg, file:/b.jpg, metadata:name");
    // Details of a repeated subject come back together, in no fixed order, hence the sort.
    auto details = *two_moves->get_details("FILE");
    std::sort(details.begin(), details.end());
    EXPECT_EQ(details, (std::vector<std::string>{"/a.jpg", "/b.jpg"}));
    ASSERT_TRUE(two_moves->get_details("image"));
    EXPECT_TRUE(two_moves->get_details("image")->empty());
}

TEST(Alteration, ContainsAny) {
    struct Case {
        std::shared_ptr<Alteration> a, b;
        bool shared;
    };
    const Case cases[] = {
        {single("metadata", "name"), list("metadata:name, indexable:keywords"), true},
        {single("metadata", "rating"), list("metadata:name, indexable:keywords"), false},
        {single("metadata", "name"), single("METADATA", "Name"), true},
        {single("metadata", "name"), single("metadata", "title"), false},
        {list("metadata:name, image:crop"), list("image:CROP, backing:master"), true},
        {list("metadata:name, image:crop"), list("image:redeye, metadata:title"), false},
        {list("metadata:name, image:crop"), list("backing:master, file:/x"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a->contains_any(c.b), c.shared) << c.a->to_string() << " / " << c.b->to_string();
        // The relation is symmetric, but each direction may pair the forms differently, single
        // against multiple or the reverse, so both are tried.
        EXPECT_EQ(c.b->contains_any(c.a), c.shared) << c.b->to_string() << " / " << c.a->to_string();
    }
}

TEST(Alteration, CompressMergesWithoutChangingInputs) {
    auto name = single("metadata", "name");
    auto same = single("metadata", "name");
    // Merging with an equal alteration gives back the very same object and not a copy.
    EXPECT_EQ(name->compress(same).get(), name.get());

    auto keywords = single("indexable", "keywords");
    auto merged = name->compress(keywords);
    // When something is added the result is a new object. The inputs may be shared by others, so
    // they must read the same afterwards.
    EXPECT_NE(merged.get(), name.get());
    EXPECT_TRUE(merged->equals(list("metadata:name, indexable:keywords")));
    EXPECT_EQ(name->to_string(), "metadata:name");
    EXPECT_EQ(keywords->to_string(), "indexable:keywords");

    // The pair both sides have must not be counted twice, or the comparison with the three-pair
    // list would fail.
    auto more = merged->compress(list("metadata:name, image:crop"));
    EXPECT_TRUE(more->equals(list("metadata:name, indexable:keywords, image:crop")));
    EXPECT_TRUE(merged->equals(list("metadata:name, indexable:keywords")));
}

TEST(Alteration, MissingInputsAreRefusedWithCriticals) {
    orvtest::LogCapture capture;
    EXPECT_EQ(Alteration::create_from_list(""), nullptr);
    EXPECT_EQ(Alteration::create_from_array({}), nullptr);
    auto name = single("metadata", "name");
    EXPECT_FALSE(name->equals(nullptr));
    EXPECT_FALSE(name->contains_any(nullptr));
    EXPECT_EQ(name->compress(nullptr), nullptr);
    // One critical for each of the five calls above; a call that refused silently, or complained
    // twice, would upset the count.
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_CRITICAL), 5u) << capture.dump();
}

TEST(AlterationDeathTest, MalformedWordsStopTheProgram) {
    EXPECT_DEATH(list("metadata"), "subject_detail.length == 2");
    // The trailing comma leaves an empty last word, which has no colon and so splits into one part
    // instead of two.
    EXPECT_DEATH(list("metadata:name,"), "subject_detail.length == 2");
    // Here the colon is present but the subject is empty once trimmed, so a later check stops it
    // than for a missing colon.
    EXPECT_DEATH(list(" :name"), "subject.length > 0");
    EXPECT_DEATH(single("metadata", "  "), "detail.length > 0");
    // The first word is valid: one bad word anywhere is enough, and no partial alteration is
    // returned.
    EXPECT_DEATH(Alteration::create_from_array({"image:crop", "image:"}), "detail.length > 0");
}
