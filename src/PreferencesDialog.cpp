/*
 * Builds and runs the single preferences window: it loads widgets from a glade file, adds further
 * notebook pages in code and connects both to Config, the two analysis indexers and the library
 * window. show() makes the window on first use, then refills it from the current settings before
 * presenting it. Some choices go to Config as soon as they change, while the folder pattern,
 * import folder, auto-import and metadata choices wait for commit(), which runs when the window
 * closes. The face and content-search pages share one implementation, fed with a set of texts and
 * a set of callbacks. Flags such as filling_editors_ and updating_sidebar_ mark changes made by
 * the code, so that handlers do not store them as the user's choices.
 */
#include "PreferencesDialog.h"

#include <giomm/fileicon.h>
#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/alignment.h>
#include <gtkmm/box.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/stock.h>

#include <algorithm>

#include "AppDirs.h"
#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "DesktopIntegration.h"
#include "Dialogs.h"
#include "Resources.h"
#include "analysis/Analysis.h"
#include "analysis/FaceIndexer.h"
#include "analysis/LabelIndexer.h"
#include "library/LibraryWindow.h"
#include "photos/PhotoFileFormat.h"
#include "plugins/ManifestWidget.h"
#include "plugins/Plugins.h"

namespace {

constexpr const char LOG_PREFIX[] = "PreferencesDialog";

// The grey level of a slider value and back: the value is the shade's distance
// from the slider's upper end.
int grey_of(const Gtk::Adjustment &adjustment) {
    return static_cast<int>(adjustment.get_upper() - adjustment.get_value()) & 0xFFFF;
}

// A translated printf format filled in.
template <typename... Args> std::string printf_text(const char *format, Args... args) {
    gchar *text = g_strdup_printf(format, args...);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// A page of its own: a column with its title in bold.
Gtk::VBox *titled_page(const char *title) {
    auto *page = Gtk::manage(new Gtk::VBox(false, 8));
    page->set_border_width(12);
    auto *label = Gtk::manage(new Gtk::Label());
    label->set_markup(Glib::ustring::compose("<b>%1</b>", Glib::Markup::escape_text(title)));
    label->set_alignment(0.0, 0.5);
    page->pack_start(*label, false, false);
    return page;
}

// Returns a managed label that the caller must pack. Line wrap lets a long text follow the page's
// width instead of stretching the window.
Gtk::Label *explanation(const char *text) {
    auto *label = Gtk::manage(new Gtk::Label(text));
    label->set_line_wrap(true);
    label->set_alignment(0.0, 0.5);
    return label;
}

// Gives a 24 by 24 picture for an editor row, or an empty pointer when there is no icon, its kind
// is not handled here, or loading fails. A failure is logged and goes no further, so one bad icon
// cannot stop the combo from being filled.
Glib::RefPtr<Gdk::Pixbuf> load_app_icon(const Glib::RefPtr<Gio::AppInfo> &app) {
    const Glib::RefPtr<Gio::Icon> icon = app->get_icon();
    if (!icon)
        return {};
    try {
        if (auto file_icon = Glib::RefPtr<Gio::FileIcon>::cast_dynamic(icon)) {
            // The path is empty when the icon's file has no local path; the row then goes without
            // a picture. Scaling is to exactly 24 by 24, so a 48 by 24 image is squeezed in width
            // rather than kept in proportion.
            const std::string path = file_icon->get_file()->get_path();
            if (!path.empty())
                return Gdk::Pixbuf::create_from_file(path)->scale_simple(24, 24, Gdk::INTERP_BILINEAR);
            return {};
        }
        if (auto themed = Glib::RefPtr<Gio::ThemedIcon>::cast_dynamic(icon)) {
            // A themed icon lists its names from the most specific to the most general. The first
            // one alone is tried, and if the theme lacks it load_icon throws and the handler below
            // logs it.
            const gchar *const *names = g_themed_icon_get_names(themed->gobj());
            if (names != nullptr && names[0] != nullptr)
                return Gtk::IconTheme::get_default()->load_icon(names[0], 24, Gtk::ICON_LOOKUP_FORCE_SIZE);
        }
    } catch (const Glib::Error &err) {
        LOG_WARNING("Error loading icon pixbuf: %s", err.what().c_str());
    }
    return {};
}

} // namespace

// A format without a pattern stands for the custom choice: on_dir_pattern_changed then unlocks the
// entry, and commit stores what was typed there instead of a preset.
std::shared_ptr<PreferencesDialogPathFormat>
PreferencesDialogPathFormat::create(const std::string &name, const std::optional<std::string> &pattern) {
    auto format = std::make_shared<PreferencesDialogPathFormat>();
    format->name = name;
    format->pattern = pattern;
    return format;
}

// ---------------------------------------------------------------------------
// Making and showing

namespace {
// Never destroyed: the dialog lives until the process ends.
PreferencesDialog *instance = nullptr;
} // namespace

// Null until the first show() has finished constructing the dialog, so callers have to check the
// result.
PreferencesDialog *PreferencesDialog::get_instance() {
    return instance;
}

// The settings are read again at each call, because the same dialog is presented every time and
// Config or the sidebar may have changed while it was hidden. If the constructor found no dialog
// widget, the instance stays with dialog_ null and later calls stop at the check.
void PreferencesDialog::show() {
    if (instance == nullptr)
        instance = new PreferencesDialog();
    PreferencesDialog &self = *instance;
    CHECK_OR_RETURN(self.dialog_ != nullptr);
    self.populate_preference_options();
    self.refill_sidebar();
    self.dialog_->show_all();
    // The button is pointed at the current import folder at each show, so it does not keep a
    // folder from an earlier visit that no longer applies.
    if (self.library_dir_button_ != nullptr) {
        const Glib::RefPtr<Gio::File> import_dir = AppDirs::get_import_dir();
        if (import_dir)
            self.library_dir_button_->set_current_folder(import_dir->get_path());
    }
    self.dialog_->present();
}

// The order matters in several places: widgets are fetched first, initial values are mostly set
// before their handlers are connected, and the texts and callbacks are filled before the pages
// that use them. A widget the builder cannot find leaves its pointer null, which is why so many
// uses are guarded.
PreferencesDialog::PreferencesDialog() {
    builder_ = AppWindow::create_builder("orvantello.glade", {"bg_color_adjustment", "preferences_dialog"});
    try {
        builder_->get_widget("preferences_dialog", dialog_);
        builder_->get_widget("bg_color_slider", bg_color_slider_);
        builder_->get_widget("library_dir_button", library_dir_button_);
        builder_->get_widget("close_button", close_button_);
        builder_->get_widget("external_photo_editor_combo", photo_editor_combo_);
        builder_->get_widget("external_raw_editor_combo", raw_editor_combo_);
        builder_->get_widget("dir_pattern_entry", dir_pattern_entry_);
        builder_->get_widget("dynamic example", dir_pattern_example_);
        builder_->get_widget("pattern_help", pattern_help_);
        builder_->get_widget("lowercase", lowercase_);
        builder_->get_widget("notebook1", notebook_);
    } catch (const Glib::Error &err) {
        LOG_WARNING("The preferences dialog is incomplete: %s", err.what().c_str());
        dialog_ = nullptr;
    }
    if (dialog_ == nullptr)
        return;
    bg_color_adjustment_ = Glib::wrap(GTK_ADJUSTMENT(gtk_builder_get_object(builder_->gobj(), "bg_color_adjustment")));

    // 1. The window over the application window.
    if (AppWindow *parent = AppWindow::get_instance())
        dialog_->set_transient_for(*parent);
    dialog_->signal_delete_event().connect(sigc::mem_fun(*this, &PreferencesDialog::on_delete));
    dialog_->signal_response().connect(sigc::mem_fun(*this, &PreferencesDialog::on_response));

    // 2. The background shade.
    if (bg_color_adjustment_ != nullptr) {
        // Set before the handler is connected, so that opening the dialog does not write the shade
        // back to Config. Reading red is enough, since on_bg_color_changed gives all three
        // channels the same value.
        bg_color_adjustment_->set_value(bg_color_adjustment_->get_upper() -
                                        Config::get_instance()->get_bg_color().get_red());
        bg_color_adjustment_->signal_value_changed().connect(
            sigc::mem_fun(*this, &PreferencesDialog::on_bg_color_changed));
    }
    // Connected ahead of the slider's own handling (the false argument), so that a Ctrl+click
    // which returns true resets the shade without also moving the slider to the pointer.
    if (bg_color_slider_ != nullptr)
        bg_color_slider_->signal_button_press_event().connect(
            sigc::mem_fun(*this, &PreferencesDialog::on_bg_color_button_press), false);

    // 3. The editor combos get their icon and name cells once: every refill
    // only replaces their rows.
    for (Gtk::ComboBox *combo : {photo_editor_combo_, raw_editor_combo_}) {
        if (combo == nullptr)
            continue;
        auto *icon = Gtk::manage(new Gtk::CellRendererPixbuf());
        auto *name = Gtk::manage(new Gtk::CellRendererText());
        combo->pack_start(*icon, false);
        combo->add_attribute(icon->property_pixbuf(), editor_columns_.icon);
        combo->pack_start(*name, true);
        combo->add_attribute(name->property_text(), editor_columns_.name);
    }

    // 4. The pattern help.
    if (pattern_help_ != nullptr) {
        // With a help path, the link's address is a mere placeholder: on_help_link takes the click
        // and keeps GTK from opening it. Without one, no handler is connected and GTK opens the
        // ghelp address itself.
        if (Resources::get_help_path()) {
            pattern_help_->set_markup(std::string("<a href=\"dummy:\">") +
                                      Glib::Markup::escape_text(_("(Help)")).raw() + "</a>");
            pattern_help_->signal_activate_link().connect(sigc::mem_fun(*this, &PreferencesDialog::on_help_link),
                                                          false);
        } else {
            pattern_help_->set_markup(std::string("<a href=\"ghelp:orvantello?other-files\">") +
                                      Glib::Markup::escape_text(_("(Help)")).raw() + "</a>");
        }
    }

    // 5. The folder layout presets.
    Gtk::Alignment *chooser = nullptr;
    builder_->get_widget("dir choser", chooser);
    if (chooser != nullptr)
        chooser->add(dir_pattern_combo_);
    // The combo rows are appended in this order, so a row number is also an index into this list.
    // The custom entry has to stay last, because populate_preference_options selects it as size
    // minus one. The slashes are passed as arguments, which keeps them out of the translated text.
    path_formats_ = {
        PreferencesDialogPathFormat::create(printf_text(_("Year%sMonth%sDay"), "/", "/"), "%Y/%m/%d"),
        PreferencesDialogPathFormat::create(printf_text(_("Year%sMonth"), "/"), "%Y/%m"),
        PreferencesDialogPathFormat::create(printf_text(_("Year%sMonth-Day"), "/"), "%Y/%m-%d"),
        PreferencesDialogPathFormat::create(_("Year-Month-Day"), "%Y-%m-%d"),
        PreferencesDialogPathFormat::create(_("Custom"), std::nullopt),
    };
    for (const auto &format : path_formats_)
        dir_pattern_combo_.append_text(format->name);
    // Connected before populate_preference_options first runs. Appending rows makes none of them
    // active, so the handler has nothing to do until a row is chosen there.
    dir_pattern_combo_.signal_changed().connect(sigc::mem_fun(*this, &PreferencesDialog::on_dir_pattern_changed));
    if (dir_pattern_entry_ != nullptr)
        dir_pattern_entry_->signal_changed().connect(
            sigc::mem_fun(*this, &PreferencesDialog::on_dir_pattern_entry_changed));

    // 6. Lower-case names, stored at once.
    if (lowercase_ != nullptr)
        lowercase_->signal_toggled().connect(
            [this] { Config::get_instance()->set_use_lowercase_filenames(lowercase_->get_active()); });

    // 7. The plug-ins.
    plugins_mediator_ = PluginsManifestWidgetMediator::create();
    Gtk::Alignment *plugin_bin = nullptr;
    builder_->get_widget("plugin-manifest-bin", plugin_bin);
    if (plugin_bin != nullptr)
        if (Gtk::Widget *manifest = plugins_mediator_->get_widget())
            plugin_bin->add(*manifest);

    // 8. The pages made here.
    build_dates_page();
    // N_ only marks these strings for extraction; they are translated with _() where they are
    // shown. The list is positional and nearly all of its entries are strings, so two swapped
    // texts would compile and turn up in the wrong place.
    face_texts_ = {N_("Faces"),
                   N_("Face detection runs locally on this computer.  Photos, face boxes and embeddings are never "
                      "uploaded.  Enabling Face Analysis in Plugins is optional."),
                   N_("No face scan running."),
                   N_("Delete All Face _Data"),
                   N_("Face data deleted."),
                   N_("Face analysis finished."),
                   N_("Face analysis paused."),
                   N_("Enable Face Analysis in Plugins to scan photos."),
                   static_cast<int>(VespMediaAnalysisCapabilities::FACES)};
    // Also positional: is active, is paused, pause, resume, scan, confirm, delete. Several
    // callbacks have the same signature, so the compiler would not notice pause and resume
    // changing places. The indexer is looked up at each call instead of being captured.
    face_ops_ = {[] { return AnalysisFaceIndexer::get_instance()->is_active(); },
                 [] { return AnalysisFaceIndexer::get_instance()->is_paused(); },
                 [] { AnalysisFaceIndexer::get_instance()->pause(); },
                 [] { AnalysisFaceIndexer::get_instance()->resume(); },
                 [] { AnalysisFaceIndexer::get_instance()->scan_existing_library(); },
                 [] { return dialogs::confirm_delete_face_data(); },
                 [] { AnalysisFaceIndexer::get_instance()->delete_all_face_data(); }};
    // The mask joins two capabilities, and update_analysis_controls asks whether they overlap.
    // Having object labels or scene labels alone is therefore enough to enable the scan button.
    label_texts_ = {N_("Photo Content Search"),
                    N_("Photo content search runs locally on this computer.  Photos and embeddings are never "
                       "uploaded.  Enable Label Analysis in Plugins to use it."),
                    N_("No content search running."),
                    N_("Delete All Content-Search _Data"),
                    N_("Content-search data deleted."),
                    N_("Content-search indexing finished."),
                    N_("Content-search indexing paused."),
                    N_("Enable Label Analysis in Plugins to scan photos."),
                    static_cast<int>(VespMediaAnalysisCapabilities::OBJECT_LABELS) |
                        static_cast<int>(VespMediaAnalysisCapabilities::SCENE_LABELS)};
    label_ops_ = {[] { return AnalysisLabelIndexer::get_instance()->is_active(); },
                  [] { return AnalysisLabelIndexer::get_instance()->is_paused(); },
                  [] { AnalysisLabelIndexer::get_instance()->pause(); },
                  [] { AnalysisLabelIndexer::get_instance()->resume(); },
                  [] { AnalysisLabelIndexer::get_instance()->scan_existing_library(); },
                  [] { return dialogs::confirm_delete_content_search_data(); },
                  [] { AnalysisLabelIndexer::get_instance()->delete_all_content_data(); }};
    // The handlers made in here keep references to these members, not copies. That works because
    // the members live as long as the dialog, and the texts must be filled by now because the page
    // title is read at once.
    build_analysis_page(face_, face_texts_, face_ops_);
    build_analysis_page(label_, label_texts_, label_ops_);

    // Both indexers' progress reaches the pages whether they show or not.
    connect_analysis_signals(*AnalysisFaceIndexer::get_instance(), face_, face_texts_, face_ops_);
    connect_analysis_signals(*AnalysisLabelIndexer::get_instance(), label_, label_texts_, label_ops_);
    // Turning a plug-in on or off can change which capabilities exist, so both pages check again
    // whether scanning is possible. Either page may be affected, whichever plug-in it was.
    PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        [this](const std::shared_ptr<VespPluggable> &, bool) {
            update_face_controls();
            update_label_controls();
        });

