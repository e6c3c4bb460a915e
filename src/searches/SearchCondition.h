// The conditions of a saved search: the operator that joins them, the four kinds
// of condition (text, media type, favourite state, rating), the test each applies
// to one photo or video, and the exact text forms under which the catalogue keeps
// every enumeration value. Pure model logic, main thread only; a condition never
// changes once made, so searches, the catalogue layer and the editor share them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Rating.h"

class MediaSource;

enum class SearchOperator : int32_t { ANY = 0, ALL = 1, NONE = 2 };

enum class SearchConditionSearchType : int32_t {
    ANY_TEXT = 0,
    TITLE = 1,
    TAG = 2,
    EVENT_NAME = 3,
    FILE_NAME = 4,
    MEDIA_TYPE = 5,
    FLAG_STATE = 6,
    RATING = 7,
};

enum class SearchConditionTextContext : int32_t {
    CONTAINS = 0,
    IS_EXACTLY = 1,
    STARTS_WITH = 2,
    ENDS_WITH = 3,
    DOES_NOT_CONTAIN = 4,
    IS_NOT_SET = 5,
};

enum class SearchConditionMediaTypeContext : int32_t { IS = 0, IS_NOT = 1 };
enum class SearchConditionMediaTypeMediaType : int32_t { PHOTO_ALL = 0, PHOTO_RAW = 1, VIDEO = 2 };
enum class SearchConditionFlaggedState : int32_t { FLAGGED = 0, UNFLAGGED = 1 };
enum class SearchConditionRatingContext : int32_t { AND_HIGHER = 0, ONLY = 1, AND_LOWER = 2 };

// Text forms: the value's name, upper case with underscores, compared byte for
// byte. A text that names no value is a damaged catalogue and ends the program.
namespace search_text {

std::string to_string(SearchOperator value);
std::string to_string(SearchConditionSearchType value);
std::string to_string(SearchConditionTextContext value);
std::string to_string(SearchConditionMediaTypeContext value);
std::string to_string(SearchConditionMediaTypeMediaType value);
std::string to_string(SearchConditionFlaggedState value);
std::string to_string(SearchConditionRatingContext value);

SearchOperator operator_from_string(const std::string &text);
SearchConditionSearchType search_type_from_string(const std::string &text);
SearchConditionTextContext text_context_from_string(const std::string &text);
SearchConditionMediaTypeContext media_type_context_from_string(const std::string &text);
SearchConditionMediaTypeMediaType media_type_from_string(const std::string &text);
SearchConditionFlaggedState flagged_state_from_string(const std::string &text);
SearchConditionRatingContext rating_context_from_string(const std::string &text);

} // namespace search_text

// The translated text the editor shows for a search type.
std::string search_type_display_text(SearchConditionSearchType type);
// All eight search types in value order.
std::array<SearchConditionSearchType, 8> search_type_as_array();
// Sorts search types by their translated display texts (UTF-8 collation).
void search_type_sort_array(std::array<SearchConditionSearchType, 8> &types);

class SearchCondition {
public:
    virtual ~SearchCondition() = default;
    SearchCondition(const SearchCondition &) = delete;
    SearchCondition &operator=(const SearchCondition &) = delete;

    SearchConditionSearchType get_search_type() const { return search_type_; }
    // Whether the photo or video meets the condition; false (with a critical
    // message) for anything that is not a media source.
    bool predicate(const std::shared_ptr<MediaSource> &source) const;

protected:
    explicit SearchCondition(SearchConditionSearchType search_type) : search_type_(search_type) {}
    virtual bool test(const std::shared_ptr<MediaSource> &source) const = 0;

private:
    SearchConditionSearchType search_type_;
};

using SearchConditionList = std::vector<std::shared_ptr<const SearchCondition>>;

class SearchConditionText : public SearchCondition {
public:
    // The text is kept in lower case; none is kept as the empty text.
    static std::shared_ptr<SearchConditionText> create(SearchConditionSearchType search_type,
                                                       const std::optional<std::string> &text,
                                                       SearchConditionTextContext context);
    const std::string &get_text() const { return text_; }
    SearchConditionTextContext get_context() const { return context_; }

    // One match of the (lower-case) needle against one lower-cased property, none
    // standing for an unset property.
    static bool string_match(SearchConditionTextContext context, const std::string &needle,
                             const std::optional<std::string> &haystack);

protected:
    bool test(const std::shared_ptr<MediaSource> &source) const override;

private:
    SearchConditionText(SearchConditionSearchType search_type, std::string text, SearchConditionTextContext context)
        : SearchCondition(search_type), text_(std::move(text)), context_(context) {}
    std::string text_;
    SearchConditionTextContext context_;
};

class SearchConditionMediaType : public SearchCondition {
public:
    static std::shared_ptr<SearchConditionMediaType> create(SearchConditionSearchType search_type,
                                                            SearchConditionMediaTypeContext context,
                                                            SearchConditionMediaTypeMediaType media_type);
    SearchConditionMediaTypeMediaType get_media_type() const { return media_type_; }
    SearchConditionMediaTypeContext get_context() const { return context_; }

protected:
    bool test(const std::shared_ptr<MediaSource> &source) const override;

private:
    SearchConditionMediaType(SearchConditionSearchType search_type, SearchConditionMediaTypeContext context,
                             SearchConditionMediaTypeMediaType media_type)
        : SearchCondition(search_type), context_(context), media_type_(media_type) {}
    SearchConditionMediaTypeContext context_;
    SearchConditionMediaTypeMediaType media_type_;
};

class SearchConditionFlagged : public SearchCondition {
public:
    static std::shared_ptr<SearchConditionFlagged> create(SearchConditionSearchType search_type,
                                                          SearchConditionFlaggedState state);
    SearchConditionFlaggedState get_state() const { return state_; }

protected:
    bool test(const std::shared_ptr<MediaSource> &source) const override;

private:
    SearchConditionFlagged(SearchConditionSearchType search_type, SearchConditionFlaggedState state)
        : SearchCondition(search_type), state_(state) {}
    SearchConditionFlaggedState state_;
};

class SearchConditionRating : public SearchCondition {
public:
    static std::shared_ptr<SearchConditionRating> create(SearchConditionSearchType search_type, Rating rating,
                                                         SearchConditionRatingContext context);
    Rating get_rating() const { return rating_; }
    SearchConditionRatingContext get_context() const { return context_; }

protected:
    bool test(const std::shared_ptr<MediaSource> &source) const override;

private:
    SearchConditionRating(SearchConditionSearchType search_type, Rating rating, SearchConditionRatingContext context)
        : SearchCondition(search_type), rating_(rating), context_(context) {}
    Rating rating_;
    SearchConditionRatingContext context_;
};

// Joins the conditions' results under the operator: ANY by OR from false, ALL by
// AND from true, NONE by AND NOT from true. Every condition is evaluated.
bool search_conditions_join(SearchOperator op, const SearchConditionList &conditions,
                            const std::shared_ptr<MediaSource> &source);
