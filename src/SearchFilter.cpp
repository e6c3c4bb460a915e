/*
 * Decides which views a page shows by testing their media against a rating, a flag, the media type
 * and a search text. The setters store settings in a form that is quick to test: a rating filter
 * becomes a bound, a text becomes a list of words. DefaultSearchViewFilter::predicate reads them
 * for each view and tests the text last. Words that the keywords do not settle are looked up in
 * the OCR and person tables, and the id sets are kept until the text is set or cleared. Per-word
 * pointers refer into those sets, so words, sets and pointers have to change together.
 */
#include "SearchFilter.h"

#include <glib.h>

#include <typeinfo>

#include "Debug.h"
#include "Event.h"
#include "Photo.h"
#include "Tag.h"
#include "core/DataView.h"
#include "core/Indexable.h"
#include "core/SourceTypes.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "photos/PhotoFileFormat.h"
#include "util/Cast.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "SearchFilter";

namespace search_filter_criteria {

// A value that is none of the listed ones gets past the switch and gives null, so a caller has to
// check before using the result as a string.
const char *get_nick(SearchFilterCriteria value) {
    switch (value) {
    case SearchFilterCriteria::NONE:
        return "none";
    case SearchFilterCriteria::RECURSIVE:
        return "recursive";
    case SearchFilterCriteria::TEXT:
        return "text";
    case SearchFilterCriteria::FLAG:
        return "flag";
    case SearchFilterCriteria::MEDIA:
        return "media";
    case SearchFilterCriteria::RATING:
        return "rating";
    case SearchFilterCriteria::ALL:
        return "all";
    }
    return nullptr;
}

} // namespace search_filter_criteria

namespace rating_filter {

// The enum's number is the index into the table, so a new enumerator needs its nick at the same
// position. Number 3 gives "one-or-higher" and 14 gives "five-only"; -1 or 15 gives null.
const char *get_nick(RatingFilter value) {
    static const char *const nicks[] = {
        "no-filter",       "rejected-or-higher", "unrated-or-higher", "one-or-higher", "two-or-higher",
        "three-or-higher", "four-or-higher",     "five-or-higher",    "rejected-only", "unrated-only",
        "one-only",        "two-only",           "three-only",        "four-only",     "five-only",
    };
    const int index = static_cast<int>(value);
    if (index < 0 || index >= static_cast<int>(G_N_ELEMENTS(nicks)))
        return nullptr;
    return nicks[index];
}

void get_rating_range(RatingFilter value, Rating &rating, bool &allow_higher) {
    const int v = static_cast<int>(value);
    if (v == static_cast<int>(RatingFilter::REJECTED_OR_HIGHER)) {
        rating = Rating::REJECTED;
        allow_higher = true;
    } else if (v >= static_cast<int>(RatingFilter::ONE_OR_HIGHER) &&
               v <= static_cast<int>(RatingFilter::FIVE_OR_HIGHER)) {
        // Counts from the first enumerator of the run, which must stay consecutive: three or
        // higher lies 2 after one or higher, so the rating is 2 + 1 = 3.
        rating = static_cast<Rating>(v - static_cast<int>(RatingFilter::ONE_OR_HIGHER) + 1);
        allow_higher = true;
    } else if (v == static_cast<int>(RatingFilter::REJECTED_ONLY)) {
        rating = Rating::REJECTED;
        allow_higher = false;
    } else if (v >= static_cast<int>(RatingFilter::ONE_ONLY) && v <= static_cast<int>(RatingFilter::FIVE_ONLY)) {
        // The same count within the run of exact filters: four only lies 3 after one only, which
        // gives 3 + 1 = 4, and higher ratings are refused.
        rating = static_cast<Rating>(v - static_cast<int>(RatingFilter::ONE_ONLY) + 1);
        allow_higher = false;
    } else {
        // No filter, unrated or higher, unrated only and anything unknown.
        rating = Rating::UNRATED;
        allow_higher = true;
    }
}

} // namespace rating_filter

bool SearchViewFilter::predicate(const DataView &) {
    return true;
}