    build_sidebar_page();
    build_blocked_folders_page();

    // 9. The settings, then the rules that store choices.
    populate_preference_options();
    // Connected after the first fill, so the initial selection is not stored as a choice. Later
    // fills happen with the handlers in place and rely on filling_editors_ instead.
    if (photo_editor_combo_ != nullptr)
        photo_editor_combo_->signal_changed().connect(
            sigc::mem_fun(*this, &PreferencesDialog::on_photo_editor_changed));
    if (raw_editor_combo_ != nullptr)
        raw_editor_combo_->signal_changed().connect(sigc::mem_fun(*this, &PreferencesDialog::on_raw_editor_changed));
    Gtk::CheckButton *autoimport = nullptr;
    Gtk::CheckButton *write_metadata = nullptr;
    builder_->get_widget("autoimport", autoimport);
    builder_->get_widget("write_metadata", write_metadata);
    // These two boxes get their state here, once, and have no toggle handler in this class: commit
    // reads them when the dialog closes. The refill in show() does not touch them.
    if (autoimport != nullptr)
        autoimport->set_active(Config::get_instance()->get_auto_import_from_library());
    if (write_metadata != nullptr)
        write_metadata->set_active(Config::get_instance()->get_commit_metadata_to_masters());
    // The map event turns on the recording of import folders, so what the folder button reports
    // before the window is on screen is not taken for the user's pick.
    dialog_->signal_map_event().connect(sigc::mem_fun(*this, &PreferencesDialog::on_map));
    if (library_dir_button_ != nullptr)
        library_dir_button_->signal_selection_changed().connect(
            sigc::mem_fun(*this, &PreferencesDialog::on_library_dir_selection_changed));
}

