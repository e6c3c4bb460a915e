/*
 * Puts a view supplied by a plugin into the library window's sidebar and page area. One descriptor
 * runs through the whole chain: the branch wraps an entry, the entry supplies the sidebar name and
 * icon and creates the page, and the page asks the descriptor for the widget to display. The
 * search filter takes its criteria from the same descriptor.
 */
#include "library/PluginView.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/viewport.h>

#include "library/LibraryViewHost.h"

// ---- Search filter ----

std::shared_ptr<PluginViewSearchFilter> PluginViewSearchFilter::create(SearchFilterCriteria criteria) {
    return std::shared_ptr<PluginViewSearchFilter>(new PluginViewSearchFilter(criteria));
}

// The argument is ignored and every view passes, so the filter hides nothing by itself.
bool PluginViewSearchFilter::predicate(const DataView &) {
    return true;
}

// Keeps the low four capability bits and moves each up one place: 0x5 becomes 0xA, while 0x10 is
// masked away to 0. The two enums must keep this one-bit offset, or the wrong criteria are chosen.
SearchFilterCriteria PluginViewSearchFilter::criteria_for(VespViewsSearchCapabilities capabilities) {
    return static_cast<SearchFilterCriteria>((static_cast<uint32_t>(capabilities) & 0xFu) << 1);
}

// ---- Page ----

PluginViewPage::PluginViewPage(const std::shared_ptr<VespViewsDescriptor> &descriptor)
    : Page(descriptor->get_view_name()),
      search_filter_(
          PluginViewSearchFilter::create(PluginViewSearchFilter::criteria_for(descriptor->get_search_capabilities()))) {
    set_border_width(0);
    set_shadow_type(Gtk::SHADOW_NONE);
    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    // The page keeps no reference to the host: the widget holds it while it needs it.
    std::shared_ptr<LibraryViewHost> host = LibraryViewHost::create(descriptor);
    view_widget_ = descriptor->create_view_widget(host);
    // A descriptor may return no widget; the page is then left without content.
    if (view_widget_ != nullptr) {
        // The viewport shares the page's own adjustments, so the page's scroll bars move it.
        // Gtk::manage hands the viewport to the page and the plugin's widget to the viewport, so
        // view_widget_ must not be deleted separately.
        auto *viewport = Gtk::manage(new Gtk::Viewport(*get_hadjustment(), *get_vadjustment()));
        viewport->add(*Gtk::manage(view_widget_));
        add(*viewport);
    }
}

PluginViewPage::~PluginViewPage() = default;

void PluginViewPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    Page::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("plugin_view.ui");
}

// Extends the base page's actions with four menu titles, which carry only a name and a translated
// label.
std::vector<ActionEntry> PluginViewPage::init_collect_action_entries() {
    std::vector<ActionEntry> actions = Page::init_collect_action_entries();
    actions.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    actions.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    actions.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    actions.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    return actions;
}

// ---- Entry ----

std::shared_ptr<PluginViewEntry> PluginViewEntry::create(const std::shared_ptr<VespViewsDescriptor> &descriptor) {
    return std::shared_ptr<PluginViewEntry>(new PluginViewEntry(descriptor));
}

PluginViewEntry::PluginViewEntry(std::shared_ptr<VespViewsDescriptor> descriptor) : descriptor_(std::move(descriptor)) {
    // Reads through descriptor_ because the parameter has already been moved from. With no icon
    // name, icon_ stays empty and get_sidebar_icon returns it that way.
    if (std::optional<std::string> icon_name = descriptor_->get_view_icon_name())
        icon_ = Gio::ThemedIcon::create(*icon_name);
}

PluginViewEntry::~PluginViewEntry() = default;

// The name is asked of the descriptor on each call, unlike the icon, which is fixed at
// construction.
std::string PluginViewEntry::get_sidebar_name() {
    return descriptor_->get_view_name();
}

Glib::RefPtr<Gio::Icon> PluginViewEntry::get_sidebar_icon() {
    return icon_;
}

Page *PluginViewEntry::create_page() {
    return PluginViewPage::create(descriptor_);
}

// ---- Branch ----

std::shared_ptr<PluginViewBranch> PluginViewBranch::create(const std::shared_ptr<VespViewsDescriptor> &descriptor) {
    return std::shared_ptr<PluginViewBranch>(new PluginViewBranch(PluginViewEntry::create(descriptor)));
}

// The descriptor is taken from the entry, so both share one object; the entry must not be null.
PluginViewBranch::PluginViewBranch(const std::shared_ptr<PluginViewEntry> &entry)
    : SidebarRootOnlyBranch(entry), descriptor_(entry->get_descriptor()) {}

PluginViewBranch::~PluginViewBranch() = default;

std::string PluginViewBranch::get_view_id() const {
    return descriptor_->get_id();
}