// Fallback for a subclass that does not override it; typeid on the object names that subclass in
// the log.
SearchFilterCriteria SearchViewFilter::get_criteria() {
    LOG_CRITICAL("Type `%s' does not implement abstract method `search_view_filter_get_criteria'",
                 typeid(*this).name());
    return SearchFilterCriteria::NONE;
}

// The bound and its flag are derived here once, so the predicate need not decode the filter for
// each view. Setting one without the others would make them disagree.
void SearchViewFilter::set_rating_filter(RatingFilter filter) {
    rating_filter_ = filter;
    rating_filter::get_rating_range(filter, rating_, rating_allow_higher_);
}

// A null or empty text leaves no filter and no words. The words come from the prepared string, not
// from the text as typed, so that they compare with keywords prepared for indexing.
void SearchViewFilter::set_search_filter(const std::optional<std::string> &text) {
    search_filter_.reset();
    search_filter_words_.clear();
    if (text && !text->empty())
        search_filter_ = Indexable::prepare_indexable_string(text);
    if (search_filter_) {
        // Every single blank splits, so two blanks give an empty word.
        size_t start = 0;
        // For the prepared string "sea sun" the first blank is at 3, which gives "sea" and moves
        // start to 4; then no blank is found, substr takes the rest, "sun", and the loop ends. A
        // string without blanks gives one word.
        while (true) {
            const size_t blank = search_filter_->find(' ', start);
            search_filter_words_.push_back(search_filter_->substr(start, blank - start));
            if (blank == std::string::npos)
                break;
            start = blank + 1;
        }
    }
    // Has to come after the words are in place, since the pointer lists get their length from
    // them.
    clear_word_caches();
}

void SearchViewFilter::clear_search_filter() {
    search_filter_.reset();
    search_filter_words_.clear();
    clear_word_caches();
}

// The pointer lists refer to sets inside the two maps, so emptying the maps without resetting the
// lists would leave dangling pointers. Each word gets a null slot, meaning not looked up yet.
void SearchViewFilter::clear_word_caches() {
    ocr_matches_.clear();
    person_matches_.clear();
    word_ocr_ids_.assign(search_filter_words_.size(), nullptr);
    word_person_ids_.assign(search_filter_words_.size(), nullptr);
}

// Having none of the three kinds switched on counts as no filter, just like having all of them, so
// neither case hides anything. Photos and raw without video does filter.
bool SearchViewFilter::filter_by_media_type() const {
    const bool any = show_media_video_ || show_media_photos_ || show_media_raw_;
    const bool all = show_media_video_ && show_media_photos_ && show_media_raw_;
    return any && !all;
}

bool SearchViewFilter::matches_ocr(const MediaSource &source, const std::string &word) {
    auto *photo = cast_by_kind<const LibraryPhoto>(source);
    return photo != nullptr && ocr_matches(word, photo->get_photo_id().id);
}

bool SearchViewFilter::matches_face_person(const MediaSource &source, const std::string &word) {
    auto *photo = cast_by_kind<const LibraryPhoto>(source);
    return photo != nullptr && face_person_matches(word, photo->get_photo_id().id);
}

bool SearchViewFilter::ocr_matches(const std::string &word, int64_t photo_id) {
    return ocr_ids(word).contains(photo_id);
}

bool SearchViewFilter::face_person_matches(const std::string &word, int64_t photo_id) {
    return person_ids(word).contains(photo_id);
}

// Searches the table at the first request for a word and keeps the result, even an empty one, so a
// word without hits is not searched again. Later changes to the table show only after the caches
// are cleared.
const std::unordered_set<int64_t> &SearchViewFilter::ocr_ids(const std::string &word) {
    auto found = ocr_matches_.find(word);
    if (found == ocr_matches_.end())
        found = ocr_matches_.emplace(word, OcrLineTable::get_instance()->search(word)).first;
    return found->second;
}