// ---------------------------------------------------------------------------
// Pages

void PreferencesDialog::build_dates_page() {
    // The check box is set from Config before its handler is connected, so building the page
    // stores nothing. Position 1 makes this the second tab, while the other pages made in code are
    // appended at the end.
    Gtk::VBox *page = titled_page(_("Dates"));
    use_file_date_check_ =
        Gtk::manage(new Gtk::CheckButton(_("Use file _modification date for undated photos and videos"), true));
    use_file_date_check_->set_active(Config::get_instance()->get_use_file_date_for_undated());
    use_file_date_check_->signal_toggled().connect(
        [this] { Config::get_instance()->set_use_file_date_for_undated(use_file_date_check_->get_active()); });
    page->pack_start(*use_file_date_check_, false, false);
    page->pack_start(*explanation(_("Photos and videos without a capture date are shown and sorted using their file "
                                    "modification date.  The date is not stored in the library and the original "
                                    "files are not changed.")),
                     false, false);
    if (notebook_ != nullptr)
        notebook_->insert_page(*page, _("Dates"), 1);
}

// The click handlers outlive this call and hold its three parameters by reference, so they must be
// members of the dialog and not temporaries. For the same reason a handler can use widgets that
// are created further down: it looks them up in controls when clicked.
void PreferencesDialog::build_analysis_page(AnalysisControls &controls, const AnalysisTexts &texts,
                                            const AnalysisOps &ops) {
    Gtk::VBox *page = titled_page(_(texts.title));
    page->pack_start(*explanation(_(texts.explanation)), false, false);

    controls.scan_button = Gtk::manage(new Gtk::Button(_("_Scan Existing Library"), true));
    controls.scan_button->signal_clicked().connect([this, &controls, &texts, &ops] {
        // Without its helper program no analyser could look at a photo: the user
        // is told which one is missing, and no run pretends to scan.
        const std::optional<std::string> missing =
            analysis::missing_helpers_message(static_cast<VespMediaAnalysisCapabilities>(texts.capability_mask));
        if (!missing)
            ops.scan();
        // The update comes before the missing-helper message, because it may write the idle text
        // while the bar is at zero and would wipe the message out.
        update_analysis_controls(controls, texts, ops);
        if (missing)
            controls.status_label->set_text(*missing);
    });
    auto *scan_row = Gtk::manage(new Gtk::HBox(false, 0));
    scan_row->pack_start(*controls.scan_button, false, false);
    page->pack_start(*scan_row, false, false, 4);

    auto *progress_label = Gtk::manage(new Gtk::Label(_("Scan progress")));
    progress_label->set_alignment(0.0, 0.5);
    page->pack_start(*progress_label, false, false, 8);

    auto *row = Gtk::manage(new Gtk::HBox(false, 6));
    controls.progress_bar = Gtk::manage(new Gtk::ProgressBar());
    controls.progress_bar->set_fraction(0.0);
    controls.pause_button = Gtk::manage(new Gtk::Button(_("_Pause"), true));
    // One button serves both directions: the indexer's own state decides which, and the update
    // afterwards gives the button the matching label. No copy of the paused state is kept here, so
    // the two cannot drift apart.
    controls.pause_button->signal_clicked().connect([this, &controls, &texts, &ops] {
        if (ops.is_paused())
            ops.resume();
        else
            ops.pause();
        update_analysis_controls(controls, texts, ops);
    });
    row->pack_start(*controls.progress_bar, true, true);
    row->pack_start(*controls.pause_button, false, false);
    page->pack_start(*row, false, false);

    controls.status_label = Gtk::manage(new Gtk::Label(_(texts.idle_status)));
    controls.status_label->set_alignment(0.0, 0.5);
    page->pack_start(*controls.status_label, false, false);

    controls.delete_button = Gtk::manage(new Gtk::Button(_(texts.delete_label), true));
    controls.delete_button->signal_clicked().connect([this, &controls, &texts, &ops] {
        if (!ops.confirm_delete())
            return;
        ops.delete_all();
        // Back to zero, since a bar left at 1.0 from a finished run would suggest that results
        // still exist. It also lets update_analysis_controls return to the idle text at later
        // refreshes.
        controls.progress_bar->set_fraction(0.0);
        // The rule first: it would put the idle text over the news of the deletion.
        update_analysis_controls(controls, texts, ops);
        controls.status_label->set_text(_(texts.deleted_status));
    });
    auto *delete_row = Gtk::manage(new Gtk::HBox(false, 0));
    delete_row->pack_start(*controls.delete_button, false, false);
    page->pack_start(*delete_row, false, false, 12);

    if (notebook_ != nullptr)
        notebook_->append_page(*page, _(texts.title));
}

