// The choices of the rating control of the filter bar and the rating range each
// one stands for; the view filters of a page's search bar: SearchViewFilter holds
// the bar's state (text, rating, favourites, kinds of media, the content-search
// result), DefaultSearchViewFilter decides view by view what stays visible.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Rating.h"
#include "core/ViewFilter.h"
#include "util/IdSet.h"

class MediaSource;

// Which controls of the bar a page supports.
enum class SearchFilterCriteria : uint32_t {
    NONE = 0,
    RECURSIVE = 1 << 0,
    TEXT = 1 << 1,
    FLAG = 1 << 2,
    MEDIA = 1 << 3,
    RATING = 1 << 4,
    ALL = 0xFFFFFFFF,
};

inline SearchFilterCriteria operator|(SearchFilterCriteria a, SearchFilterCriteria b) {
    return static_cast<SearchFilterCriteria>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
inline SearchFilterCriteria operator&(SearchFilterCriteria a, SearchFilterCriteria b) {
    return static_cast<SearchFilterCriteria>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

namespace search_filter_criteria {
inline bool has(SearchFilterCriteria set, SearchFilterCriteria bit) {
    return (set & bit) != SearchFilterCriteria::NONE;
}
// "none", "recursive", "text", "flag", "media", "rating", "all"; null for other values.
const char *get_nick(SearchFilterCriteria value);
} // namespace search_filter_criteria

enum class RatingFilter : int {
    NO_FILTER = 0,
    REJECTED_OR_HIGHER = 1,
    UNRATED_OR_HIGHER = 2,
    ONE_OR_HIGHER = 3,
    TWO_OR_HIGHER = 4,
    THREE_OR_HIGHER = 5,
    FOUR_OR_HIGHER = 6,
    FIVE_OR_HIGHER = 7,
    REJECTED_ONLY = 8,
    UNRATED_ONLY = 9,
    ONE_ONLY = 10,
    TWO_ONLY = 11,
    THREE_ONLY = 12,
    FOUR_ONLY = 13,
    FIVE_ONLY = 14,
};

namespace rating_filter {
// "no-filter", "rejected-or-higher", ... "five-only"; null outside the range.
const char *get_nick(RatingFilter value);
// The lowest rating shown and whether higher ratings are shown too. Unrated-only
// gives the same pair as unrated-or-higher: unrated media are not singled out.
// Values outside the range give no filter.
void get_rating_range(RatingFilter value, Rating &rating, bool &allow_higher);
} // namespace rating_filter

// The state of a page's search bar. The filter never refreshes the view by itself:
// whoever changes its state emits "refresh" afterwards.
class SearchViewFilter : public ViewFilter {
public:
    // Every view passes; DefaultSearchViewFilter decides.
    bool predicate(const DataView &view) override;
    // The controls that apply to the page. A class that does not say logs a
    // critical message and gives none.
    virtual SearchFilterCriteria get_criteria();

    void set_rating_filter(RatingFilter filter);
    RatingFilter get_rating_filter() const { return rating_filter_; }
    Rating get_rating() const { return rating_; }
    bool get_rating_allow_higher() const { return rating_allow_higher_; }

    // Lower-cased; split at every single blank (empty words included). Empties the
    // word caches; the content-search result stays.
    void set_search_filter(const std::optional<std::string> &text);
    bool has_search_filter() const { return search_filter_.has_value() && !search_filter_->empty(); }
    const std::optional<std::string> &get_search_filter() const { return search_filter_; }
    const std::vector<std::string> &get_search_filter_words() const { return search_filter_words_; }
    void clear_search_filter();

    bool get_flagged() const { return flagged_; }
    void set_flagged(bool flagged) { flagged_ = flagged; }
    bool get_show_media_video() const { return show_media_video_; }
    void set_show_media_video(bool show) { show_media_video_ = show; }
    bool get_show_media_photos() const { return show_media_photos_; }
    void set_show_media_photos(bool show) { show_media_photos_ = show; }
    bool get_show_media_raw() const { return show_media_raw_; }
    void set_show_media_raw(bool show) { show_media_raw_ = show; }
    // At least one kind chosen and not all three.
    bool filter_by_media_type() const;

    // Whether a library photo's recognised text, or the name of a named person on
    // it, contains the word. The catalogue is asked once per word until the text
    // changes.
    bool matches_ocr(const MediaSource &source, const std::string &word);
    bool matches_face_person(const MediaSource &source, const std::string &word);

    void set_content_search_matches(const std::vector<int64_t> &matches, const std::string &query_key);
    void clear_content_search_matches();
    bool has_content_search_matches() const;
    const std::optional<std::string> &get_content_search_key() const { return content_search_key_; }
    // True for a photo that the current content search returned.
    bool matches_content_search(const MediaSource &source) const;

protected:
    SearchViewFilter() = default;
    // matches_ocr and matches_face_person for a library photo's id.
    bool ocr_matches(const std::string &word, int64_t photo_id);
    bool face_person_matches(const std::string &word, int64_t photo_id);
    // matches_content_search for a photo's id.
    bool matches_content_search(int64_t photo_id) const;

    // The photo ids the catalogue gives for the i-th word of the search: asked for
    // once per word, then kept at hand for the rest of the views.
    const std::unordered_set<int64_t> &word_ocr_ids(size_t index);
    const std::unordered_set<int64_t> &word_person_ids(size_t index);

private:
    void clear_word_caches();
    const std::unordered_set<int64_t> &ocr_ids(const std::string &word);
    const std::unordered_set<int64_t> &person_ids(const std::string &word);

    bool rating_allow_higher_ = true;
    Rating rating_ = Rating::REJECTED;
    RatingFilter rating_filter_ = RatingFilter::REJECTED_OR_HIGHER;
    bool flagged_ = false;
    bool show_media_video_ = true;
    bool show_media_photos_ = true;
    bool show_media_raw_ = true;
    std::optional<std::string> search_filter_;
    std::vector<std::string> search_filter_words_;
    // Word -> the photo ids the catalogue returned for it, filled as the predicate
    // meets each word.
    std::unordered_map<std::string, std::unordered_set<int64_t>> ocr_matches_;
    std::unordered_map<std::string, std::unordered_set<int64_t>> person_matches_;
    // By the words' places: entries of the two maps, or none before the word's first
    // look-up (the maps' entries stay where they are until the maps are emptied).
    std::vector<const std::unordered_set<int64_t> *> word_ocr_ids_;
    std::vector<const std::unordered_set<int64_t> *> word_person_ids_;
    std::optional<IdSet> content_search_matches_;
    std::optional<std::string> content_search_key_;
};

// The predicate of the search bar over views of media; subclasses say which
// controls apply to their page.
class DefaultSearchViewFilter : public SearchViewFilter {
public:
    // The tests the criteria name, in the order rating, favourites, kind of media,
    // text; the first that fails hides the view.
    bool predicate(const DataView &view) override;
    // The view's source, then the medium's keywords and the photo's row.
    void prefetch(const DataView &view, bool near) const override;

protected:
    DefaultSearchViewFilter() = default;

private:
    bool text_matches(MediaSource &media);
};