const std::unordered_set<int64_t> &SearchViewFilter::person_ids(const std::string &word) {
    auto found = person_matches_.find(word);
    if (found == person_matches_.end()) {
        // The search gives a list; the set makes the test for each photo a hash lookup and drops
        // repeated ids.
        std::vector<int64_t> ids = PersonTable::get_instance()->search_photos(word);
        found = person_matches_.emplace(word, std::unordered_set<int64_t>(ids.begin(), ids.end())).first;
    }
    return found->second;
}

// Finds the set by the word's position, which saves hashing the word for every view. The index
// must be below the number of words. If a word occurs twice, its two slots point to the same set
// and the table is searched once.
const std::unordered_set<int64_t> &SearchViewFilter::word_ocr_ids(size_t index) {
    // A reference to the slot, so that the assignment below fills the list itself and not a local
    // copy.
    const std::unordered_set<int64_t> *&ids = word_ocr_ids_[index];
    if (ids == nullptr)
        ids = &ocr_ids(search_filter_words_[index]);
    return *ids;
}

const std::unordered_set<int64_t> &SearchViewFilter::word_person_ids(size_t index) {
    const std::unordered_set<int64_t> *&ids = word_person_ids_[index];
    if (ids == nullptr)
        ids = &person_ids(search_filter_words_[index]);
    return *ids;
}

// Replaces earlier matches as a whole. An empty list still counts as a result that is present,
// unlike the state after clear_content_search_matches; has_content_search_matches returns false
// for both.
void SearchViewFilter::set_content_search_matches(const std::vector<int64_t> &matches, const std::string &query_key) {
    content_search_matches_.emplace(matches.begin(), matches.end());
    content_search_key_ = query_key;
}

void SearchViewFilter::clear_content_search_matches() {
    content_search_matches_.reset();
    content_search_key_.reset();
}

bool SearchViewFilter::has_content_search_matches() const {
    return content_search_matches_ && !content_search_matches_->empty();
}

// Accepts any Photo, whereas the OCR and person lookups take only a LibraryPhoto.
bool SearchViewFilter::matches_content_search(const MediaSource &source) const {
    if (!content_search_matches_)
        return false;
    auto *photo = cast_by_kind<const Photo>(source);
    return photo != nullptr && content_search_matches_->contains(photo->get_photo_id().id);
}

bool SearchViewFilter::matches_content_search(int64_t photo_id) const {
    return content_search_matches_ && content_search_matches_->contains(photo_id);
}

namespace {

// Matches parts of words: "sea" is found in "seaside". Absent keywords match nothing, while an
// empty word is found in any keywords that exist.
bool contains(const std::optional<std::string> &keywords, const std::string &word) {
    return keywords && keywords->find(word) != std::string::npos;
}

} // namespace

// The active criteria are joined by "and": the first one that fails hides the view. A criterion is
// active when get_criteria includes it and, except for the rating, when its setting is switched on
// as well.
bool DefaultSearchViewFilter::predicate(const DataView &view) {
    using search_filter_criteria::has;
    const SearchFilterCriteria criteria = get_criteria();
    const bool rating = has(criteria, SearchFilterCriteria::RATING);
    const bool flag = has(criteria, SearchFilterCriteria::FLAG) && get_flagged();
    const bool media_kind = has(criteria, SearchFilterCriteria::MEDIA) && filter_by_media_type();
    const bool text = has(criteria, SearchFilterCriteria::TEXT) && has_search_filter();
    // Leaves before the source is looked at, so without an active criterion even a view that has
    // no media passes.
    if (!rating && !flag && !media_kind && !text)
        return true;

    // Asked of every view of a page whenever the filter is installed or refreshed:
    // the cast is made once per kind.
    const std::shared_ptr<DataSource> &source = view.get_source();
    MediaSource *media = source ? cast_by_kind<MediaSource>(*source) : nullptr;
    if (media == nullptr) {
        LOG_CRITICAL("search_view_filter_predicate: assertion 'view is Thumbnail' failed");
        return false;
    }

    if (rating) {
        const int medium = static_cast<int>(media->get_rating());
        const int bound = static_cast<int>(get_rating());
        // With bound 3 and higher allowed, a rating of 2 fails while 3 and 5 pass; without higher,
        // only 3 passes.
        if (get_rating_allow_higher() ? medium < bound : medium != bound)
            return false;
    }

    if (flag) {
        // Media that cannot carry a flag pass; only flaggable ones without the flag are hidden.
        if (auto *flaggable = dynamic_cast<Flaggable *>(media); flaggable != nullptr && !flaggable->is_flagged())
            return false;
    }

    if (media_kind) {
        if (dynamic_cast<VideoSource *>(media) != nullptr) {
            if (!get_show_media_video())
                return false;
        } else if (auto *photo = dynamic_cast<Photo *>(media)) {
            // A raw master passes when either photos or raw are shown, another photo only when
            // photos are. With raw alone switched on, a raw photo stays and a JPEG goes.
            if (photo->get_master_file_format() == PhotoFileFormat::RAW) {
                if (!get_show_media_photos() && !get_show_media_raw())
                    return false;
            } else if (!get_show_media_photos()) {
                return false;
            }
        }
    }

    // Tested last because it can cost table searches, which a view refused above does not need.
    if (text && !text_matches(*media))
        return false;
    return true;
}

