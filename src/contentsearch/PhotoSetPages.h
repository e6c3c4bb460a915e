// The two transient pages of the content search in the library window, each a
// grid of the library photos of a set of photo ids: the category page (the photos
// of one category, less those rejected for it) and the similar-photos page (the
// photos most like one photo, best first). At most one of each kind exists; a
// "_Close" button in the header closes it. A sort chosen on them is applied but
// not stored.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "CollectionPage.h"
#include "contentsearch/CategoryWidgets.h"

class ContentSearchCategoryMatch;
class ContentSearchSearchService;
class ContentSearchSimilarResponse;
class LibraryPhoto;

// Admits the photos (never videos) whose id is in the set.
class ContentSearchPhotoIdViewManager : public CollectionViewManager {
public:
    ContentSearchPhotoIdViewManager(CollectionPage &page, std::shared_ptr<const std::unordered_set<int64_t>> ids)
        : CollectionViewManager(page), ids_(std::move(ids)) {}
    bool include_in_view(const std::shared_ptr<DataSource> &source) override;

private:
    std::shared_ptr<const std::unordered_set<int64_t>> ids_;
};
using ContentSearchCategoryPageCategoryViewManager = ContentSearchPhotoIdViewManager;
using ContentSearchSimilarPageSimilarViewManager = ContentSearchPhotoIdViewManager;

// What both pages share: the header (cover, bold title, a line under it, the
// close button), the grid over library_photo_global through a set of ids, and the
// library sort that is read but never stored.
class ContentSearchPhotoSetPage : public CollectionPage {
public:
    ~ContentSearchPhotoSetPage() override;

    Gtk::Widget *get_page_header() override { return &header_; }
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool, int) override {}

    Gtk::Label &get_title_label() { return title_label_; }
    Gtk::Label &get_subtitle_label() { return subtitle_label_; }
    ContentSearchRoundedCover &get_cover() { return cover_; }
    Gtk::Button &get_close_button() { return close_button_; }
    const std::unordered_set<int64_t> &get_ids() const { return *ids_; }

    // Closes the page in the library window; it is deleted at idle (it may be
    // closed from its own button).
    void close();

protected:
    ContentSearchPhotoSetPage(const std::string &name, int spacing, int cover_size);
    // The header's title and cover; the subtitle is the derived page's.
    void build_header(const std::string &title, int64_t cover_photo_id);
    // The grid mirrors the library's photos whose ids are given, re-checked only
    // for alterations of metadata:detail.
    void show_ids(std::unordered_set<int64_t> ids, const std::string &detail);
    // Called when the page leaves for good (close or replacement).
    virtual void forget() = 0;
    ContentSearchSearchService *service_ = nullptr;

private:
    Gtk::HBox header_;
    ContentSearchRoundedCover cover_;
    Gtk::VBox title_box_;
    Gtk::Label title_label_;
    Gtk::Label subtitle_label_;
    Gtk::Button close_button_;
    std::shared_ptr<const std::unordered_set<int64_t>> ids_ = std::make_shared<std::unordered_set<int64_t>>();
    bool closed_ = false;
};

class ContentSearchCategoryPage : public ContentSearchPhotoSetPage {
public:
    // Closes the current category page and opens one for the match.
    static void show_for_match(const std::shared_ptr<ContentSearchCategoryMatch> &match);
    // The open category page, or none.
    static ContentSearchCategoryPage *get_current();
    ~ContentSearchCategoryPage() override;

    std::string get_view_empty_message() override;
    std::string get_filter_no_match_message() override;
    std::optional<std::string> get_content_query_key() override { return query_key_; }
    const std::shared_ptr<ContentSearchCategoryMatch> &get_match() const { return match_; }
    int get_visible_count() const { return static_cast<int>(get_ids().size()); }

protected:
    friend class Page;
    explicit ContentSearchCategoryPage(const std::shared_ptr<ContentSearchCategoryMatch> &match);
    void forget() override;

private:
    void reload_ids();
    void on_rejections_changed(const std::string &key);

    std::shared_ptr<ContentSearchCategoryMatch> match_;
    std::unordered_set<int64_t> match_ids_;
    std::string query_key_;
    sigc::connection rejections_connection_;
};

class ContentSearchSimilarPage : public ContentSearchPhotoSetPage {
public:
    // Closes the current similar page and opens one for the photo.
    static void show_for_photo(const std::shared_ptr<LibraryPhoto> &photo);
    static ContentSearchSimilarPage *get_current();
    ~ContentSearchSimilarPage() override;

    std::string get_view_empty_message() override;
    std::string get_filter_no_match_message() override;
    uint32_t get_request_id() const { return request_id_; }
    // The title, or the name when the title is blank.
    static std::string photo_title(const std::shared_ptr<LibraryPhoto> &photo);
    // Higher similar score first; equal scores and non-photos compare equal.
    static int64_t similarity_comparator(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b);

protected:
    friend class Page;
    explicit ContentSearchSimilarPage(const std::shared_ptr<LibraryPhoto> &photo);
    void forget() override;

private:
    void on_similar_ready(const std::shared_ptr<ContentSearchSimilarResponse> &response);
    void on_similar_failed(uint32_t request_id);

    std::shared_ptr<LibraryPhoto> source_photo_;
    uint32_t request_id_ = 0;
    std::vector<sigc::connection> connections_;
};
