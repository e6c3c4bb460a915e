/*
 * Shows the installed pluggables as a tree with check boxes and opens the About and Settings
 * dialogs for the selected one. The list view fills its store from the plugins registry: a heading
 * for each extension point, a row below it for each pluggable, and a last group for modules that
 * failed to load. The id column ties a row to the registry; rows without an id can't be toggled
 * and count as nothing selected. The mediator puts the view into the page from the builder file
 * and sets the buttons anew whenever the selection changes.
 */
#include "plugins/ManifestWidget.h"

#include <glibmm/i18n.h>
#include <gtk/gtk.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/dialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stock.h>

#include "AppWindow.h"
#include "Debug.h"
#include "Resources.h"
#include "plugins/Plugins.h"
#include "plugins/StandardHostInterface.h"

static constexpr const char LOG_PREFIX[] = "ManifestWidget";

namespace {

// In pixels, as asked of the icon theme, which may answer with a slightly different size.
constexpr int ICON_SIZE = 24;

// The format must take a string and then an int, in that order; the compiler can't check it, as it
// arrives at run time. "%s (%d)" with "Media" and 3 gives "Media (3)". The GLib text is copied
// before it is freed.
std::string format_count(const char *format, const std::string &name, int count) {
    gchar *text = g_strdup_printf(format, name.c_str(), count);
    std::string result = text;
    g_free(text);
    return result;
}

Glib::RefPtr<Gdk::Pixbuf> generic_icon() {
    return Resources::get_icon("generic-plugin.png", ICON_SIZE);
}

// Gives an empty pointer when the theme lacks the name or the image can't be loaded. There is no
// fallback to generic_icon(), so such a heading simply has no picture.
Glib::RefPtr<Gdk::Pixbuf> themed_icon(const std::string &name) {
    Gtk::IconInfo info = Resources::get_icon_theme_engine()->lookup_icon(name, ICON_SIZE, Gtk::IconLookupFlags(0));
    if (!info)
        return {};
    // load_icon raises a Glib::Error on failure. Caught here, one broken icon doesn't stop the
    // list from being filled.
    try {
        return info.load_icon();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to load icon %s: %s", name.c_str(), err.what().c_str());
        return {};
    }
}

} // namespace

// ---------------------------------------------------------------------------
// PluginsManifestListView

PluginsManifestListView::PluginsManifestListView() : store_(Gtk::TreeStore::create(columns_)) {
    set_model(store_);

    check_renderer_.set_radio(false);
    check_renderer_.set_activatable(true);
    check_renderer_.property_xpad() = 4;
    icon_renderer_.property_stock_size() = Gtk::ICON_SIZE_MENU;
    icon_renderer_.property_xpad() = 6;
    icon_renderer_.property_ypad() = 2;
    column_.pack_start(check_renderer_, false);
    // The renderer only displays the enabled column. Clicks on it are handled by
    // on_button_press_event, which changes the registry and the row together.
    column_.add_attribute(check_renderer_.property_active(), columns_.enabled);
    // Headings, the placeholder and failed modules have can_enable false and so show no check box.
    column_.add_attribute(check_renderer_.property_visible(), columns_.can_enable);
    column_.pack_start(icon_renderer_, false);
    column_.add_attribute(icon_renderer_.property_pixbuf(), columns_.icon);
    column_.pack_start(text_renderer_, true);
    column_.add_attribute(text_renderer_.property_text(), columns_.text);
    column_.set_sizing(Gtk::TREE_VIEW_COLUMN_AUTOSIZE);
    append_column(column_);

    set_headers_visible(false);
    set_enable_search(false);
    set_rules_hint(true);
    set_show_expanders(true);
    set_reorderable(false);
    set_enable_tree_lines(false);
    set_grid_lines(Gtk::TREE_VIEW_GRID_LINES_NONE);
    // Lets at most one row be selected, so get_selected_ids() gives one id or none.
    get_selection()->set_mode(Gtk::SELECTION_BROWSE);

    fill();
}

