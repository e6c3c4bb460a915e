// The sidebar section and page of one views plug-in: a one-entry branch whose
// entry makes a page holding the widget the plug-in builds on its own library
// host, and the page's search filter, which offers the bar's controls the
// plug-in asks for and lets every view pass.
#pragma once

#include <giomm/icon.h>

#include <memory>
#include <string>
#include <vector>

#include "Page.h"
#include "SearchFilter.h"
#include "plugins/ViewInterfaces.h"
#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class PluginViewSearchFilter : public SearchViewFilter {
public:
    static std::shared_ptr<PluginViewSearchFilter> create(SearchFilterCriteria criteria);
    SearchFilterCriteria get_criteria() override { return criteria_; }
    bool predicate(const DataView &view) override;

    // The bar's controls for a view's search capabilities: the lowest four bits,
    // one place up (text, favourites, kinds of media, rating; never recursive).
    static SearchFilterCriteria criteria_for(VespViewsSearchCapabilities capabilities);

private:
    explicit PluginViewSearchFilter(SearchFilterCriteria criteria) : criteria_(criteria) {}

    SearchFilterCriteria criteria_;
};

class PluginViewPage : public Page, public SearchablePage {
public:
    static PluginViewPage *create(const std::shared_ptr<VespViewsDescriptor> &descriptor) {
        return Page::create<PluginViewPage>(descriptor);
    }
    ~PluginViewPage() override;

    std::shared_ptr<SearchViewFilter> get_search_view_filter() override { return search_filter_; }
    // The plug-in's widget, or null when it made none.
    Gtk::Widget *get_view_widget() const { return view_widget_; }

protected:
    friend class Page;
    explicit PluginViewPage(const std::shared_ptr<VespViewsDescriptor> &descriptor);
    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;

private:
    std::shared_ptr<PluginViewSearchFilter> search_filter_;
    Gtk::Widget *view_widget_ = nullptr;
};

class PluginViewEntry : public SidebarSimplePageEntry {
public:
    static std::shared_ptr<PluginViewEntry> create(const std::shared_ptr<VespViewsDescriptor> &descriptor);
    ~PluginViewEntry() override;

    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    const std::shared_ptr<VespViewsDescriptor> &get_descriptor() const { return descriptor_; }

protected:
    explicit PluginViewEntry(std::shared_ptr<VespViewsDescriptor> descriptor);
    Page *create_page() override;

private:
    std::shared_ptr<VespViewsDescriptor> descriptor_;
    Glib::RefPtr<Gio::Icon> icon_;
};

class PluginViewBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<PluginViewBranch> create(const std::shared_ptr<VespViewsDescriptor> &descriptor);
    ~PluginViewBranch() override;

    const std::shared_ptr<VespViewsDescriptor> &get_descriptor() const { return descriptor_; }
    // The pluggable id of the view: its section key is "plugin:" and this id.
    std::string get_view_id() const;

private:
    PluginViewBranch(const std::shared_ptr<PluginViewEntry> &entry);

    std::shared_ptr<VespViewsDescriptor> descriptor_;
};
