// The preferences: the library folder and the layout of imported files in it,
// the external editors, the background shade, automatic import and metadata
// writing, the dating of undated media, the plug-ins, the face and content-search
// scans, the sidebar's sections and view options, and the blocked folders. One
// dialog per process, built from "orvantello.glade" on first use and then only
// refreshed and presented. Most controls store their setting at once; the shade,
// automatic import, metadata writing, the library folder and the folder pattern
// are stored when the dialog closes. Main thread only.
#pragma once

#include <giomm/appinfo.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/combobox.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/notebook.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scale.h>
#include <gtkmm/treeview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/AnalysisInterfaces.h"

class PluginsManifestWidgetMediator;

// One folder layout preset: its name and pattern, none for the custom one.
class PreferencesDialogPathFormat {
public:
    static std::shared_ptr<PreferencesDialogPathFormat> create(const std::string &name,
                                                               const std::optional<std::string> &pattern);
    std::string name;
    std::optional<std::string> pattern;
};

class PreferencesDialog {
public:
    // Builds the dialog on the first call; every call refreshes its controls and
    // the Sidebar page from the settings and presents it. The library window's
    // preferences action calls this.
    static void show();
    // The dialog once built, else none.
    static PreferencesDialog *get_instance();

    // Reads the settings into the controls.
    void populate_preference_options();

    // The rows of the sidebar page.
    class SidebarColumns : public Gtk::TreeModelColumnRecord {
    public:
        SidebarColumns() {
            add(key);
            add(name);
            add(visible);
        }
        Gtk::TreeModelColumn<Glib::ustring> key;
        Gtk::TreeModelColumn<Glib::ustring> name;
        Gtk::TreeModelColumn<bool> visible;
    };
    // The rows of an editor combo.
    class EditorColumns : public Gtk::TreeModelColumnRecord {
    public:
        EditorColumns() {
            add(icon);
            add(name);
        }
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
        Gtk::TreeModelColumn<Glib::ustring> name;
    };
    // The controls of one analysis page.
    struct AnalysisControls {
        Gtk::ProgressBar *progress_bar = nullptr;
        Gtk::Label *status_label = nullptr;
        Gtk::Button *scan_button = nullptr;
        Gtk::Button *pause_button = nullptr;
        Gtk::Button *delete_button = nullptr;
    };

    Gtk::Dialog *get_dialog() const { return dialog_; }
    const Glib::RefPtr<Gtk::Builder> &get_builder() const { return builder_; }
    Gtk::Adjustment *get_bg_color_adjustment() const { return bg_color_adjustment_; }
    Gtk::Scale *get_bg_color_slider() const { return bg_color_slider_; }
    Gtk::ComboBox *get_photo_editor_combo() const { return photo_editor_combo_; }
    Gtk::ComboBox *get_raw_editor_combo() const { return raw_editor_combo_; }
    const std::vector<Glib::RefPtr<Gio::AppInfo>> &get_external_photo_apps() const { return external_photo_apps_; }
    Gtk::FileChooserButton *get_library_dir_button() const { return library_dir_button_; }
    Gtk::ComboBoxText &get_dir_pattern_combo() { return dir_pattern_combo_; }
    Gtk::Entry *get_dir_pattern_entry() const { return dir_pattern_entry_; }
    Gtk::Label *get_dir_pattern_example() const { return dir_pattern_example_; }
    Gtk::Label *get_pattern_help() const { return pattern_help_; }
    bool get_allow_closing() const { return allow_closing_; }
    const std::optional<std::string> &get_lib_dir() const { return lib_dir_; }
    const std::vector<std::shared_ptr<PreferencesDialogPathFormat>> &get_path_formats() const { return path_formats_; }
    Gtk::CheckButton *get_lowercase() const { return lowercase_; }
    Gtk::CheckButton *get_use_file_date_check() const { return use_file_date_check_; }
    Gtk::Button *get_close_button() const { return close_button_; }
    Gtk::Notebook *get_notebook() const { return notebook_; }
    const Glib::RefPtr<Gtk::ListStore> &get_blocked_folders_store() const { return blocked_folders_store_; }
    Gtk::TreeView &get_blocked_folders_view() { return blocked_folders_view_; }
    Gtk::Button *get_blocked_folders_add_button() const { return blocked_folders_add_button_; }
    Gtk::Button *get_blocked_folders_remove_button() const { return blocked_folders_remove_button_; }
    const AnalysisControls &get_face_controls() const { return face_; }
    const AnalysisControls &get_label_controls() const { return label_; }
    const SidebarColumns &get_sidebar_columns() const { return sidebar_columns_; }
    const Glib::RefPtr<Gtk::ListStore> &get_sidebar_store() const { return sidebar_store_; }
    Gtk::TreeView &get_sidebar_view() { return sidebar_view_; }
    Gtk::CellRendererToggle &get_sidebar_toggle_renderer() { return sidebar_toggle_renderer_; }
    Gtk::Button *get_sidebar_up_button() const { return sidebar_up_button_; }
    Gtk::Button *get_sidebar_down_button() const { return sidebar_down_button_; }
    Gtk::CheckButton *get_show_sidebar_check() const { return show_sidebar_check_; }
    Gtk::CheckButton *get_show_bottom_bar_check() const { return show_bottom_bar_check_; }
    Gtk::CheckButton *get_fullscreen_check() const { return fullscreen_check_; }
    const std::shared_ptr<PluginsManifestWidgetMediator> &get_plugins_mediator() const { return plugins_mediator_; }