// Only appends, so running it again without clearing the store would list everything twice.
void PluginsManifestListView::fill() {
    for (const std::shared_ptr<PluginsExtensionPoint> &point :
         plugins::get_extension_points(plugins::compare_extension_point_names)) {
        const std::vector<std::shared_ptr<VespPluggable>> pluggables =
            plugins::get_pluggables_for_type(point->get_pluggable_type(), plugins::compare_pluggable_names, true);
        Gtk::TreeModel::Row top = *store_->append();
        top[columns_.enabled] = false;
        top[columns_.can_enable] = false;
        top[columns_.icon] = themed_icon(point->get_icon_name());
        top[columns_.text] = format_count("%s (%d)", point->get_name(), static_cast<int>(pluggables.size()));

        for (const std::shared_ptr<VespPluggable> &pluggable : pluggables) {
            const std::string id = pluggable->get_id();
            bool enabled = false;
            // Without an enabled state from the registry there is nothing to show in the check
            // box, so the pluggable gets no row.
            if (!plugins::get_pluggable_enabled(id, enabled))
                continue;
            VespPluggableInfo info;
            plugins::get_pluggable_info(id, info);
            Gtk::TreeModel::Row row = *store_->append(top.children());
            row[columns_.enabled] = enabled;
            row[columns_.can_enable] = true;
            // An empty first icon means no icon at all.
            row[columns_.icon] = info.icons.empty() ? generic_icon() : info.icons.front();
            row[columns_.text] = pluggable->get_pluggable_name();
            // Set on pluggable rows alone. In all other rows the column reads as an empty string,
            // which is how the methods below recognise them.
            row[columns_.id] = id;
        }
        if (pluggables.empty()) {
            Gtk::TreeModel::Row none = *store_->append(top.children());
            none[columns_.enabled] = false;
            none[columns_.can_enable] = false;
            none[columns_.text] = _("No plugins installed");
        }
    }

    // The group is added only when something failed; otherwise the tree ends with the last
    // extension point.
    const std::vector<std::shared_ptr<PluginsLoadError>> errors = plugins::get_load_errors();
    if (!errors.empty()) {
        Gtk::TreeModel::Row failed = *store_->append();
        failed[columns_.enabled] = false;
        failed[columns_.can_enable] = false;
        failed[columns_.icon] = generic_icon();
        // A translation must keep the single %d. The row takes its own copy of the text, so it can
        // be freed right after the assignment.
        gchar *text = g_strdup_printf(_("Failed plugins (%d)"), static_cast<int>(errors.size()));
        failed[columns_.text] = text;
        g_free(text);
        for (const std::shared_ptr<PluginsLoadError> &error : errors) {
            Gtk::TreeModel::Row row = *store_->append(failed.children());
            row[columns_.enabled] = false;
            row[columns_.can_enable] = false;
            row[columns_.icon] = generic_icon();
            // An error need not have a file, and get_basename() can't be called on a null one.
            // With a file the row reads like "name.so: message".
            const std::string basename = error->get_file() ? error->get_file()->get_basename() : std::string();
            row[columns_.text] = basename + ": " + error->get_message();
        }
    }
    // Comes last because it opens only the rows that exist at this moment.
    expand_all();
}

// A selected heading, placeholder or failed module is left out, so callers can't tell it from no
// selection and needn't.
std::vector<std::string> PluginsManifestListView::get_selected_ids() const {
    std::vector<std::string> ids;
    Glib::RefPtr<const Gtk::TreeSelection> selection = get_selection();
    for (const Gtk::TreeModel::Path &path : selection->get_selected_rows()) {
        Gtk::TreeModel::iterator row = store_->get_iter(path);
        const Glib::ustring id = (*row)[columns_.id];
        if (!id.empty())
            ids.emplace_back(id);
    }
    return ids;
}

// Starts from the registry's state, not from the row's, then writes the opposite to both. Rows
// that can't be toggled are ignored, so callers may pass any valid row.
void PluginsManifestListView::toggle(const Gtk::TreeModel::iterator &row) {
    const Glib::ustring id = (*row)[columns_.id];
    const bool can_enable = (*row)[columns_.can_enable];
    bool enabled = false;
    // The last condition also fills enabled, so it must have run before the value is flipped
    // below.
    if (id.empty() || !can_enable || !plugins::get_pluggable_enabled(id, enabled))
        return;
    plugins::set_pluggable_enabled(id, !enabled);
    (*row)[columns_.enabled] = !enabled;
    queue_draw();
}

// x must be in the coordinates of the tree's inner window, as the cell area is. If the area starts
// at 20 and the check box is 24 wide, x from 20 to 43 hits it; 44 belongs to the icon and gives
// false.
bool PluginsManifestListView::is_on_check_box(const Gtk::TreeModel::Path &path, Gtk::TreeViewColumn *column, int x) {
    Gdk::Rectangle area;
    get_cell_area(path, *column, area);
    // Walk the renderers left to right, adding up their widths.
    int start = area.get_x();
    for (Gtk::CellRenderer *renderer : column->get_cell_renderers()) {
        int offset = 0;
        int width = 0;
        if (!column->get_cell_position(*renderer, offset, width))
            continue;
        if (x >= start && x < start + width)
            return renderer == &check_renderer_;
        start += width;
    }
    return false;
}