// Hints to the processor that do not change any result. The far step asks only for the source
// object itself; the near step reads that object to reach its keywords and photo data, so it pays
// off when the far step ran some views earlier.
void DefaultSearchViewFilter::prefetch(const DataView &view, bool near) const {
    const DataSource *source = view.get_source().get();
    if (source == nullptr)
        return;
    if (!near) {
        __builtin_prefetch(source);
        return;
    }
    auto *media = cast_by_kind<const MediaSource>(*source);
    if (media == nullptr)
        return;
    __builtin_prefetch(&media->indexable_keywords());
    if (auto *photo = cast_by_kind<const Photo>(*media))
        photo->prefetch_format_and_flags();
}

// Every word has to be found, but each may be found in a different place: for "sea anna", "sea"
// can come from the keywords and "anna" from a person. The places are tried in the order keywords,
// event, tags, OCR text, persons.
bool DefaultSearchViewFilter::text_matches(MediaSource &media) {
    const std::vector<std::string> &words = get_search_filter_words();
    if (words.empty())
        return true;

    // Asked of every view of a page at each refresh: no text is copied, and what a
    // word needs beyond the media's own keywords is looked up once, when a word
    // first needs it.
    const std::optional<std::string> &media_keywords = media.indexable_keywords();
    // Needed besides the pointers, because null is also a valid outcome: media without event or
    // tags would otherwise be looked up again for each word.
    bool others_fetched = false;
    std::shared_ptr<Event> event;
    const TagList *tags = nullptr;
    const LibraryPhoto *library_photo = nullptr;
    int64_t photo_id = 0;
    for (size_t index = 0; index < words.size(); index++) {
        const std::string &word = words[index];
        if (contains(media_keywords, word))
            continue;
        if (!others_fetched) {
            others_fetched = true;
            event = media.get_event();
            tags = tag_global ? tag_global->find_for_source(media) : nullptr;
            library_photo = cast_by_kind<const LibraryPhoto>(static_cast<const MediaSource &>(media));
            if (library_photo)
                photo_id = library_photo->get_photo_id().id;
        }
        if (event && contains(event->indexable_keywords(), word))
            continue;
        bool satisfied = false;
        if (tags) {
            for (const std::shared_ptr<Tag> &tag : *tags) {
                if (contains(tag->indexable_keywords(), word)) {
                    satisfied = true;
                    break;
                }
            }
        }
        // The person table is asked only when the OCR set lacks the photo, and neither is asked
        // for media that are not library photos.
        satisfied = satisfied || (library_photo && (word_ocr_ids(index).contains(photo_id) ||
                                                    word_person_ids(index).contains(photo_id)));
        // One word without a match settles the answer, so the words after it are not examined.
        if (!satisfied)
            // A photo the content search returned passes whatever its words (a
            // library photo's id is at hand).
            return library_photo ? matches_content_search(photo_id) : matches_content_search(media);
    }
    return true;
}
