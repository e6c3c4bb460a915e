// The search bar's view filter over a small real catalogue: photos (one in a RAW
// format, made from its row directly), a video, tags, an event, recognised text and
// named persons; and the media view tracker's counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <sqlite3.h>

#include "MediaViewTracker.h"
#include "SearchFilter.h"
#include "ThumbnailTestSupport.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "db/FaceDetectionTable.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "support/TestSearchFilter.h"

namespace {

class SearchFilterTest : public containertest::ContainerTest {
protected:
    static std::vector<std::string> column_names(const std::string &table) {
        std::vector<std::string> names;
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(DatabaseTable::db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
        sqlite3_finalize(stmt);
        return names;
    }

    void SetUp() override {
        ContainerTest::SetUp();
        // Five photos rated -1, 0, 1, 3 and 5, the last with a title.
        const int ratings[] = {-1, 0, 1, 3, 5};
        for (int rating : ratings) {
            PhotoRow row = stored(1300000000 + rating);
            exec("UPDATE PhotoTable SET rating=" + std::to_string(rating) +
                 " WHERE id=" + std::to_string(row.photo_id.id));
            rows_.push_back(row);
        }
        exec("UPDATE PhotoTable SET title='Beach Day' WHERE id=" + std::to_string(rows_[4].photo_id.id));
        raw_row_ = stored(1300000100, EventID(), 0, PhotoFileFormat::RAW);
        video_row_ = stored_video(1300000200);
        start();
        for (const PhotoRow &row : rows_)
            photos_.push_back(photo_of(row));
        std::optional<PhotoRow> raw = PhotoTable::get_instance()->get_row(raw_row_.photo_id);
        ASSERT_TRUE(raw);
        raw_ = LibraryPhoto::create(*raw);
        video_ = video_of(video_row_);
        ASSERT_TRUE(video_);
    }

    // Which of the media the filter shows, as their letters: the photos 0-4 by their
    // index, r for the RAW photo, v for the video.
    std::string shown(SearchViewFilter &filter) {
        std::string result;
        for (size_t i = 0; i < photos_.size(); i++) {
            if (filter.predicate(*ThumbnailView::create(photos_[i])))
                result += static_cast<char>('0' + i);
        }
        if (filter.predicate(*ThumbnailView::create(raw_)))
            result += 'r';
        if (filter.predicate(*ThumbnailView::create(video_)))
            result += 'v';
        return result;
    }

    std::vector<PhotoRow> rows_;
    PhotoRow raw_row_;
    VideoRow video_row_;
    std::vector<std::shared_ptr<LibraryPhoto>> photos_;
    std::shared_ptr<LibraryPhoto> raw_;
    std::shared_ptr<Video> video_;
};

TEST_F(SearchFilterTest, ANewFilterShowsEverything) {
    auto filter = orvtest::TestSearchFilter::create(SearchFilterCriteria::ALL);
    EXPECT_EQ(filter->get_rating(), Rating::REJECTED);
    EXPECT_TRUE(filter->get_rating_allow_higher());
    EXPECT_FALSE(filter->filter_by_media_type());
    EXPECT_FALSE(filter->has_search_filter());
    EXPECT_EQ(shown(*filter), "01234rv");
}

TEST_F(SearchFilterTest, RatingChoices) {
    // The RAW photo and the video are unrated.
    const std::map<RatingFilter, std::string> cases = {
        {RatingFilter::NO_FILTER, "1234rv"},
        {RatingFilter::REJECTED_OR_HIGHER, "01234rv"},
        {RatingFilter::UNRATED_OR_HIGHER, "1234rv"},
        {RatingFilter::ONE_OR_HIGHER, "234"},
        {RatingFilter::FOUR_OR_HIGHER, "4"},
        {RatingFilter::REJECTED_ONLY, "0"},
        {RatingFilter::UNRATED_ONLY, "1234rv"},
        {RatingFilter::THREE_ONLY, "3"},
        {RatingFilter::FIVE_ONLY, "4"},
        {static_cast<RatingFilter>(99), "1234rv"},
    };
    auto filter = orvtest::TestSearchFilter::create(SearchFilterCriteria::RATING);
    for (const auto &[choice, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(choice));
        filter->set_rating_filter(choice);
        EXPECT_EQ(filter->get_rating_filter(), choice);
        EXPECT_EQ(shown(*filter), expected);
    }
    // Without RATING in the criteria the choice is not tested.
    filter->criteria = SearchFilterCriteria::TEXT;
    EXPECT_EQ(shown(*filter), "01234rv");
}

TEST_F(SearchFilterTest, MediaKindsAndFavourites) {
    struct Case {
        bool video, photos, raw;
        std::string expected;
    } cases[] = {
        {true, true, true, "01234rv"},  {false, false, false, "01234rv"}, {false, false, true, "r"},
        {false, true, false, "01234r"}, {true, false, false, "v"},        {true, false, true, "rv"},
    };
    auto filter = orvtest::TestSearchFilter::create(SearchFilterCriteria::MEDIA);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.video << c.photos << c.raw);
        filter->set_show_media_video(c.video);
        filter->set_show_media_photos(c.photos);
        filter->set_show_media_raw(c.raw);
        EXPECT_EQ(filter->filter_by_media_type(), c.expected != "01234rv");
        EXPECT_EQ(shown(*filter), c.expected);
    }