// A template because the two indexers are separate types that offer signals of the same names. As
// with the page builder, the handlers keep references to the arguments, which must outlive the
// indexer's signals. The page must be built first, since started and progress use its widgets
// without a check.
template <typename Indexer>
void PreferencesDialog::connect_analysis_signals(Indexer &indexer, const AnalysisControls &controls,
                                                 const AnalysisTexts &texts, const AnalysisOps &ops) {
    // The plural form is chosen by the count: 1 gives "Analysing 1 photo..." and 5 gives
    // "Analysing 5 photos...".
    indexer.signal_started().connect([&controls](int count) {
        controls.progress_bar->set_fraction(0.0);
        controls.status_label->set_text(
            printf_text(g_dngettext(GETTEXT_PACKAGE, "Analysing %d photo...", "Analysing %d photos...", count), count));
    });
    // With 30 of 120 done the bar stands at 0.25. A total of zero leaves the bar alone, which
    // avoids dividing by zero. The plural follows the total and not the completed count, hence
    // "Analysed 1 of 5 photos."
    indexer.signal_progress().connect([&controls](int completed, int total) {
        if (total > 0)
            controls.progress_bar->set_fraction(static_cast<double>(completed) / total);
        controls.status_label->set_text(
            printf_text(g_dngettext(GETTEXT_PACKAGE, "Analysed %d of %d photo.", "Analysed %d of %d photos.", total),
                        completed, total));
    });
    // Filling the bar first is what protects the closing text: the update at the end writes the
    // idle text only while the fraction is zero. Without that step an inactive indexer would have
    // its result replaced at once.
    indexer.signal_finished().connect([this, &controls, &texts, &ops](int) {
        controls.progress_bar->set_fraction(1.0);
        // A run of analysers that all missed their helper looked at nothing.
        controls.status_label->set_text(
            analysis::missing_helpers_message(static_cast<VespMediaAnalysisCapabilities>(texts.capability_mask))
                .value_or(_(texts.finished_status)));
        update_analysis_controls(controls, texts, ops);
    });
    // The paused text goes in after the update, so it has the last word. On resuming nothing is
    // written here, and the label keeps its text until the next progress signal.
    indexer.signal_paused_changed().connect([this, &controls, &texts, &ops](bool paused) {
        update_analysis_controls(controls, texts, ops);
        if (paused)
            controls.status_label->set_text(_(texts.paused_status));
    });
}

