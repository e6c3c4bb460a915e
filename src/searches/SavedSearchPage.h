// The page of one saved search: a grid of every library photo and video that the
// search selects, checked again for a source at each of its alterations, with the
// actions that rename, edit and delete the search.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CollectionPage.h"

class SavedSearch;
class SavedSearchPage;

// Gives a source a thumbnail on the page when the search selects it.
class SavedSearchManager : public CollectionViewManager {
public:
    SavedSearchManager(SavedSearchPage &page, const std::shared_ptr<SavedSearch> &search);
    bool include_in_view(const std::shared_ptr<DataSource> &source) override;

private:
    std::shared_ptr<SavedSearch> search_;
};

class SavedSearchPage : public CollectionPage {
public:
    const std::shared_ptr<SavedSearch> &get_saved_search() const { return search_; }

    // The library's photo sort, shared with the other library pages.
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

protected:
    friend class Page;
    explicit SavedSearchPage(const std::shared_ptr<SavedSearch> &search);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void on_delete_search();

    std::shared_ptr<SavedSearch> search_;
};