    photos_[2]->mark_flagged();
    video_->mark_flagged();
    auto favourites = orvtest::TestSearchFilter::create(SearchFilterCriteria::FLAG);
    favourites->set_flagged(true);
    EXPECT_EQ(shown(*favourites), "2v");
    favourites->criteria = SearchFilterCriteria::RATING;
    EXPECT_EQ(shown(*favourites), "01234rv");
}

TEST_F(SearchFilterTest, TextWordsAndWhereEachIsFound) {
    auto filter = orvtest::TestSearchFilter::create(SearchFilterCriteria::TEXT);
    filter->set_search_filter(std::string("Beach  Sun"));
    EXPECT_EQ(*filter->get_search_filter(), "beach  sun");
    EXPECT_EQ(filter->get_search_filter_words(), (std::vector<std::string>{"beach", "", "sun"}));
    filter->set_search_filter(std::string(""));
    EXPECT_FALSE(filter->has_search_filter());
    EXPECT_TRUE(filter->get_search_filter_words().empty());

    // A tag, an event, recognised text and a named person, each on one medium.
    Tag::for_name("Harbour")->attach(photos_[0]);
    std::shared_ptr<Event> event = Event::create_empty_event(photos_[1]);
    ASSERT_TRUE(event);
    event->rename(std::string("Summer Trip"));
    ASSERT_TRUE(photos_[1]->set_event(event));
    auto line = OcrLineRow::create();
    line->text = "Welcome to Lisbon";
    OcrLineTable::get_instance()->replace_for_photo(photos_[2]->get_photo_id(), {line});
    const int64_t person = PersonTable::get_instance()->create_person(std::string("Marta Quint"));
    auto face = FaceDetectionRow::create();
    face->photo_id = photos_[3]->get_photo_id().id;
    face->person_id = person;
    face->w = face->h = 0.5;
    face->embedding = {0.6, 0.8};
    FaceDetectionTable::get_instance()->replace_auto_for_photo(photos_[3]->get_photo_id(), {face});

    // From "photo1 harbour" on, one word is in the medium's own keywords and another
    // only in what else it has.
    const std::map<std::string, std::string> cases = {
        {"beach", "4"},          {"BEACH day", "4"},    {"harb", "0"},           {"summer trip", "1"},
        {"lisbon", "2"},         {"quint", "3"},        {"harbour beach", ""},   {"photo1", "0"},
        {"nothing-like-it", ""}, {"o", "01234v"},       {"photo1 harbour", "0"}, {"photo2 summer", "1"},
        {"photo3 lisbon", "2"},  {"photo4 quint", "3"}, {"lisbon photo3", "2"},  {"summer photo2", "1"},
        {"photo1 summer", ""},   {"photo2 quint", ""},
    };
    // The RAW photo never joined the library, so it has no keywords.
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        filter->set_search_filter(text);
        EXPECT_EQ(shown(*filter), expected);
    }
    // Recognised text and persons are looked up for library photos only (the
    // catalogue keys both by photo id).
    EXPECT_FALSE(filter->matches_ocr(*video_, "lisbon"));
    EXPECT_FALSE(filter->matches_face_person(*video_, "quint"));
    EXPECT_TRUE(filter->matches_ocr(*photos_[2], "lisbon"));

    // The photos a content search returned pass whatever their words; a video never.
    filter->set_search_filter(std::string("nothing-like-it"));
    filter->set_content_search_matches({photos_[1]->get_photo_id().id}, "key-1");
    EXPECT_TRUE(filter->has_content_search_matches());
    EXPECT_EQ(*filter->get_content_search_key(), "key-1");
    EXPECT_EQ(shown(*filter), "1");
    auto videos = orvtest::TestSearchFilter::create(SearchFilterCriteria::TEXT);
    videos->set_content_search_matches({video_->get_instance_id()}, "key-2");
    EXPECT_FALSE(videos->matches_content_search(*video_));
    // A new text keeps them; clearing drops them.
    filter->set_search_filter(std::string("lisbon"));
    EXPECT_EQ(shown(*filter), "12");
    filter->clear_content_search_matches();
    EXPECT_FALSE(filter->get_content_search_key());
    EXPECT_EQ(shown(*filter), "2");
}

