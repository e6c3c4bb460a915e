// The conditions of saved searches over real library photos and videos with
// titles, tags, events, ratings and favourite marks.
#include "media/ContainerTestSupport.h"
#include "support/TestPhoto.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "searches/SearchCondition.h"

namespace {

using Ctx = SearchConditionTextContext;
using Type = SearchConditionSearchType;

// An unset haystack and an empty one give the same answer in these cases: only DOES_NOT_CONTAIN
// and IS_NOT_SET accept them, and the other contexts fail even for an empty needle.
TEST(SearchConditionMatch, ContextsOverEmptyAndFilledHaystacks) {
    struct Case {
        Ctx context;
        std::string needle;
        std::optional<std::string> haystack;
        bool expected;
    };
    // The empty needle is the case to watch. It is contained in "home", so CONTAINS holds and
    // DOES_NOT_CONTAIN fails, yet IS_EXACTLY rejects it against an empty haystack although the two
    // are equal. The value 17 lies outside the enumeration and must match nothing.
    const Case cases[] = {
        {Ctx::CONTAINS, "sea", std::nullopt, false},
        {Ctx::CONTAINS, "sea", "", false},
        {Ctx::CONTAINS, "sea", "seaside", true},
        {Ctx::CONTAINS, "sea", "home", false},
        {Ctx::CONTAINS, "", "home", true},
        {Ctx::IS_EXACTLY, "sea", "sea", true},
        {Ctx::IS_EXACTLY, "sea", "seaside", false},
        {Ctx::IS_EXACTLY, "", std::nullopt, false},
        {Ctx::IS_EXACTLY, "", "", false},
        {Ctx::STARTS_WITH, "sea", "seaside", true},
        {Ctx::STARTS_WITH, "side", "seaside", false},
        {Ctx::STARTS_WITH, "", "x", true},
        {Ctx::STARTS_WITH, "", std::nullopt, false},
        {Ctx::ENDS_WITH, "side", "seaside", true},
        {Ctx::ENDS_WITH, "sea", "seaside", false},
        {Ctx::ENDS_WITH, "sea", "", false},
        {Ctx::DOES_NOT_CONTAIN, "sea", std::nullopt, true},
        {Ctx::DOES_NOT_CONTAIN, "sea", "", true},
        {Ctx::DOES_NOT_CONTAIN, "sea", "home", true},
        {Ctx::DOES_NOT_CONTAIN, "sea", "seaside", false},
        {Ctx::DOES_NOT_CONTAIN, "", "home", false},
        {Ctx::IS_NOT_SET, "sea", std::nullopt, true},
        {Ctx::IS_NOT_SET, "sea", "", true},
        {Ctx::IS_NOT_SET, "sea", "sea", false},
        {static_cast<Ctx>(17), "", std::nullopt, false},
        {static_cast<Ctx>(17), "", "sea", false},
    };
    for (const Case &c : cases) {
        // The label does not ask for the text form of 17 and prints CONTAINS instead, so a failure
        // reported as CONTAINS with an empty needle in 'sea' or in unset belongs to one of the two
        // rows with 17.
        EXPECT_EQ(SearchConditionText::string_match(c.context, c.needle, c.haystack), c.expected)
            << search_text::to_string(c.context == static_cast<Ctx>(17) ? Ctx::CONTAINS : c.context) << " '" << c.needle
            << "' in " << (c.haystack ? "'" + *c.haystack + "'" : "unset");
    }
}

TEST(SearchConditionText, TextIsKeptInLowerCase) {
    // Lowering covers letters outside ASCII: the capital Ü becomes ü. It happens when the
    // condition is created, so the text read back is already in the form used for matching.
    EXPECT_EQ(SearchConditionText::create(Type::TITLE, std::string("BeACH Ünd"), Ctx::CONTAINS)->get_text(),
              "beach ünd");
    // An unset text becomes the empty string, so under CONTAINS it behaves as the empty needle and
    // selects whatever has a value.
    EXPECT_EQ(SearchConditionText::create(Type::TITLE, std::nullopt, Ctx::CONTAINS)->get_text(), "");
    // A stored text of other bytes than UTF-8 is lowered as the valid text it
    // repairs to, each byte that begins no character one U+FFFD.
    EXPECT_EQ(SearchConditionText::create(Type::TITLE,
                                          std::string("BE\xc3"
                                                      "ACH \xff\xfeX"),
                                          Ctx::CONTAINS)
                  ->get_text(),
              "be\xef\xbf\xbd"
              "ach \xef\xbf\xbd\xef\xbf\xbdx");
}

TEST(SearchConditionText, TextFormsAreExactAndRoundTrip) {
    // The bound is the number of operators, ANY, ALL and NONE, numbered from 0. An operator added
    // later is not covered until the bound grows; the same goes for the six text contexts below.
    for (int i = 0; i < 3; i++) {
        auto value = static_cast<SearchOperator>(i);
        EXPECT_EQ(search_text::operator_from_string(search_text::to_string(value)), value);
    }
    // This loop takes its values from the array, so a search type added there is covered without a
    // change here.
    for (Type type : search_type_as_array())
        EXPECT_EQ(search_text::search_type_from_string(search_text::to_string(type)), type);
    for (int i = 0; i < 6; i++) {
        auto value = static_cast<Ctx>(i);
        EXPECT_EQ(search_text::text_context_from_string(search_text::to_string(value)), value);
    }
    // The round trips above would still pass if both directions changed their spelling together.
    // These literals pin the spelling itself, which existing catalogues contain and which
    // therefore has to stay as it is.
    EXPECT_EQ(search_text::to_string(SearchOperator::ANY), "ANY");
    EXPECT_EQ(search_text::to_string(Type::EVENT_NAME), "EVENT_NAME");
    EXPECT_EQ(search_text::to_string(SearchConditionMediaTypeMediaType::PHOTO_RAW), "PHOTO_RAW");
    EXPECT_EQ(search_text::media_type_context_from_string("IS_NOT"), SearchConditionMediaTypeContext::IS_NOT);
    EXPECT_EQ(search_text::flagged_state_from_string("UNFLAGGED"), SearchConditionFlaggedState::UNFLAGGED);
    EXPECT_EQ(search_text::rating_context_from_string("AND_LOWER"), SearchConditionRatingContext::AND_LOWER);
}

// A damaged stored text ends the program with the enumeration's message.
TEST(SearchConditionTextDeathTest, DamagedStoredTextsAreFatal) {
    // The child process starts the test afresh and builds the table again before it reaches its
    // own case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        // Wrapped in a function so that the fatal call runs inside EXPECT_DEATH's child and not
        // while the table is being built.
        std::function<void()> parse;
        // Searched for as a regular expression in the child's error output, so the beginning of a
        // message is enough. The inputs are near misses, with the wrong case, a space before or
        // after, or nothing at all, and show that the parsers neither trim nor fold case.
        const char *message;
    } cases[] = {
        {[] { search_text::operator_from_string("any"); }, "unrecognized search operator name: any"},
        {[] { search_text::operator_from_string(" ANY"); }, "unrecognized search operator name:  ANY"},
        {[] { search_text::search_type_from_string("Title"); }, "unrecognized search type name: Title"},
        {[] { search_text::text_context_from_string("CONTAINS "); }, "unrecognized text search context name"},
        {[] { search_text::media_type_context_from_string(""); }, "unrecognized media search context name"},
        {[] { search_text::media_type_from_string("RAW"); }, "unrecognized media search type name: RAW"},
        {[] { search_text::flagged_state_from_string("flagged"); }, "unrecognized flagged search state name"},
        {[] { search_text::rating_context_from_string("HIGHER"); }, "unrecognized rating search context name"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(c.parse(), c.message);
}

TEST(SearchConditionText, SearchTypesSortByDisplayText) {
    auto types = search_type_as_array();
    // Before sorting, the array has its own order, which starts with ANY_TEXT.
    EXPECT_EQ(types.front(), Type::ANY_TEXT);
    search_type_sort_array(types);
    std::vector<std::string> texts;
    for (Type type : types)
        texts.push_back(search_type_display_text(type));
    // The order follows the words shown to the user, not the enumerators: FLAG_STATE reads
    // "Favorite state" and so comes before "File name", although FILE_NAME would precede
    // FLAG_STATE.
    EXPECT_EQ(texts, (std::vector<std::string>{"Any text", "Event name", "Favorite state", "File name", "Media type",
                                               "Rating", "Tag", "Title"}));
}

// Four media that differ in every property the conditions look at. The expected vectors in the
// tests below rely on the order seaside, plain, video, raw.
class SearchConditionTest : public containertest::ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        // seaside: titled "BEACH day", tagged Seaside and Home, in the event
        // "Summer", favourite, five stars.
        PhotoRow seaside = stored(1457172000);
        // The event has to exist first to supply the id that is then written into the photo's row.
        // Both steps come before start(), which loads the rows.
        EventID summer = stored_event(seaside, std::string("Summer"));
        PhotoTable::get_instance()->set_event(seaside.photo_id, summer);
        // plain: nothing set, in no event, rejected.
        PhotoRow plain = stored(1457175600);
        VideoRow clip = stored_video(1457179200);
        // The library objects can be fetched only after this, and the titles, ratings, flag and
        // tags are then set through those objects.
        start();
        photos = {photo_of(seaside), photo_of(plain)};
        video = video_of(clip);
        // A fatal failure in SetUp keeps the test body from running, so no null medium is used
        // there or in the lines below.
        ASSERT_TRUE(photos[0] && photos[1] && video);
        photos[0]->set_title(std::string("BEACH day"));
        photos[0]->set_rating(Rating::FIVE);
        photos[0]->mark_flagged();
        photos[1]->set_rating(Rating::REJECTED);
        video->set_title(std::string("Harbour"));
        video->set_rating(Rating::THREE);
        // Two tags on one photo, of which only the first contains "sea", let the tag cases show
        // how several values are judged.
        Tag::for_name("Seaside")->attach(photos[0]);
        Tag::for_name("Home")->attach(photos[0]);
        Tag::for_name("harbour")->attach(video);

        // A RAW photo built from its row: the library's start-up skips RAW rows.
        PhotoRow raw_row;
        // The file state is borrowed from like_, then the path and format are replaced: the .CR2
        // name serves the file name case and the RAW format the media type cases.
        raw_row.master = phototest::PhotoTest::state_of(like_);
        raw_row.master.filepath = path("IMG_0001.CR2");
        raw_row.master.file_format = PhotoFileFormat::RAW;
        raw_row.md5 = "raw-md5";
        ASSERT_TRUE(PhotoTable::get_instance()->add(raw_row).is_valid());
        raw = mediatest::TestPhoto::create(raw_row);
    }

