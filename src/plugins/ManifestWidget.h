// The plug-in page of the preferences: a tree of the extension points with their
// pluggables, each with a check box that enables or disables it, the module files
// that failed to load, and the About and Settings buttons of the selected
// pluggable. The list shows the state at the time it was built. Main thread only.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PluginsManifestListView : public Gtk::TreeView {
public:
    // The columns of the store: enabled, has a check box, icon, text, pluggable id.
    class Columns : public Gtk::TreeModelColumnRecord {
    public:
        Columns() {
            add(enabled);
            add(can_enable);
            add(icon);
            add(text);
            add(id);
        }
        Gtk::TreeModelColumn<bool> enabled;
        Gtk::TreeModelColumn<bool> can_enable;
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
        Gtk::TreeModelColumn<Glib::ustring> text;
        // Empty on every row but a pluggable's.
        Gtk::TreeModelColumn<Glib::ustring> id;
    };

    // Built and filled from the registry.
    PluginsManifestListView();

    // The ids of the selected rows that have one.
    std::vector<std::string> get_selected_ids() const;
    const Columns &get_columns() const { return columns_; }
    Glib::RefPtr<Gtk::TreeStore> get_store() const { return store_; }
    Gtk::CellRendererToggle &get_check_renderer() { return check_renderer_; }

protected:
    bool on_button_press_event(GdkEventButton *event) override;
    void on_row_activated(const Gtk::TreeModel::Path &path, Gtk::TreeViewColumn *column) override;

private:
    void fill();
    void toggle(const Gtk::TreeModel::iterator &row);
    // Whether the point (in the view's bin-window coordinates) lies on the check
    // box cell of the row at the path.
    bool is_on_check_box(const Gtk::TreeModel::Path &path, Gtk::TreeViewColumn *column, int x);

    Columns columns_;
    Glib::RefPtr<Gtk::TreeStore> store_;
    Gtk::TreeViewColumn column_;
    Gtk::CellRendererToggle check_renderer_;
    Gtk::CellRendererPixbuf icon_renderer_;
    Gtk::CellRendererText text_renderer_;
};

class PluginsManifestWidgetMediator {
public:
    static std::shared_ptr<PluginsManifestWidgetMediator> create();
    ~PluginsManifestWidgetMediator();
    PluginsManifestWidgetMediator(const PluginsManifestWidgetMediator &) = delete;
    PluginsManifestWidgetMediator &operator=(const PluginsManifestWidgetMediator &) = delete;

    // The page as a whole ("plugin-manifest"), or null when the UI file lacks it.
    Gtk::Widget *get_widget() const;
    PluginsManifestListView &get_list_view() { return list_view_; }
    Gtk::Button *get_about_button() const { return about_button_; }
    Gtk::Button *get_settings_button() const { return settings_button_; }

    // The names of an authors text: split at every comma, each stripped of blanks
    // around it, empty ones dropped.
    static std::vector<std::string> split_authors(const std::optional<std::string> &authors);

private:
    PluginsManifestWidgetMediator();
    void on_about();
    void on_settings();
    void update_buttons();

    Glib::RefPtr<Gtk::Builder> builder_;
    PluginsManifestListView list_view_;
    Gtk::Button *about_button_ = nullptr;
    Gtk::Button *settings_button_ = nullptr;
    sigc::connection about_connection_;
    sigc::connection settings_connection_;
    sigc::connection selection_connection_;
};