TEST_F(SearchFilterTest, EachWordAsksTheCatalogueOnceUntilTheTextChanges) {
    // Copies of the first row under other file names.
    std::string columns;
    for (const std::string &column : column_names("PhotoTable")) {
        if (column != "id" && column != "filename")
            columns += ", " + column;
    }
    const int extra = 1000 - static_cast<int>(rows_.size());
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(extra) +
         ") INSERT INTO PhotoTable (filename" + columns + ") SELECT filename || '-' || i" + columns +
         " FROM PhotoTable, n WHERE id=" + std::to_string(rows_[0].photo_id.id));
    start();
    DataObjectList views;
    for (const PhotoRow &row : rows_)
        views.push_back(ThumbnailView::create(photo_of(row)));
    for (const auto &object : library_photo_global->get_all()) {
        if (views.size() < 1000 && std::find_if(rows_.begin(), rows_.end(), [&](const PhotoRow &row) {
                                       return row.photo_id.id ==
                                              std::static_pointer_cast<DataSource>(object)->get_instance_id();
                                   }) == rows_.end())
            views.push_back(ThumbnailView::create(std::static_pointer_cast<DataSource>(object)));
    }
    ASSERT_EQ(views.size(), 1000u);
    // Photo 0 has the first word in its recognised text and the second in the name
    // of a person on it.
    auto line = OcrLineRow::create();
    line->text = "zebra";
    OcrLineTable::get_instance()->replace_for_photo(rows_[0].photo_id, {line});
    auto face = FaceDetectionRow::create();
    face->photo_id = rows_[0].photo_id.id;
    face->person_id = PersonTable::get_instance()->create_person(std::string("Crossing Guard"));
    face->w = face->h = 0.5;
    face->embedding = {0.6, 0.8};
    FaceDetectionTable::get_instance()->replace_auto_for_photo(rows_[0].photo_id, {face});

    auto filter = orvtest::TestSearchFilter::create(SearchFilterCriteria::TEXT);
    // Neither word is in any keywords: each reaches both look-ups.
    filter->set_search_filter(std::string("zebra crossing"));
    auto count_lookups = [&](int rounds) {
        dbtest::StatementTrace trace(DatabaseTable::db);
        int passed = 0;
        for (int round = 0; round < rounds; round++) {
            for (const auto &view : views)
                passed += filter->predicate(static_cast<DataView &>(*view));
        }
        size_t ocr = 0, person = 0;
        for (const std::string &sql : trace.sql) {
            ocr += sql.find("OcrFtsTable MATCH") != std::string::npos ||
                   sql.find("FROM OcrLineTable WHERE text LIKE") != std::string::npos;
            person += sql.find("JOIN PersonTable p") != std::string::npos;
        }
        return std::make_tuple(passed, ocr, person);
    };
    auto [passed, ocr, person] = count_lookups(2);
    EXPECT_EQ(passed, 2);
    // One search per word of each kind.
    EXPECT_GE(ocr, 2u);
    EXPECT_LE(ocr, 4u) << "a text search may try the index and then the lines";
    EXPECT_EQ(person, 2u);
    const size_t ocr_per_text = ocr;

    // A new text empties the caches: the catalogue is asked again, once per word.
    filter->set_search_filter(std::string("zebra crossing"));
    std::tie(passed, ocr, person) = count_lookups(1);
    EXPECT_EQ(ocr, ocr_per_text);
    EXPECT_EQ(person, 2u);
}