// The one rule for a page's buttons, run after a click, an indexer signal, a plug-in change and
// each refill. It reads the indexer's state afresh, so calling it once too often does no harm.
void PreferencesDialog::update_analysis_controls(const AnalysisControls &controls, const AnalysisTexts &texts,
                                                 const AnalysisOps &ops) {
    // The scan button is the first control build_analysis_page creates, so null means the page has
    // not been built and the other pointers cannot be used either.
    if (controls.scan_button == nullptr)
        return;
    const bool capable = (static_cast<int>(analysis::get_capabilities()) & texts.capability_mask) != 0;
    controls.scan_button->set_sensitive(capable);
    // The C function is called because it accepts nullptr, which removes a tooltip left from the
    // time when the plug-in was off.
    if (capable)
        gtk_widget_set_tooltip_text(GTK_WIDGET(controls.scan_button->gobj()), nullptr);
    else
        controls.scan_button->set_tooltip_text(_(texts.tooltip));
    const bool active = ops.is_active();
    controls.pause_button->set_sensitive(active);
    controls.pause_button->set_label(ops.is_paused() ? _("_Resume") : _("_Pause"));
    // A fraction above zero means a run has got somewhere, so its finished or paused text stays.
    // The idle text returns only with an inactive indexer and an empty bar, as after a deletion.
    if (!active && controls.progress_bar->get_fraction() <= 0.0)
        controls.status_label->set_text(_(texts.idle_status));
}

void PreferencesDialog::update_face_controls() {
    update_analysis_controls(face_, face_texts_, face_ops_);
}

void PreferencesDialog::update_label_controls() {
    update_analysis_controls(label_, label_texts_, label_ops_);
}

// Builds the section list and the view options but puts no values in them: refill_sidebar does
// that at each show.
void PreferencesDialog::build_sidebar_page() {
    Gtk::VBox *page = titled_page(_("Sidebar"));
    page->pack_start(*explanation(_("Untick a section to remove it from the sidebar.  Select a section and use the "
                                    "arrows to change its order.  Changes are applied immediately.")),
                     false, false);

    sidebar_store_ = Gtk::ListStore::create(sidebar_columns_);
    sidebar_view_.set_model(sidebar_store_);
    sidebar_view_.set_headers_visible(false);
    sidebar_view_.set_enable_search(false);
    // The renderer only reports the click. The tick itself is drawn from the visible column, so it
    // changes when on_sidebar_toggled writes to the store.
    sidebar_toggle_renderer_.set_activatable(true);
    sidebar_toggle_renderer_.signal_toggled().connect(sigc::mem_fun(*this, &PreferencesDialog::on_sidebar_toggled));
    auto *toggle_column = Gtk::manage(new Gtk::TreeViewColumn());
    toggle_column->pack_start(sidebar_toggle_renderer_, false);
    toggle_column->add_attribute(sidebar_toggle_renderer_.property_active(), sidebar_columns_.visible);
    sidebar_view_.append_column(*toggle_column);
    auto *name_column = Gtk::manage(new Gtk::TreeViewColumn());
    auto *name_renderer = Gtk::manage(new Gtk::CellRendererText());
    name_column->pack_start(*name_renderer, true);
    name_column->add_attribute(name_renderer->property_text(), sidebar_columns_.name);
    name_column->set_expand(true);
    sidebar_view_.append_column(*name_column);
    // update_sidebar_buttons uses both move buttons without a check, and they are made further
    // down. The store is still empty here and its rows first arrive through refill_sidebar, after
    // the buttons exist.
    sidebar_view_.get_selection()->signal_changed().connect(
        sigc::mem_fun(*this, &PreferencesDialog::update_sidebar_buttons));

    auto *scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scrolled->set_shadow_type(Gtk::SHADOW_IN);
    scrolled->set_size_request(300, 220);
    scrolled->add(sidebar_view_);
    page->pack_start(*scrolled, true, true);

    auto *buttons = Gtk::manage(new Gtk::HBox(false, 6));
    sidebar_up_button_ = Gtk::manage(new Gtk::Button(_("Move _Up"), true));
    sidebar_down_button_ = Gtk::manage(new Gtk::Button(_("Move _Down"), true));
    sidebar_up_button_->signal_clicked().connect([this] { move_sidebar_row(-1); });
    sidebar_down_button_->signal_clicked().connect([this] { move_sidebar_row(1); });
    buttons->pack_start(*sidebar_up_button_, false, false);
    buttons->pack_start(*sidebar_down_button_, false, false);
    page->pack_start(*buttons, false, false);

    page->pack_start(*Gtk::manage(new Gtk::HSeparator()), false, false, 8);
    auto *view_label = Gtk::manage(new Gtk::Label());
    view_label->set_markup(Glib::ustring::compose("<b>%1</b>", Glib::Markup::escape_text(_("View"))));
    view_label->set_alignment(0.0, 0.5);
    page->pack_start(*view_label, false, false);
    show_sidebar_check_ = Gtk::manage(new Gtk::CheckButton(_("Show _sidebar"), true));
    show_bottom_bar_check_ = Gtk::manage(new Gtk::CheckButton(_("Show _bottom bar"), true));
    fullscreen_check_ = Gtk::manage(new Gtk::CheckButton(_("_Fullscreen"), true));
    // The guard matters when refill_sidebar sets the box from Config: without it, filling the page
    // would store the value again and reapply the window's layout.
    show_sidebar_check_->signal_toggled().connect([this] {
        if (updating_sidebar_)
            return;
        Config::get_instance()->set_show_sidebar(show_sidebar_check_->get_active());
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->apply_view_options();
    });
    show_bottom_bar_check_->signal_toggled().connect([this] {
        if (updating_sidebar_)
            return;
        Config::get_instance()->set_show_bottom_bar(show_bottom_bar_check_->get_active());
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->apply_view_options();
    });
    // Unlike the two boxes above, this one stores nothing in Config. It acts on the library window
    // directly, and refill_sidebar reads the state back from that window.
    fullscreen_check_->signal_toggled().connect([this] {
        if (updating_sidebar_)
            return;
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->set_browser_fullscreen(fullscreen_check_->get_active());
    });
    for (Gtk::CheckButton *check : {show_sidebar_check_, show_bottom_bar_check_, fullscreen_check_})
        page->pack_start(*check, false, false);

    if (notebook_ != nullptr)
        notebook_->append_page(*page, _("Sidebar"));
}