bool PluginsManifestListView::on_button_press_event(GdkEventButton *event) {
    // The window test ensures that the event's x and y are relative to the inner window, which
    // get_path_at_pos and is_on_check_box both expect.
    if (event->button == 1 && event->window == get_bin_window()->gobj()) {
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn *column = nullptr;
        int cell_x = 0;
        int cell_y = 0;
        if (get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column, cell_x, cell_y) &&
            column != nullptr) {
            Gtk::TreeModel::iterator row = store_->get_iter(path);
            const Glib::ustring id = (*row)[columns_.id];
            if (!id.empty() && is_on_check_box(path, column, static_cast<int>(event->x))) {
                // Returning true keeps the base class from seeing the click, so the row has to be
                // selected here.
                get_selection()->select(path);
                toggle(row);
                return true;
            }
        }
    }
    // Everything else, such as clicks on text, headings or expanders, gets the usual tree view
    // handling.
    return Gtk::TreeView::on_button_press_event(event);
}

// Activating a row, by double click or from the keyboard, switches its pluggable too; toggle()
// ignores the headings.
void PluginsManifestListView::on_row_activated(const Gtk::TreeModel::Path &path, Gtk::TreeViewColumn *column) {
    Gtk::TreeView::on_row_activated(path, column);
    toggle(store_->get_iter(path));
}

// ---------------------------------------------------------------------------
// PluginsManifestWidgetMediator

std::shared_ptr<PluginsManifestWidgetMediator> PluginsManifestWidgetMediator::create() {
    return std::shared_ptr<PluginsManifestWidgetMediator>(new PluginsManifestWidgetMediator());
}

PluginsManifestWidgetMediator::PluginsManifestWidgetMediator()
    : builder_(AppWindow::create_builder("orvantello.glade", {"plugin-manifest"})) {
    Gtk::ScrolledWindow *scrolled = nullptr;
    try {
        builder_->get_widget("plugin-list-scrolled-window", scrolled);
        builder_->get_widget("about-plugin-button", about_button_);
        builder_->get_widget("settings-plugin-button", settings_button_);
    } catch (const Glib::Error &err) {
        LOG_WARNING("The plug-in page is incomplete: %s", err.what().c_str());
    }
    // With no place for the list, construction ends before any signal is connected. The destructor
    // copes with that, as disconnecting an empty connection does nothing.
    CHECK_OR_RETURN(scrolled != nullptr);
    // This puts a viewport between the window and the list, so the list's parent is not the
    // scrolled window. The destructor therefore asks the view itself for its parent.
    gtk_scrolled_window_add_with_viewport(scrolled->gobj(), GTK_WIDGET(list_view_.gobj()));
    list_view_.show();
    if (about_button_ != nullptr)
        about_connection_ =
            about_button_->signal_clicked().connect(sigc::mem_fun(*this, &PluginsManifestWidgetMediator::on_about));
    if (settings_button_ != nullptr)
        settings_connection_ = settings_button_->signal_clicked().connect(
            sigc::mem_fun(*this, &PluginsManifestWidgetMediator::on_settings));
    selection_connection_ = list_view_.get_selection()->signal_changed().connect(
        sigc::mem_fun(*this, &PluginsManifestWidgetMediator::update_buttons));
    // The signal reports only later changes, so the buttons get their first state by hand.
    update_buttons();
}

// The handlers are bound to this object. They are cut first, so that a signal sent while the page
// is taken apart can't reach a half-destroyed mediator.
PluginsManifestWidgetMediator::~PluginsManifestWidgetMediator() {
    about_connection_.disconnect();
    settings_connection_.disconnect();
    selection_connection_.disconnect();
    // The view is ours: it leaves the page before the builder lets the page go.
    if (Gtk::Container *parent = list_view_.get_parent())
        parent->remove(list_view_);
}

Gtk::Widget *PluginsManifestWidgetMediator::get_widget() const {
    Gtk::Widget *widget = nullptr;
    try {
        builder_->get_widget("plugin-manifest", widget);
    } catch (const Glib::Error &) {
        return nullptr;
    }
    return widget;
}

// "one, , two " is split into "one", " " and " two ", and gives "one" and "two". No text, or one
// of commas and blanks only, gives an empty list.
std::vector<std::string> PluginsManifestWidgetMediator::split_authors(const std::optional<std::string> &authors) {
    std::vector<std::string> names;
    if (!authors)
        return names;
    gchar **parts = g_strsplit(authors->c_str(), ",", -1);
    for (gchar **part = parts; *part != nullptr; ++part) {
        // Strips within the same buffer and leaves the pointer unchanged, so g_strfreev can still
        // free each part.
        g_strstrip(*part);
        if (**part != '\0')
            names.emplace_back(*part);
    }
    g_strfreev(parts);
    return names;
}

