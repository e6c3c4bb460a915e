/*
 * Decides whether a media source meets the conditions of a search, and converts the enumerations
 * involved to stored names and back. search_conditions_join() asks each condition through
 * SearchCondition::predicate(), which refuses a null source and passes others to the test() of the
 * condition's kind; the operator then combines the answers. Text is compared in lower case on both
 * sides: SearchConditionText::create() lowers the searched text once, while test() lowers the
 * source's texts at each call. The stored names come from constant tables indexed by enumeration
 * value.
 */
#include "searches/SearchCondition.h"

#include <glib.h>
#include <glib/gi18n-lib.h>

#include <algorithm>

#include "Debug.h"
#include "Event.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "Photo.h"
#include "Tag.h"
#include "core/SourceTypes.h"
#include "photos/PhotoFileFormat.h"
#include "util/String.h"

namespace {

constexpr const char LOG_PREFIX[] = "SearchCondition";

// One enumeration's stored names in value order, and the messages of its two
// failure paths.
template <typename Enum, size_t N> struct TextForms {
    // N has to equal the number of names given. A shorter list still compiles and leaves null
    // pointers at the end, and comparing a string with one of those in from_string() is undefined
    // behaviour.
    std::array<const char *, N> names;
    const char *unknown_name;
    const char *unknown_value;

    std::string to_string(Enum value) const {
        const auto index = static_cast<size_t>(value);
        if (index >= N)
            LOG_ERROR("%s", unknown_value);
        return names[index];
    }
    // The comparison is exact and heeds case: in SEARCH_TYPES the text "TAG" is found at index 2
    // and gives the value 2, while "tag" matches nothing. Unmatched text is reported together with
    // the kind of name that was expected, and the return value after that is 0, the first entry of
    // the table.
    Enum from_string(const std::string &text) const {
        for (size_t i = 0; i < N; i++) {
            if (text == names[i])
                return static_cast<Enum>(i);
        }
        LOG_ERROR("%s: %s", unknown_name, text.c_str());
        return static_cast<Enum>(0);
    }
};

// In these tables the position carries the meaning: "ALL" at index 1 is the name of operator value
// 1. Moving a name, or inserting an enumerator without its name at the same place, would change
// how stored names are read back.
const TextForms<SearchOperator, 3> OPERATORS{
    {"ANY", "ALL", "NONE"}, "unrecognized search operator name", "unrecognized search operator enumeration value"};
const TextForms<SearchConditionSearchType, 8> SEARCH_TYPES{
    {"ANY_TEXT", "TITLE", "TAG", "EVENT_NAME", "FILE_NAME", "MEDIA_TYPE", "FLAG_STATE", "RATING"},
    "unrecognized search type name",
    "unrecognized search type enumeration value"};
const TextForms<SearchConditionTextContext, 6> TEXT_CONTEXTS{
    {"CONTAINS", "IS_EXACTLY", "STARTS_WITH", "ENDS_WITH", "DOES_NOT_CONTAIN", "IS_NOT_SET"},
    "unrecognized text search context name",
    "unrecognized text search context enumeration value"};
const TextForms<SearchConditionMediaTypeContext, 2> MEDIA_CONTEXTS{
    {"IS", "IS_NOT"}, "unrecognized media search context name", "unrecognized media search context enumeration value"};
const TextForms<SearchConditionMediaTypeMediaType, 3> MEDIA_TYPES{{"PHOTO_ALL", "PHOTO_RAW", "VIDEO"},
                                                                  "unrecognized media search type name",
                                                                  "unrecognized media search type enumeration value"};
const TextForms<SearchConditionFlaggedState, 2> FLAGGED_STATES{{"FLAGGED", "UNFLAGGED"},
                                                               "unrecognized flagged search state name",
                                                               "unrecognized flagged search state enumeration value"};
const TextForms<SearchConditionRatingContext, 3> RATING_CONTEXTS{
    {"AND_HIGHER", "ONLY", "AND_LOWER"},
    "unrecognized rating search context name",
    "unrecognized rating search context enumeration value"};

std::string lower(const std::string &text) {
    return utf8_strdown(text);
}

// Keeps a missing text missing, so that string_match() can still tell that a field is unset. The
// dereferenced value is a plain string, so the call below picks the other overload and does not
// recurse.
std::optional<std::string> lower(const std::optional<std::string> &text) {
    if (!text)
        return std::nullopt;
    return lower(*text);
}

} // namespace