void PreferencesDialog::build_blocked_folders_page() {
    auto *page = Gtk::manage(new Gtk::VBox(false, 6));
    page->set_border_width(6);
    page->pack_start(*explanation(_("Photos and videos in these folders are hidden from Orvantello. Their files are "
                                    "not changed or deleted.")),
                     false, false);

    // The column has to join the record before the store is created, since the store takes its
    // column types from the record at that moment.
    blocked_folders_columns_.add(blocked_folder_column_);
    blocked_folders_store_ = Gtk::ListStore::create(blocked_folders_columns_);
    blocked_folders_view_.set_model(blocked_folders_store_);
    blocked_folders_view_.set_headers_visible(false);
    blocked_folders_view_.append_column(_("Folder"), blocked_folder_column_);
    auto *scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled->set_shadow_type(Gtk::SHADOW_IN);
    scrolled->set_size_request(-1, 160);
    scrolled->add(blocked_folders_view_);
    page->pack_start(*scrolled, true, true);

    auto *buttons = Gtk::manage(new Gtk::HBox(false, 6));
    blocked_folders_add_button_ = Gtk::manage(new Gtk::Button(_("_Add Folder..."), true));
    blocked_folders_remove_button_ = Gtk::manage(new Gtk::Button(_("_Remove"), true));
    blocked_folders_remove_button_->set_sensitive(false);
    blocked_folders_add_button_->signal_clicked().connect(
        sigc::mem_fun(*this, &PreferencesDialog::on_add_blocked_folder));
    blocked_folders_remove_button_->signal_clicked().connect(
        sigc::mem_fun(*this, &PreferencesDialog::on_remove_blocked_folder));
    buttons->pack_start(*blocked_folders_add_button_, false, false);
    buttons->pack_start(*blocked_folders_remove_button_, false, false);
    page->pack_start(*buttons, false, false);
    // The remove button follows the selection, so it can be pressed only while a folder is
    // selected. It starts insensitive because there is no selection yet.
    blocked_folders_view_.get_selection()->signal_changed().connect([this] {
        blocked_folders_remove_button_->set_sensitive(blocked_folders_view_.get_selection()->count_selected_rows() > 0);
    });

    if (notebook_ != nullptr)
        notebook_->append_page(*page, _("Blocked Folders"));
}

// ---------------------------------------------------------------------------
// Options

void PreferencesDialog::populate_preference_options() {
    Config *config = Config::get_instance();
    // The returned list must be the one whose rows the combo shows, in the same order, because
    // on_photo_editor_changed uses the row number as an index into it.
    external_photo_apps_ = fill_editor_combo(photo_editor_combo_, photo_file_format::get_editable_mime_types(),
                                             config->get_external_photo_app());
    // RAW files have no MIME types of their own yet: that combo stays empty.
    const std::vector<std::string> raw_types = photo_file_format::get_mime_types(PhotoFileFormat::RAW);
    if (!raw_types.empty())
        external_raw_apps_ = fill_editor_combo(raw_editor_combo_, raw_types, config->get_external_raw_app());

    // A stored preset wins: "%Y/%m" selects row 1. Without one, a non-empty custom pattern selects
    // the last row, 4 with the five formats above. In all other cases, including a stored pattern
    // that matches no preset, row 0 is chosen. The custom entry cannot match in the loop, since an
    // empty optional never equals a string.
    const std::optional<std::string> pattern = config->get_directory_pattern();
    int active = 0;
    if (pattern) {
        for (size_t i = 0; i < path_formats_.size(); ++i)
            if (path_formats_[i]->pattern == *pattern) {
                active = static_cast<int>(i);
                break;
            }
    } else if (!config->get_directory_pattern_custom().value_or("").empty()) {
        active = static_cast<int>(path_formats_.size()) - 1;
    }
    // Setting the row that is active already emits nothing: the rule runs here.
    dir_pattern_combo_.set_active(active);
    on_dir_pattern_changed();

    if (lowercase_ != nullptr)
        lowercase_->set_active(config->get_use_lowercase_filenames());
    refill_blocked_folders();
    update_face_controls();
    // The content-search page follows the same rule, or its scan button would
    // offer a scan without an analyser until a plug-in changes.
    update_label_controls();
}

// Returns the applications in row order and selects the one whose command line equals the
// configured one. With no match the active row is -1 and the combo shows no choice.
std::vector<Glib::RefPtr<Gio::AppInfo>> PreferencesDialog::fill_editor_combo(Gtk::ComboBox *combo,
                                                                             const std::vector<std::string> &mime_types,
                                                                             const std::string &configured) {
    CHECK_OR_RETURN_VAL(!mime_types.empty(), std::vector<Glib::RefPtr<Gio::AppInfo>>());
    std::vector<Glib::RefPtr<Gio::AppInfo>> apps = DesktopIntegration::get_apps_for_mime_types(mime_types);
    // With no applications the combo keeps its former rows while the caller's list becomes empty.
    // The range check in the change handlers then ignores a pick from those rows.
    if (apps.empty() || combo == nullptr)
        return apps;
    // Swapping the model and selecting a row both emit the changed signal, while the member list
    // still holds the previous applications. The flag keeps the handlers from using a new row
    // number on the old list and from storing a choice nobody made.
    filling_editors_ = true;
    Glib::RefPtr<Gtk::ListStore> store = Gtk::ListStore::create(editor_columns_);
    int active = -1;
    for (size_t i = 0; i < apps.size(); ++i) {
        Gtk::TreeModel::Row row = *store->append();
        row[editor_columns_.icon] = load_app_icon(apps[i]);
        row[editor_columns_.name] = apps[i]->get_name();
        // Testing active first keeps the earliest match when two entries share a command line.
        if (active < 0 && apps[i]->get_commandline() == configured)
            active = static_cast<int>(i);
    }
    combo->set_model(store);
    combo->set_active(active);
    filling_editors_ = false;
    return apps;
}

// Stores the pick at once, without waiting for the dialog to close. The row is -1 when nothing is
// selected, so the index is checked at both ends before it is used.
void PreferencesDialog::on_photo_editor_changed() {
    const int index = photo_editor_combo_->get_active_row_number();
    if (filling_editors_ || index < 0 || static_cast<size_t>(index) >= external_photo_apps_.size())
        return;
    const std::string command = DesktopIntegration::get_app_open_command(external_photo_apps_[index]);
    LOG_DEBUG("setting external photo editor to: %s", command.c_str());
    Config::get_instance()->set_external_photo_app(command);
}

// Works like the photo handler but stores the plain command line, the very value fill_editor_combo
// compares when it looks for the configured editor.
void PreferencesDialog::on_raw_editor_changed() {
    const int index = raw_editor_combo_->get_active_row_number();
    if (filling_editors_ || index < 0 || static_cast<size_t>(index) >= external_raw_apps_.size())
        return;
    const std::string command = external_raw_apps_[index]->get_commandline();
    LOG_DEBUG("setting external raw editor to: %s", command.c_str());
    Config::get_instance()->set_external_raw_app(command);
}