    // Which of seaside, plain, video and raw the condition selects.
    std::vector<bool> selects(const std::shared_ptr<const SearchCondition> &condition) {
        // Each predicate is called directly, without a saved search or an operator in between, so
        // a wrong entry points to the condition itself.
        return {condition->predicate(photos[0]), condition->predicate(photos[1]), condition->predicate(video),
                condition->predicate(raw)};
    }

    // Index 0 is seaside and index 1 is plain.
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    std::shared_ptr<Video> video;
    // Held apart from photos because it is built as a TestPhoto and is not a LibraryPhoto taken
    // from the library.
    std::shared_ptr<Photo> raw;
};

TEST_F(SearchConditionTest, TextConditionsOverTheirProperties) {
    // Takes a plain C string and so cannot express an unset text; the two cases that need one call
    // create directly with nullopt.
    auto text = [](Type type, const char *needle, Ctx context) {
        return SearchConditionText::create(type, std::string(needle), context);
    };
    struct Case {
        std::shared_ptr<const SearchCondition> condition;
        std::vector<bool> expected; // seaside, plain, video, raw
        const char *what;
    };
    // The needle "Beach" is kept as "beach" and compared with the title as "beach day", so it
    // matches at the start but not exactly. Where a medium has several values, one that fits is
    // enough: for "sea", Seaside satisfies CONTAINS and Home satisfies DOES_NOT_CONTAIN, so the
    // same photo is selected by both. DOES_NOT_CONTAIN is therefore not the opposite of CONTAINS
    // for tags or for ANY_TEXT, and media without tags satisfy it too.
    const Case cases[] = {
        {text(Type::TITLE, "Beach", Ctx::CONTAINS), {true, false, false, false}, "title contains"},
        {text(Type::TITLE, "Beach", Ctx::STARTS_WITH), {true, false, false, false}, "title starts with"},
        {text(Type::TITLE, "Beach", Ctx::IS_EXACTLY), {false, false, false, false}, "title is exactly"},
        {text(Type::TITLE, "x", Ctx::IS_NOT_SET), {false, true, false, true}, "title is not set"},
        {text(Type::TITLE, "beach", Ctx::DOES_NOT_CONTAIN), {false, true, true, true}, "title lacks"},
        {SearchConditionText::create(Type::TITLE, std::nullopt, Ctx::CONTAINS),
         {true, false, true, false},
         "unset text under contains"},
        {SearchConditionText::create(Type::TITLE, std::nullopt, Ctx::IS_EXACTLY),
         {false, false, false, false},
         "unset text under is exactly"},
        // Seaside and Home: one tag has it, the other lacks it.
        {text(Type::TAG, "sea", Ctx::CONTAINS), {true, false, false, false}, "tag contains"},
        {text(Type::TAG, "sea", Ctx::DOES_NOT_CONTAIN), {true, true, true, true}, "tag lacks"},
        {text(Type::TAG, "x", Ctx::IS_NOT_SET), {false, true, false, true}, "no tags"},
        {text(Type::EVENT_NAME, "summer", Ctx::IS_EXACTLY), {true, false, false, false}, "event name"},
        {text(Type::EVENT_NAME, "x", Ctx::IS_NOT_SET), {false, true, true, true}, "no event"},
        {text(Type::FILE_NAME, ".cr2", Ctx::ENDS_WITH), {false, false, false, true}, "file name"},
        {text(Type::FILE_NAME, "PHOTO", Ctx::STARTS_WITH), {true, true, false, false}, "file name upper"},
        // Joined by OR: the harbour video has it in its title and its tag.
        {text(Type::ANY_TEXT, "harbour", Ctx::CONTAINS), {false, false, true, false}, "any text"},
        // Every untitled medium lacks the text in its (unset) title.
        {text(Type::ANY_TEXT, "beach", Ctx::DOES_NOT_CONTAIN), {true, true, true, true}, "any text lacks"},
        {text(Type::ANY_TEXT, "day", Ctx::IS_NOT_SET), {false, true, true, true}, "any text not set"},
        // A text condition under a non-text search type selects nothing.
        {text(Type::RATING, "", Ctx::IS_NOT_SET), {false, false, false, false}, "rating as text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selects(c.condition), c.expected) << c.what;
}

TEST_F(SearchConditionTest, MediaTypeFlagAndRatingConditions) {
    using MT = SearchConditionMediaTypeMediaType;
    using MC = SearchConditionMediaTypeContext;
    using RC = SearchConditionRatingContext;
    // create takes the context before the media type, the reverse of this helper, whereas the
    // rating condition takes its value first.
    auto media = [](MT type, MC context) { return SearchConditionMediaType::create(Type::MEDIA_TYPE, context, type); };
    auto rating = [](Rating value, RC context) { return SearchConditionRating::create(Type::RATING, value, context); };
    struct Case {
        std::shared_ptr<const SearchCondition> condition;
        std::vector<bool> expected; // seaside (5, flagged), plain (rejected), video (3), raw (unrated)
        const char *what;
    };
    // Ratings are ordered rejected, unrated, then one to five, and both bounds include the value
    // itself. "Unrated and higher" thus takes raw but leaves out the rejected photo, while "three
    // and lower" takes video, raw and the rejected one. PHOTO_ALL includes RAW photos, so its
    // negation leaves just the video.
    const Case cases[] = {
        {media(MT::PHOTO_ALL, MC::IS), {true, true, false, true}, "any photo"},
        {media(MT::PHOTO_ALL, MC::IS_NOT), {false, false, true, false}, "not a photo"},
        {media(MT::PHOTO_RAW, MC::IS), {false, false, false, true}, "raw"},
        {media(MT::PHOTO_RAW, MC::IS_NOT), {true, true, true, false}, "not raw"},
        {media(MT::VIDEO, MC::IS), {false, false, true, false}, "video"},
        {SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::FLAGGED),
         {true, false, false, false},
         "favourite"},
        {SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::UNFLAGGED),
         {false, true, true, true},
         "not favourite"},
        {rating(Rating::ONE, RC::AND_HIGHER), {true, false, true, false}, "one and higher"},
        {rating(Rating::THREE, RC::AND_LOWER), {false, true, true, true}, "three and lower"},
        {rating(Rating::UNRATED, RC::AND_HIGHER), {true, false, true, true}, "unrated and higher"},
        {rating(Rating::UNRATED, RC::ONLY), {false, false, false, true}, "unrated only"},
        {rating(Rating::REJECTED, RC::ONLY), {false, true, false, false}, "rejected only"},
        {rating(Rating::REJECTED, RC::AND_LOWER), {false, true, false, false}, "rejected and lower"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selects(c.condition), c.expected) << c.what;
}

TEST_F(SearchConditionTest, OperatorsJoinEveryCondition) {
    const SearchConditionList none_given;
    // Seaside alone meets the first condition and the video alone meets the second. No medium
    // meets both, which makes the three operators give three different answers.
    const SearchConditionList flagged_or_five = {
        SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::FLAGGED),
        SearchConditionRating::create(Type::RATING, Rating::THREE, SearchConditionRatingContext::ONLY),
    };
    // Reports the media in the same order as selects.
    auto join = [&](SearchOperator op, const SearchConditionList &list) {
        return std::vector<bool>{search_conditions_join(op, list, photos[0]),
                                 search_conditions_join(op, list, photos[1]), search_conditions_join(op, list, video),
                                 search_conditions_join(op, list, raw)};
    };
    // With no conditions ANY finds none that holds and selects nothing, while ALL and NONE find
    // none that objects and select everything. A search saved without conditions therefore depends
    // on its operator alone.
    EXPECT_EQ(join(SearchOperator::ANY, none_given), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(join(SearchOperator::ALL, none_given), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(join(SearchOperator::NONE, none_given), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(join(SearchOperator::ANY, flagged_or_five), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(join(SearchOperator::ALL, flagged_or_five), (std::vector<bool>{false, false, false, false}));
    // NONE is the exact opposite of ANY, here and for the empty list: it leaves plain and raw,
    // which meet neither condition.
    EXPECT_EQ(join(SearchOperator::NONE, flagged_or_five), (std::vector<bool>{false, true, false, true}));
}

} // namespace