namespace search_text {

// The argument's enumeration type selects the overload and with it the table.
std::string to_string(SearchOperator value) {
    return OPERATORS.to_string(value);
}
std::string to_string(SearchConditionSearchType value) {
    return SEARCH_TYPES.to_string(value);
}
std::string to_string(SearchConditionTextContext value) {
    return TEXT_CONTEXTS.to_string(value);
}
std::string to_string(SearchConditionMediaTypeContext value) {
    return MEDIA_CONTEXTS.to_string(value);
}
std::string to_string(SearchConditionMediaTypeMediaType value) {
    return MEDIA_TYPES.to_string(value);
}
std::string to_string(SearchConditionFlaggedState value) {
    return FLAGGED_STATES.to_string(value);
}
std::string to_string(SearchConditionRatingContext value) {
    return RATING_CONTEXTS.to_string(value);
}

// Overloads cannot differ by return type alone, so each reverse conversion needs a name of its
// own. The caller must pick the one that fits: "ANY" is an operator name but is unknown to the
// search types.
SearchOperator operator_from_string(const std::string &text) {
    return OPERATORS.from_string(text);
}
SearchConditionSearchType search_type_from_string(const std::string &text) {
    return SEARCH_TYPES.from_string(text);
}
SearchConditionTextContext text_context_from_string(const std::string &text) {
    return TEXT_CONTEXTS.from_string(text);
}
SearchConditionMediaTypeContext media_type_context_from_string(const std::string &text) {
    return MEDIA_CONTEXTS.from_string(text);
}
SearchConditionMediaTypeMediaType media_type_from_string(const std::string &text) {
    return MEDIA_TYPES.from_string(text);
}
SearchConditionFlaggedState flagged_state_from_string(const std::string &text) {
    return FLAGGED_STATES.from_string(text);
}
SearchConditionRatingContext rating_context_from_string(const std::string &text) {
    return RATING_CONTEXTS.from_string(text);
}

} // namespace search_text

std::string search_type_display_text(SearchConditionSearchType type) {
    switch (type) {
    case SearchConditionSearchType::ANY_TEXT:
        return _("Any text");
    case SearchConditionSearchType::TITLE:
        return _("Title");
    case SearchConditionSearchType::TAG:
        return _("Tag");
    case SearchConditionSearchType::EVENT_NAME:
        return _("Event name");
    case SearchConditionSearchType::FILE_NAME:
        return _("File name");
    case SearchConditionSearchType::MEDIA_TYPE:
        return _("Media type");
    case SearchConditionSearchType::FLAG_STATE:
        return _("Favorite state");
    case SearchConditionSearchType::RATING:
        return _("Rating");
    }
    // Each case above returns, so only a value outside the enumerators gets here.
    LOG_ERROR("unrecognized search type enumeration value");
    return "";
}

// Counts on the enumerators being numbered 0 to 7 without gaps. The size 8 also appears in
// SEARCH_TYPES and in the sorting function, so a new type has to be added in step everywhere.
std::array<SearchConditionSearchType, 8> search_type_as_array() {
    std::array<SearchConditionSearchType, 8> types;
    for (size_t i = 0; i < types.size(); i++)
        types[i] = static_cast<SearchConditionSearchType>(i);
    return types;
}

// Sorts by the translated text, so the order can differ from one language to another. After
// sorting, a position in the array no longer equals the enumeration value and must not be cast to
// it.
void search_type_sort_array(std::array<SearchConditionSearchType, 8> &types) {
    std::stable_sort(types.begin(), types.end(), [](SearchConditionSearchType a, SearchConditionSearchType b) {
        return utf8_cs_compare(search_type_display_text(a), search_type_display_text(b)) < 0;
    });
}