// ---------------------------------------------------------------------------
// Folder pattern

void PreferencesDialog::on_dir_pattern_changed() {
    if (dir_pattern_entry_ == nullptr)
        return;
    const int index = dir_pattern_combo_.get_active_row_number();
    if (index < 0 || static_cast<size_t>(index) >= path_formats_.size())
        return;
    const std::shared_ptr<PreferencesDialogPathFormat> &format = path_formats_[index];
    if (format->pattern) {
        dir_pattern_entry_->set_text(*format->pattern);
        dir_pattern_entry_->set_editable(false);
        dir_pattern_entry_->set_sensitive(false);
    } else {
        dir_pattern_entry_->set_text(Config::get_instance()->get_directory_pattern_custom().value_or(""));
        dir_pattern_entry_->set_editable(true);
        dir_pattern_entry_->set_sensitive(true);
    }
    // Setting the same text emits nothing: the example follows here too.
    on_dir_pattern_entry_changed();
}

// Tries the pattern on a fixed moment, 10 March 2009 at 18:16:11, and shows the outcome:
// "%Y/%m-%d" becomes "2009/03-10". The result also decides whether the dialog may close, so a
// pattern that cannot be formatted does not reach commit.
void PreferencesDialog::on_dir_pattern_entry_changed() {
    if (dir_pattern_entry_ == nullptr || dir_pattern_example_ == nullptr)
        return;
    const std::string pattern = dir_pattern_entry_->get_text();
    std::string example;
    if (GDateTime *date = g_date_time_new_local(2009, 3, 10, 18, 16, 11)) {
        // The formatter returns null for a pattern it cannot handle, which leaves the example
        // empty and leads to the error branch below.
        if (gchar *text = g_date_time_format(date, pattern.c_str())) {
            example = text;
            g_free(text);
        }
        g_date_time_unref(date);
    }
    // An empty pattern is accepted although its example is empty as well. Only a non-empty pattern
    // that yields nothing counts as invalid.
    if (!example.empty() || pattern.empty()) {
        dir_pattern_example_->set_text(example);
        // Passing nullptr to the C function takes away the error icon left by an earlier invalid
        // pattern.
        gtk_entry_set_icon_from_stock(dir_pattern_entry_->gobj(), GTK_ENTRY_ICON_SECONDARY, nullptr);
        set_allow_closing(true);
    } else {
        dir_pattern_example_->set_text(_("Invalid pattern"));
        dir_pattern_entry_->set_icon_from_stock(Gtk::StockID("gtk-dialog-error"), Gtk::ENTRY_ICON_SECONDARY);
        dir_pattern_entry_->set_icon_activatable(false, Gtk::ENTRY_ICON_SECONDARY);
        set_allow_closing(false);
    }
}

// Greying out the buttons is not enough, because the Escape key can also ask a dialog to close.
// on_response and on_delete therefore test allow_closing_ themselves.
void PreferencesDialog::set_allow_closing(bool allow) {
    dialog_->set_deletable(allow);
    if (close_button_ != nullptr)
        close_button_->set_sensitive(allow);
    allow_closing_ = allow;
}

// Returning true tells GTK that the link has been dealt with, even when launching failed.
// Otherwise it would try to open the placeholder address.
bool PreferencesDialog::on_help_link(const Glib::ustring &) {
    try {
        Resources::launch_help(dialog_->get_screen(), std::string("?other-files"));
    } catch (const Glib::Error &err) {
        LOG_MESSAGE("Unable to launch help: %s", err.what().c_str());
    }
    return true;
}

// ---------------------------------------------------------------------------
// Background shade

void PreferencesDialog::on_bg_color_changed() {
    const int grey = grey_of(*bg_color_adjustment_);
    Gdk::Color color;
    color.set_rgb(grey, grey, grey);
    Config::get_instance()->set_bg_color(color);
}

// Ctrl with the primary button resets the shade to the default, and any other click is passed on
// to the slider. Setting the value triggers on_bg_color_changed, so Config is updated without a
// further call here.
bool PreferencesDialog::on_bg_color_button_press(GdkEventButton *event) {
    if (event == nullptr || event->button != 1)
        return false;
    // The mask drops Caps Lock, Num Lock and the like, so they do not get in the way. The
    // comparison is exact, which means that Ctrl+Shift with a click is not a reset.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK)
        return false;
    Gdk::Color reset(DEFAULT_BG_COLOR);
    bg_color_adjustment_->set_value(bg_color_adjustment_->get_upper() - reset.get_red());
    return true;
}

// ---------------------------------------------------------------------------
// Blocked folders

void PreferencesDialog::refill_blocked_folders() {
    blocked_folders_store_->clear();
    for (const std::string &path : Config::get_instance()->get_blocked_folders())
        (*blocked_folders_store_->append())[blocked_folder_column_] = path;
    blocked_folders_remove_button_->set_sensitive(false);
}

