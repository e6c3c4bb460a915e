// Two collection pages over a subset of every photo and video: the favourites
// (flagged media) and the media of the most recent import. Both sort like the
// Library page.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>
#include <vector>

#include "CollectionPage.h"
#include "db/PhotoTable.h"

class Alteration;

// The search bar without a favourites control: every medium shown is one.
class FavoritesPageSearchViewFilter : public CollectionPageCollectionSearchViewFilter {
public:
    static std::shared_ptr<FavoritesPageSearchViewFilter> create() {
        return std::shared_ptr<FavoritesPageSearchViewFilter>(new FavoritesPageSearchViewFilter());
    }
    SearchFilterCriteria get_criteria() override;

protected:
    FavoritesPageSearchViewFilter() = default;
};

class FavoritesPage : public CollectionPage {
public:
    static FavoritesPage *create();
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override { return search_filter_; }
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

protected:
    friend class Page;
    FavoritesPage();

private:
    std::shared_ptr<FavoritesPageSearchViewFilter> search_filter_ = FavoritesPageSearchViewFilter::create();
};

class LastImportPage : public CollectionPage {
public:
    static LastImportPage *create();
    ~LastImportPage() override;
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;
    // The import whose media are shown; invalid before the first.
    ImportID get_shown_import_id() const { return shown_import_id_; }

protected:
    friend class Page;
    LastImportPage();

private:
    void on_import_rolls_altered();

    ImportID shown_import_id_;
    std::shared_ptr<Alteration> alteration_;
    std::vector<sigc::connection> connections_;
};