// The kinds' test() methods use the source without checking it, so callers should come through
// here. A null source gives false even for negative conditions such as IS_NOT.
bool SearchCondition::predicate(const std::shared_ptr<MediaSource> &source) const {
    CHECK_OR_RETURN_VAL(source != nullptr, false);
    return test(source);
}

// ---- Text ----

std::shared_ptr<SearchConditionText> SearchConditionText::create(SearchConditionSearchType search_type,
                                                                 const std::optional<std::string> &text,
                                                                 SearchConditionTextContext context) {
    // A missing text becomes an empty one. Lowering it here is what makes the match ignore case,
    // since string_match() itself compares exactly.
    return std::shared_ptr<SearchConditionText>(
        new SearchConditionText(search_type, text ? lower(*text) : std::string(), context));
}

// Expects both texts already in lower case. For the needle "sun" and the haystack "sunset",
// CONTAINS, STARTS_WITH and DOES_NOT_CONTAIN give true, true and false, and IS_EXACTLY and
// ENDS_WITH give false. With an empty haystack only DOES_NOT_CONTAIN and IS_NOT_SET hold. An empty
// needle is found in every text that is not empty.
bool SearchConditionText::string_match(SearchConditionTextContext context, const std::string &needle,
                                       const std::optional<std::string> &haystack) {
    // This must be settled first: the cases below dereference the haystack only when it is not
    // empty, so a missing text is never read.
    const bool empty = is_string_empty(haystack);
    switch (context) {
    case SearchConditionTextContext::CONTAINS:
        return !empty && haystack->find(needle) != std::string::npos;
    case SearchConditionTextContext::IS_EXACTLY:
        return !empty && *haystack == needle;
    case SearchConditionTextContext::STARTS_WITH:
        return !empty && haystack->starts_with(needle);
    case SearchConditionTextContext::ENDS_WITH:
        return !empty && haystack->ends_with(needle);
    case SearchConditionTextContext::DOES_NOT_CONTAIN:
        return empty || haystack->find(needle) == std::string::npos;
    case SearchConditionTextContext::IS_NOT_SET:
        return empty;
    }
    return false;
}

// The results of the fields are joined by "or", so one match is enough. With ANY_TEXT all four
// fields are tried: a CONTAINS search for "paris" selects a photo whose title lacks the word but
// whose event is named "Paris 2019".
bool SearchConditionText::test(const std::shared_ptr<MediaSource> &source) const {
    const SearchConditionSearchType type = get_search_type();
    const bool any = type == SearchConditionSearchType::ANY_TEXT;
    bool result = false;
    if (any || type == SearchConditionSearchType::TITLE)
        result |= string_match(context_, text_, lower(source->get_title()));
    if (any || type == SearchConditionSearchType::TAG) {
        // Without a tag collection, or without a list for this source, the pointer is null and the
        // tags count as one unset text, which IS_NOT_SET accepts and CONTAINS does not.
        const TagList *tags = tag_global ? tag_global->find_for_source(*source) : nullptr;
        if (tags) {
            for (const auto &tag : *tags)
                result |= string_match(context_, text_, lower(tag->get_name()));
        } else {
            result |= string_match(context_, text_, std::nullopt);
        }
    }
    if (any || type == SearchConditionSearchType::EVENT_NAME) {
        // A source without an event is matched as an unset text, just like one without tags.
        std::shared_ptr<Event> event = source->get_event();
        result |=
            string_match(context_, text_, event ? std::optional<std::string>(lower(event->get_name())) : std::nullopt);
    }
    if (any || type == SearchConditionSearchType::FILE_NAME)
        result |= string_match(context_, text_, lower(source->get_basename()));
    return result;
}

// ---- Media type ----

std::shared_ptr<SearchConditionMediaType>
SearchConditionMediaType::create(SearchConditionSearchType search_type, SearchConditionMediaTypeContext context,
                                 SearchConditionMediaTypeMediaType media_type) {
    return std::shared_ptr<SearchConditionMediaType>(new SearchConditionMediaType(search_type, context, media_type));
}