TEST_F(SearchFilterTest, TrackerCountsWithTheirZeroFloor) {
    photos_[1]->mark_flagged();
    video_->mark_flagged();
    std::shared_ptr<ViewCollection> collection = ViewCollection::create("tracked");
    std::map<std::string, std::shared_ptr<DataView>> views = {
        {"photo", ThumbnailView::create(photos_[0])},
        {"flagged photo", ThumbnailView::create(photos_[1])},
        {"raw", ThumbnailView::create(raw_)},
        {"video", ThumbnailView::create(video_)},
    };
    DataObjectList list;
    for (const auto &[name, view] : views)
        list.push_back(view);
    collection->add_many(list);
    std::shared_ptr<MediaViewTracker> tracker = MediaViewTracker::create(collection);
    ASSERT_TRUE(tracker);
    int updated = 0;
    tracker->signal_updated().connect([&] { updated++; });
    const MediaAccumulator &all = *tracker->get_all();
    EXPECT_EQ(all.total, 4);
    EXPECT_EQ(all.to_string(), "3 photos/1 videos/1 raw/2 flagged");
    EXPECT_EQ(tracker->get_visible()->total, 4);
    EXPECT_EQ(tracker->get_selected()->total, 0);

    // A flag alteration of an already counted favourite raises the count again;
    // unflagging lowers it, never below zero.
    photos_[1]->notify_altered(Alteration::create("metadata", "flagged"));
    EXPECT_EQ(all.flagged, 3);
    EXPECT_EQ(updated, 1);
    photos_[1]->mark_unflagged();
    for (int i = 0; i < 3; i++)
        photos_[1]->notify_altered(Alteration::create("metadata", "flagged"));
    EXPECT_EQ(all.flagged, 0);

    // Hidden views leave the visible counts, selected ones join the selected.
    auto photos_only = orvtest::TestSearchFilter::create(SearchFilterCriteria::MEDIA);
    photos_only->set_show_media_video(false);
    collection->install_view_filter(photos_only);
    EXPECT_EQ(tracker->get_visible()->to_string(), "3 photos/0 videos/1 raw/0 flagged");
    EXPECT_EQ(all.total, 4);
    collection->select_all();
    EXPECT_EQ(tracker->get_selected()->total, 3);

    collection->clear();
    EXPECT_EQ(all.total, 0);
    EXPECT_EQ(all.to_string(), "0 photos/0 videos/0 raw/0 flagged");

    // Taking a view away from empty counts changes nothing and reports nothing.
    auto accumulator = MediaAccumulator::create();
    EXPECT_FALSE(accumulator->uninclude(views["photo"]));
    EXPECT_EQ(accumulator->total, 0);
    EXPECT_TRUE(accumulator->include(views["video"]));
    EXPECT_FALSE(accumulator->altered(views["video"], Alteration::create("metadata", "rating")));
    EXPECT_EQ(accumulator->to_string(), "0 photos/1 videos/0 raw/1 flagged");
    EXPECT_EQ(MediaViewTracker::create(nullptr), nullptr);
}

} // namespace