// About needs one selected pluggable; Settings also needs that pluggable to have a settings page.
// A missing button is skipped.
void PluginsManifestWidgetMediator::update_buttons() {
    const std::vector<std::string> ids = list_view_.get_selected_ids();
    const bool one = ids.size() == 1;
    if (about_button_ != nullptr)
        about_button_->set_sensitive(one);
    bool configurable = false;
    if (one) {
        std::shared_ptr<VespPluggable> pluggable = plugins::get_pluggable(ids.front());
        // VespConfigurable is no base of VespPluggable, so this casts sideways within the real
        // object and needs run-time type information. A null pluggable gives null and leaves the
        // button insensitive.
        configurable = dynamic_cast<VespConfigurable *>(pluggable.get()) != nullptr;
    }
    if (settings_button_ != nullptr)
        settings_button_->set_sensitive(configurable);
}

void PluginsManifestWidgetMediator::on_about() {
    const std::vector<std::string> ids = list_view_.get_selected_ids();
    if (ids.empty())
        return;
    const std::string &id = ids.front();
    VespPluggableInfo info;
    if (!plugins::get_pluggable_info(id, info)) {
        LOG_WARNING("Unable to retrieve information for plugin %s", id.c_str());
        return;
    }
    Gtk::AboutDialog dialog;
    dialog.set_modal(true);
    dialog.set_program_name(plugins::get_pluggable_name(id).value_or(""));
    // Absent fields are not set at all, here and below, so the dialog leaves out their parts.
    if (info.version)
        dialog.set_version(*info.version);
    if (info.description)
        dialog.set_comments(*info.description);
    const std::vector<std::string> names = split_authors(info.authors);
    if (!names.empty())
        dialog.set_authors(std::vector<Glib::ustring>(names.begin(), names.end()));
    if (info.copyright)
        dialog.set_copyright(*info.copyright);
    if (info.license)
        dialog.set_license(*info.license);
    dialog.set_wrap_license(info.wrap_license);
    if (info.website_url)
        dialog.set_website(*info.website_url);
    if (info.website_name)
        dialog.set_website_label(*info.website_name);
    if (info.translators)
        dialog.set_translator_credits(*info.translators);
    // generic_icon() may itself come back empty, hence the second test before the logo is set.
    Glib::RefPtr<Gdk::Pixbuf> logo = !info.icons.empty() ? info.icons.front() : generic_icon();
    if (logo)
        dialog.set_logo(logo);
    // Blocks in a nested main loop until the user closes the dialog, which is then destroyed on
    // leaving the method.
    dialog.run();
}

void PluginsManifestWidgetMediator::on_settings() {
    const std::vector<std::string> ids = list_view_.get_selected_ids();
    if (ids.size() != 1)
        return;
    // This pointer keeps the object alive while configurable, a bare pointer into it, is in use.
    // Being declared before the dialog, it also outlives the dialog and the page inside it.
    std::shared_ptr<VespPluggable> pluggable = plugins::get_pluggable(ids.front());
    auto *configurable = dynamic_cast<VespConfigurable *>(pluggable.get());
    if (configurable == nullptr)
        return;
    std::shared_ptr<PluginsExtensionPoint> point = plugins::get_extension_point_for_pluggable(pluggable);
    // A pluggable without an extension point falls back to the domain "plugins". The host object
    // made from it is the page's only way to the settings here.
    const std::string domain = point ? point->get_config_domain() : std::string("plugins");
    std::shared_ptr<PluginsStandardHostInterface> host = PluginsStandardHostInterface::create(pluggable, domain);

    gchar *title = g_strdup_printf(_("%s Settings"), pluggable->get_pluggable_name().c_str());
    Gtk::Dialog dialog(title, true);
    // The dialog has its own copy of the title by now.
    g_free(title);
    if (AppWindow *window = AppWindow::get_instance())
        dialog.set_transient_for(*window);
    dialog.add_button(Gtk::Stock::CLOSE, Gtk::RESPONSE_CLOSE);
    // The page belongs to the caller. Gtk::manage passes it on to the dialog, which deletes it
    // with its other children; a null page leaves a dialog with just the Close button.
    if (Gtk::Widget *page = configurable->create_settings_widget(host))
        dialog.get_vbox()->pack_start(*Gtk::manage(page), true, true, 0);
    dialog.show_all();
    // The response isn't needed: the page writes settings through the host itself, so closing has
    // nothing left to save.
    dialog.run();
}