void PreferencesDialog::on_add_blocked_folder() {
    Gtk::FileChooserDialog chooser(*dialog_, _("Choose a folder to block"), Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    chooser.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    chooser.add_button(Gtk::Stock::OPEN, Gtk::RESPONSE_OK);
    chooser.set_local_only(false);
    if (chooser.run() == Gtk::RESPONSE_OK) {
        // The chooser also offers places that are not local. One without a local path gives an
        // empty name here and is not added.
        const std::string path = chooser.get_filename();
        if (!path.empty()) {
            Config::get_instance()->add_blocked_folder(path);
            refill_blocked_folders();
        }
    }
}

void PreferencesDialog::on_remove_blocked_folder() {
    Gtk::TreeModel::iterator selected = blocked_folders_view_.get_selection()->get_selected();
    if (!selected)
        return;
    // The path is copied out before the refill, which clears the store and makes the selected
    // iterator unusable.
    const Glib::ustring path = (*selected)[blocked_folder_column_];
    Config::get_instance()->remove_blocked_folder(path);
    refill_blocked_folders();
}

// ---------------------------------------------------------------------------
// Sidebar

void PreferencesDialog::refill_sidebar() {
    updating_sidebar_ = true;
    sidebar_store_->clear();
    LibraryWindow *window = LibraryWindow::get_app();
    if (window != nullptr) {
        for (const SidebarSectionInfo &section : window->get_sidebar_sections()) {
            Gtk::TreeModel::Row row = *sidebar_store_->append();
            row[sidebar_columns_.key] = section.key;
            row[sidebar_columns_.name] = section.name;
            row[sidebar_columns_.visible] = section.visible;
        }
    }
    if (!sidebar_store_->children().empty())
        sidebar_view_.get_selection()->select(sidebar_store_->children().begin());
    Config *config = Config::get_instance();
    show_sidebar_check_->set_active(config->get_show_sidebar());
    show_bottom_bar_check_->set_active(config->get_show_bottom_bar());
    fullscreen_check_->set_active(window != nullptr && window->is_browser_fullscreen());
    updating_sidebar_ = false;
    // Called directly because an empty list causes no selection change that would switch the move
    // buttons off.
    update_sidebar_buttons();
}

// The path is the row's position as text, "2" for the third row. The new state goes to the library
// window and then to the store, which redraws the tick.
void PreferencesDialog::on_sidebar_toggled(const Glib::ustring &path) {
    Gtk::TreeModel::iterator row = sidebar_store_->get_iter(path);
    if (!row)
        return;
    const bool visible = !(*row)[sidebar_columns_.visible];
    const Glib::ustring key = (*row)[sidebar_columns_.key];
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->set_sidebar_section_visible(key, visible);
    (*row)[sidebar_columns_.visible] = visible;
}

std::optional<int> PreferencesDialog::selected_sidebar_index() {
    Gtk::TreeModel::iterator selected = sidebar_view_.get_selection()->get_selected();
    if (!selected)
        return std::nullopt;
    // The list is flat, so a path has one number and that number is the row's position.
    return sidebar_store_->get_path(selected)[0];
}

// The delta is -1 for up and 1 for down. With rows A, B, C and B selected, -1 gives target 0 and
// the order B, A, C, while 1 gives target 2 and A, C, B. A target outside the list, such as -1
// from the first row, ends the call with nothing changed.
void PreferencesDialog::move_sidebar_row(int delta) {
    const std::optional<int> index = selected_sidebar_index();
    if (!index)
        return;
    const int count = static_cast<int>(sidebar_store_->children().size());
    const int target = *index + delta;
    if (target < 0 || target >= count)
        return;
    Gtk::TreeModel::iterator row = sidebar_store_->children()[*index];
    Gtk::TreeModel::iterator other = sidebar_store_->children()[target];
    // Going up, the row must land in front of its neighbour, and going down behind it. Using one
    // call for both would leave the row where it was in one direction.
    if (delta < 0)
        gtk_list_store_move_before(sidebar_store_->gobj(), row.gobj(), other.gobj());
    else
        gtk_list_store_move_after(sidebar_store_->gobj(), row.gobj(), other.gobj());
    // Selecting the target position keeps the moved row selected, so repeated clicks carry the
    // same section further.
    sidebar_view_.get_selection()->select(sidebar_store_->children()[target]);
    // The library window gets the complete order as a list of keys read from the store after the
    // move, not just the two rows that changed places.
    std::vector<std::string> keys;
    for (const Gtk::TreeModel::Row &each : sidebar_store_->children())
        keys.push_back(Glib::ustring(each[sidebar_columns_.key]));
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->set_sidebar_order(keys);
    // The moved row may have stayed selected throughout, in which case no selection signal
    // arrives, yet its position and so the buttons' state have changed.
    update_sidebar_buttons();
}

// Of three rows, the first can only go down and the last only up. With a single row, or with
// nothing selected, both buttons are off.
void PreferencesDialog::update_sidebar_buttons() {
    const std::optional<int> index = selected_sidebar_index();
    const int count = static_cast<int>(sidebar_store_->children().size());
    sidebar_up_button_->set_sensitive(index && *index > 0);
    sidebar_down_button_->set_sensitive(index && *index < count - 1);
}

// ---------------------------------------------------------------------------
// Closing

void PreferencesDialog::on_response(int) {
    if (!allow_closing_)
        return;
    dialog_->hide();
    commit();
}

// GtkDialog also turns a delete event into a response, so one closing can pass through on_response
// as well and run commit twice. Whatever commit does has to bear being repeated.
bool PreferencesDialog::on_delete(GdkEventAny *) {
    if (allow_closing_) {
        commit();
        dialog_->hide();
    }
    // Never destroyed: the next show presents the same dialog.
    return true;
}

// Nothing switches recording off again, so it remains on for later shows. Returning false lets the
// event continue to other handlers.
bool PreferencesDialog::on_map(GdkEventAny *) {
    recording_lib_dir_ = true;
    return false;
}

// The pick is only remembered here, and commit hands it to AppDirs when the dialog closes. An
// empty name leaves the previous pick in place.
void PreferencesDialog::on_library_dir_selection_changed() {
    if (!recording_lib_dir_)
        return;
    // The folder the button shows: a pick from its list or its dialog's Open.
    const std::string folder = library_dir_button_->get_filename();
    if (!folder.empty())
        lib_dir_ = folder;
}

void PreferencesDialog::commit() {
    Config *config = Config::get_instance();
    config->commit_bg_color();
    Gtk::CheckButton *autoimport = nullptr;
    Gtk::CheckButton *write_metadata = nullptr;
    // The two check boxes are not kept as members, so they are looked up by name again, as in the
    // constructor.
    builder_->get_widget("autoimport", autoimport);
    builder_->get_widget("write_metadata", write_metadata);
    if (autoimport != nullptr)
        config->set_auto_import_from_library(autoimport->get_active());
    if (write_metadata != nullptr)
        config->set_commit_metadata_to_masters(write_metadata->get_active());
    // Empty unless a folder was recorded, so closing the dialog without any recorded selection
    // does not touch the import folder.
    if (lib_dir_)
        AppDirs::set_import_dir(*lib_dir_);
    // No active row gives -1, and the stored pattern is then left alone.
    const int index = dir_pattern_combo_.get_active_row_number();
    if (index >= 0 && static_cast<size_t>(index) < path_formats_.size()) {
        const std::shared_ptr<PreferencesDialogPathFormat> &format = path_formats_[index];
        // A preset leaves the stored custom text untouched, so it is there again when the user
        // returns to the custom row. For the custom row the preset must be unset, since
        // populate_preference_options looks at it first and would otherwise ignore the custom
        // text. If that text is empty, the next refill selects row 0.
        if (format->pattern) {
            config->set_directory_pattern(*format->pattern);
        } else {
            config->set_directory_pattern_custom(dir_pattern_entry_->get_text());
            config->unset_directory_pattern();
        }
    }
}
