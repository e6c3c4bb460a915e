// The two grids of media that are not part of the visible library: the trash
// (restore, or delete for good) and the missing files (remove from the library).
// Both follow the trash can, or the offline bin, of the photo and the video
// collection and keep their grid equal to its contents.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaViewTracker.h"
#include "Page.h"
#include "SearchFilter.h"

class MediaSourceCollection;

// Text, favourites, kind of media and rating, over the base predicate.
class TrashPageSearchViewFilter : public DefaultSearchViewFilter {
public:
    static std::shared_ptr<TrashPageSearchViewFilter> create() {
        return std::shared_ptr<TrashPageSearchViewFilter>(new TrashPageSearchViewFilter());
    }
    SearchFilterCriteria get_criteria() override;

protected:
    TrashPageSearchViewFilter() = default;
};

// A grid of one holding tank of every media collection: the base of both pages.
class HoldingTankPage : public CheckerboardPage {
public:
    ~HoldingTankPage() override;
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override { return search_filter_; }
    std::shared_ptr<CoreViewTracker> get_view_tracker() override { return tracker_; }

protected:
    enum class Tank { TRASH, OFFLINE };
    HoldingTankPage(const std::string &name, Tank tank);
    void post_init() override;
    // The selected media of the page.
    std::vector<std::shared_ptr<MediaSource>> selected_media() const;

private:
    void on_contents_altered(const DataObjectList *added, const DataObjectList *removed);

    Tank tank_;
    std::shared_ptr<TrashPageSearchViewFilter> search_filter_ = TrashPageSearchViewFilter::create();
    std::shared_ptr<MediaViewTracker> tracker_;
    std::vector<sigc::connection> connections_;
};

class TrashPage : public HoldingTankPage {
public:
    static TrashPage *create() { return Page::create<TrashPage>(); }
    std::string get_view_empty_message() override;

protected:
    friend class Page;
    TrashPage();
    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void on_restore();
    void on_delete();
};

class OfflinePage : public HoldingTankPage {
public:
    static OfflinePage *create() { return Page::create<OfflinePage>(); }

protected:
    friend class Page;
    OfflinePage();
    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void on_remove_from_library();
};