    // The shade the slider resets to on Ctrl+click.
    static constexpr const char DEFAULT_BG_COLOR[] = "#444";

private:
    PreferencesDialog();
    PreferencesDialog(const PreferencesDialog &) = delete;
    PreferencesDialog &operator=(const PreferencesDialog &) = delete;

    void build_dates_page();
    // The Faces and Photo Content Search pages share one layout; the texts differ.
    struct AnalysisTexts {
        const char *title;
        const char *explanation;
        const char *idle_status;
        const char *delete_label;
        const char *deleted_status;
        const char *finished_status;
        const char *paused_status;
        const char *tooltip;
        int capability_mask;
    };
    struct AnalysisOps {
        std::function<bool()> is_active;
        std::function<bool()> is_paused;
        std::function<void()> pause;
        std::function<void()> resume;
        std::function<void()> scan;
        std::function<bool()> confirm_delete;
        std::function<void()> delete_all;
    };
    void build_analysis_page(AnalysisControls &controls, const AnalysisTexts &texts, const AnalysisOps &ops);
    // The indexer's signals update the page's bar and texts.
    template <typename Indexer>
    void connect_analysis_signals(Indexer &indexer, const AnalysisControls &controls, const AnalysisTexts &texts,
                                  const AnalysisOps &ops);
    void update_analysis_controls(const AnalysisControls &controls, const AnalysisTexts &texts, const AnalysisOps &ops);
    void update_face_controls();
    void update_label_controls();
    void build_sidebar_page();
    void build_blocked_folders_page();

    // Fills the combo with the applications for the MIME types, the configured
    // command's row active; returns the applications in row order.
    std::vector<Glib::RefPtr<Gio::AppInfo>>
    fill_editor_combo(Gtk::ComboBox *combo, const std::vector<std::string> &mime_types, const std::string &configured);
    void on_photo_editor_changed();
    void on_raw_editor_changed();

    void on_dir_pattern_changed();
    void on_dir_pattern_entry_changed();
    void set_allow_closing(bool allow);
    bool on_help_link(const Glib::ustring &uri);

    void on_bg_color_changed();
    bool on_bg_color_button_press(GdkEventButton *event);

    void refill_blocked_folders();
    void on_add_blocked_folder();
    void on_remove_blocked_folder();

    void refill_sidebar();
    void on_sidebar_toggled(const Glib::ustring &path);
    void move_sidebar_row(int delta);
    void update_sidebar_buttons();
    std::optional<int> selected_sidebar_index();

    void on_response(int response);
    bool on_delete(GdkEventAny *event);
    bool on_map(GdkEventAny *event);
    void on_library_dir_selection_changed();
    void commit();

    Gtk::Dialog *dialog_ = nullptr;
    Glib::RefPtr<Gtk::Builder> builder_;
    Gtk::Adjustment *bg_color_adjustment_ = nullptr;
    Gtk::Scale *bg_color_slider_ = nullptr;
    Gtk::ComboBox *photo_editor_combo_ = nullptr;
    Gtk::ComboBox *raw_editor_combo_ = nullptr;
    EditorColumns editor_columns_;
    std::vector<Glib::RefPtr<Gio::AppInfo>> external_photo_apps_;
    std::vector<Glib::RefPtr<Gio::AppInfo>> external_raw_apps_;
    // Set while an editor combo is refilled: its rule stores nothing then.
    bool filling_editors_ = false;
    Gtk::FileChooserButton *library_dir_button_ = nullptr;
    Gtk::ComboBoxText dir_pattern_combo_;
    Gtk::Entry *dir_pattern_entry_ = nullptr;
    Gtk::Label *dir_pattern_example_ = nullptr;
    Gtk::Label *pattern_help_ = nullptr;
    bool allow_closing_ = false;
    std::optional<std::string> lib_dir_;
    bool recording_lib_dir_ = false;
    std::vector<std::shared_ptr<PreferencesDialogPathFormat>> path_formats_;
    Gtk::CheckButton *lowercase_ = nullptr;
    Gtk::CheckButton *use_file_date_check_ = nullptr;
    Gtk::Button *close_button_ = nullptr;
    Glib::RefPtr<Gtk::ListStore> blocked_folders_store_;
    Gtk::TreeModelColumnRecord blocked_folders_columns_;
    Gtk::TreeModelColumn<Glib::ustring> blocked_folder_column_;
    Gtk::TreeView blocked_folders_view_;
    Gtk::Button *blocked_folders_add_button_ = nullptr;
    Gtk::Button *blocked_folders_remove_button_ = nullptr;
    std::shared_ptr<PluginsManifestWidgetMediator> plugins_mediator_;
    Gtk::Notebook *notebook_ = nullptr;
    AnalysisControls face_;
    AnalysisControls label_;
    AnalysisTexts face_texts_{};
    AnalysisTexts label_texts_{};
    AnalysisOps face_ops_;
    AnalysisOps label_ops_;
    SidebarColumns sidebar_columns_;
    Glib::RefPtr<Gtk::ListStore> sidebar_store_;
    Gtk::TreeView sidebar_view_;
    Gtk::CellRendererToggle sidebar_toggle_renderer_;
    Gtk::Button *sidebar_up_button_ = nullptr;
    Gtk::Button *sidebar_down_button_ = nullptr;
    Gtk::CheckButton *show_sidebar_check_ = nullptr;
    Gtk::CheckButton *show_bottom_bar_check_ = nullptr;
    Gtk::CheckButton *fullscreen_check_ = nullptr;
    bool updating_sidebar_ = false;
};