bool SearchConditionMediaType::test(const std::shared_ptr<MediaSource> &source) const {
    bool is_type = false;
    switch (media_type_) {
    case SearchConditionMediaTypeMediaType::PHOTO_ALL:
        is_type = std::dynamic_pointer_cast<Photo>(source) != nullptr;
        break;
    case SearchConditionMediaTypeMediaType::PHOTO_RAW: {
        auto photo = std::dynamic_pointer_cast<Photo>(source);
        // The format looked at is that of the master file. The pointer is checked first because
        // the cast gives null for a source that is not a Photo, such as a video.
        is_type = photo && photo->get_master_file_format() == PhotoFileFormat::RAW;
        break;
    }
    case SearchConditionMediaTypeMediaType::VIDEO:
        is_type = std::dynamic_pointer_cast<VideoSource>(source) != nullptr;
        break;
    default:
        LOG_ERROR("unrecognized media search type enumeration value");
    }
    // Equal truth values mean a match, which lets one line serve both contexts. For a video and
    // "IS_NOT PHOTO_RAW", is_type is false and the comparison with IS is false too, so the
    // condition holds.
    return is_type == (context_ == SearchConditionMediaTypeContext::IS);
}

// ---- Flag state ----

std::shared_ptr<SearchConditionFlagged> SearchConditionFlagged::create(SearchConditionSearchType search_type,
                                                                       SearchConditionFlaggedState state) {
    return std::shared_ptr<SearchConditionFlagged>(new SearchConditionFlagged(search_type, state));
}

bool SearchConditionFlagged::test(const std::shared_ptr<MediaSource> &source) const {
    auto *flaggable = dynamic_cast<Flaggable *>(source.get());
    // A source that cannot be flagged at all counts as unflagged, so UNFLAGGED selects it.
    const bool flagged = flaggable != nullptr && flaggable->is_flagged();
    switch (state_) {
    case SearchConditionFlaggedState::FLAGGED:
        return flagged;
    case SearchConditionFlaggedState::UNFLAGGED:
        return !flagged;
    }
    LOG_ERROR("unrecognized flagged search state");
    return false;
}

// ---- Rating ----

std::shared_ptr<SearchConditionRating> SearchConditionRating::create(SearchConditionSearchType search_type,
                                                                     Rating rating,
                                                                     SearchConditionRatingContext context) {
    return std::shared_ptr<SearchConditionRating>(new SearchConditionRating(search_type, rating, context));
}

bool SearchConditionRating::test(const std::shared_ptr<MediaSource> &source) const {
    // Ratings are compared as integers, so their numeric order matters, and both open ranges
    // include the wanted rating. For a wanted 3, a source rated 4 passes AND_HIGHER only, while
    // one rated 3 passes all three contexts.
    const auto have = static_cast<int32_t>(source->get_rating());
    const auto want = static_cast<int32_t>(rating_);
    switch (context_) {
    case SearchConditionRatingContext::AND_HIGHER:
        return have >= want;
    case SearchConditionRatingContext::ONLY:
        return have == want;
    case SearchConditionRatingContext::AND_LOWER:
        return have <= want;
    }
    LOG_ERROR("unknown rating search context");
    return false;
}

bool search_conditions_join(SearchOperator op, const SearchConditionList &conditions,
                            const std::shared_ptr<MediaSource> &source) {
    // The starting value is also the answer for an empty list: ANY selects nothing, ALL and NONE
    // select everything. For conditions that test true and then false, ANY becomes true and stays
    // so, ALL goes from true to false, and NONE is false from the first one on.
    bool result = op != SearchOperator::ANY;
    for (const auto &condition : conditions) {
        // Tested before the operator is looked at, so every condition runs even when the result
        // can no longer change.
        const bool test = condition->predicate(source);
        switch (op) {
        case SearchOperator::ANY:
            result = result || test;
            break;
        case SearchOperator::ALL:
            result = result && test;
            break;
        case SearchOperator::NONE:
            result = result && !test;
            break;
        }
    }
    return result;
}
