/*
 * Runs a page of photo and video thumbnails: it supplies the page's menu and toolbar actions,
 * decides which of them apply to the current selection, carries them out, and shows the date range
 * of the tiles on screen. post_init wires the toolbar and signals, keeping the connections so that
 * the destructor can cut them. Selection changes reach update_actions, while on_photos_altered and
 * the settings handlers correct single actions between such passes. Edits mostly become commands
 * run by the command manager, built from the selected views. Changes to what is visible go through
 * schedule_timeline_update, which folds a burst of them into one idle call of update_timeline.
 */
#include "CollectionPage.h"

#include <glibmm/i18n.h>
#include <glibmm/main.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/toolbutton.h>

#include <gtk/gtk.h>

#include <ctime>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "DesktopIntegration.h"
#include "Dialogs.h"
#include "Exporter.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "OcrTextDialog.h"
#include "Photo.h"
#include "PhotoPage.h"
#include "Printing.h"
#include "Resources.h"
#include "Share.h"
#include "SlideshowPage.h"
#include "Thumbnail.h"
#include "VideoSupport.h"
#include "analysis/Analysis.h"
#include "analysis/FaceIndexer.h"
#include "analysis/LabelIndexer.h"
#include "analysis/OcrIndexer.h"
#include "contentsearch/PhotoSetPages.h"
#include "core/Alteration.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"
#include "photos/PhotoFileFormat.h"
#include "util/String.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "CollectionPage";

namespace {

// The enum is a set of bit flags, so a plain equality test would fail as soon as a second
// capability is present. Masking with the wanted bit and comparing with NONE ignores the others.
bool has_capability(VespMediaAnalysisCapabilities caps, VespMediaAnalysisCapabilities bit) {
    return (caps & bit) != VespMediaAnalysisCapabilities::NONE;
}

// Compared in on_config_bool_changed with the path that the settings signal reports, so it must
// match the stored key character for character.
const char USE_FILE_DATE_PATH[] = "/apps/orvantello/preferences/files/use_file_date_for_undated";

} // namespace

// ---- CollectionViewManager, the search filter

std::shared_ptr<DataView> CollectionViewManager::create_view(const std::shared_ptr<DataSource> &source) {
    return page_.create_thumbnail(source);
}

SearchFilterCriteria CollectionPageCollectionSearchViewFilter::get_criteria() {
    return SearchFilterCriteria::TEXT | SearchFilterCriteria::FLAG | SearchFilterCriteria::MEDIA |
           SearchFilterCriteria::RATING;
}

// ---- CollectionPage

CollectionPage::CollectionPage(const std::string &page_name) : MediaPage(page_name) {}

CollectionPage::~CollectionPage() {
    // The queued idle call and the connected lambdas hold a bare this pointer. Cutting them here
    // keeps a late signal from reaching a page that no longer exists.
    timeline_idle_.disconnect();
    for (sigc::connection &connection : connections_)
        connection.disconnect();
    timeline_label_ = nullptr;
}

void CollectionPage::post_init() {
    MediaPage::post_init();
    // The label goes with the page's widgets: a queued update would write to it.
    connections_.push_back(signal_page_destroyed().connect([this] {
        timeline_idle_.disconnect();
        // Dropping the idle call means update_timeline will not run to clear this flag, so it is
        // cleared by hand. The null label then makes schedule_timeline_update return at once, and
        // nothing is queued again during teardown.
        timeline_update_scheduled_ = false;
        timeline_label_ = nullptr;
    }));
    connections_.push_back(
        get_view()->signal_items_altered().connect(sigc::mem_fun(*this, &CollectionPage::on_photos_altered)));
    init_item_context_menu("/CollectionContextMenu");
    init_toolbar("/CollectionToolbar");
    Gtk::Toolbar *toolbar = get_toolbar();
    // Without a toolbar there is no place for the timeline or the zoom slider, so both are left
    // out and the signal handlers are still connected below.
    if (toolbar) {
        auto *separator = Gtk::manage(new Gtk::SeparatorToolItem());
        // An expanding separator that draws nothing takes up the spare width and so pushes
        // whatever is appended after it to the far end of the toolbar.
        separator->set_expand(true);
        separator->set_draw(false);
        toolbar->append(*separator);
        // Toolbar items stand in the order they are appended: the timeline has to come before the
        // slider to be shown ahead of it.
        setup_timeline();
        MediaPageZoomSliderAssembly *slider = create_zoom_slider_assembly();
        connect_slider(slider);
        toolbar->append(*slider);
        toolbar->show_all();
    }
    // The settings object is shared by the whole program and does not go away with the page, so
    // these connections are kept for the destructor to cut.
    Config &config = *Config::get_instance();
    connections_.push_back(
        config.signal_external_app_changed().connect(sigc::mem_fun(*this, &CollectionPage::on_external_app_changed)));
    connections_.push_back(
        config.signal_bool_changed().connect(sigc::mem_fun(*this, &CollectionPage::on_config_bool_changed)));
}

void CollectionPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    MediaPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("collection.ui");
}

std::vector<ActionEntry> CollectionPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = MediaPage::init_collect_action_entries();
    // Gathers the fields of one entry in the order that ActionEntry declares them. The callbacks
    // below capture this, so the entries are bound to the page that made them.
    auto add = [&entries](const char *name, const char *stock, std::string label, const char *accel,
                          std::string tooltip, std::function<void()> callback) {
        entries.push_back(ActionEntry{name, stock, std::move(label), accel, std::move(tooltip), std::move(callback)});
    };
    add("Print", "gtk-print", _("_Print..."), "<Ctrl>P", "", [this] {
        // The manager prints only the photos among the selected sources.
        if (get_view()->get_selected_count() > 0)
            PrintManager::get_instance()->spool_photo(get_view()->get_selected_sources());
    });
    add("Share", "document-send", _("_Share..."), "<Ctrl><Shift>P", _("Share the selected photos or videos"), [this] {
        // The callbacks test the selection themselves and do not lean on the sensitivity set in
        // update_actions. An activation that arrives with nothing selected then does nothing.
        if (get_view()->get_selected_count() > 0)
            ShareUI::share(get_selected_media());
    });
    add("RotateClockwise", "object-rotate-right", _("Rotate _Right"), "<Ctrl>R",
        _("Rotate the photos right (press Ctrl to rotate left)"), [this] {
            rotate(Rotation::CLOCKWISE, _("Rotate Right"), _("Rotate the photos right (press Ctrl to rotate left)"),
                   _("Rotating"), _("Undoing Rotate"));
        });
    add("RotateCounterclockwise", "object-rotate-left", _("Rotate _Left"), "<Ctrl><Shift>R",
        _("Rotate the photos left"), [this] {
            rotate(Rotation::COUNTERCLOCKWISE, _("Rotate Left"), _("Rotate the photos left"), _("Rotating"),
                   _("Undoing Rotate"));
        });
    add("FlipHorizontally", "object-flip-horizontal", _("Flip Hori_zontally"), "", "", [this] {
        rotate(Rotation::MIRROR, _("Flip Horizontally"), "", _("Flipping Horizontally"),
               _("Undoing Flip Horizontally"));
    });
    add("FlipVertically", "object-flip-vertical", _("Flip Verti_cally"), "", "", [this] {
        rotate(Rotation::UPSIDE_DOWN, _("Flip Vertically"), "", _("Flipping Vertically"), _("Undoing Flip Vertically"));
    });
    add("Enhance", "orvantello-auto-enhance", _("_Enhance"), "<Ctrl>E",
        _("Automatically improve the photo's appearance"), [this] {
            if (get_view()->get_selected_count() > 0)
                get_command_manager()->execute(EnhanceMultipleCommand::create(get_selected_views()));
        });
    add("Revert", "gtk-revert-to-saved", _("Re_vert to Original"), "", "", [this] { on_revert(); });
    add("SetBackground", "", _("Set as _Desktop Background"), "<Ctrl>B",
        _("Set selected image to be the new desktop background"), [this] { on_set_background(); });
    add("Duplicate", "", _("_Duplicate"), "<Ctrl>D", _("Make a duplicate of the photo"), [this] {
        if (get_view()->get_selected_count() > 0)
            get_command_manager()->execute(DuplicateMultiplePhotosCommand::create(get_selected_views()));
    });
    add("AdjustDateTime", "", _("_Adjust Date and Time..."), "", "", [this] {
        // The views are taken before the dialog opens, and the same list goes to the command, so
        // the change applies to what was selected when the action began. The first item's source
        // seeds the dialog, which is also told how many items there are.
        DataViewList views = get_selected_views();
        if (views.empty() || !views.front())
            return;
        auto source = std::dynamic_pointer_cast<MediaSource>(views.front()->get_source());
        if (!source)
            return;
        int64_t time_shift = 0;
        bool keep_relativity = false;
        bool modify_originals = false;
        AdjustDateTimeDialog dialog(source, static_cast<int>(views.size()), true);
        // A dialog that is not accepted returns false, and the three values it would have filled
        // in are never used.
        if (dialog.execute(time_shift, keep_relativity, modify_originals))
            get_command_manager()->execute(
                AdjustDateTimePhotosCommand::create(views, time_shift, keep_relativity, modify_originals));
    });
    add("RecognizeText", "", _("_Recognize Text"), "", _("Extract searchable text from the selected photos using OCR"),
        [this] {
            // Selected videos drop out here, so a mixed selection is indexed for its library
            // photos alone, and one without any starts no work. The face and analysis actions
            // below filter in the same way.
            std::vector<std::shared_ptr<LibraryPhoto>> photos = selected_library_photos();
            if (!photos.empty())
                AnalysisOcrIndexer::get_instance()->index_photos(photos, true, true, false);
        });
    add("DetectFaces", "", _("Detect _Faces"), "", _("Find faces in the selected photos"), [this] {
        std::vector<std::shared_ptr<LibraryPhoto>> photos = selected_library_photos();
        if (!photos.empty())
            AnalysisFaceIndexer::get_instance()->index_photos(photos, true, true, false);
    });
    add("AnalyzePhotos", "", _("_Analyze Photos"), "",
        _("Create local content-search embeddings for the selected photos"), [this] {
            std::vector<std::shared_ptr<LibraryPhoto>> photos = selected_library_photos();
            if (!photos.empty())
                AnalysisLabelIndexer::get_instance()->index_photos(photos, true, false);
        });
    add("FindSimilarPhotos", "", _("Find _Similar Photos"), "", _("Show photos that look like the selected photo"),
        [this] {
            std::vector<std::shared_ptr<LibraryPhoto>> photos = selected_library_photos();
            // Both counts are needed. One photo selected together with one video gives a photo
            // list of length 1 but a selection of 2, and no page is opened because it would be
            // unclear what the search is for.
            if (get_view()->get_selected_count() == 1 && photos.size() == 1)
                ContentSearchSimilarPage::show_for_photo(photos.front());
        });
    add("ShowRecognizedText", "", _("Show _Recognized Text..."), "", _("View the text found in this photo"), [this] {
        std::vector<std::shared_ptr<LibraryPhoto>> photos = selected_library_photos();
        if (photos.size() == 1)
            OcrTextDialog::show_for_photo(photos.front());
    });
    add("ExternalEdit", "gtk-edit", _("_Open With External Editor"), "<Ctrl>Return", "",
        [this] { on_external_edit(); });
    add("ExternalEditRAW", "", _("Open With RA_W Editor"), "<Ctrl><Shift>Return", "",
        [this] { on_external_edit_raw(); });
    add("Slideshow", "", _("S_lideshow"), "F5", _("Play a slideshow"), [this] { on_slideshow(); });
    return entries;
}

std::vector<std::shared_ptr<InjectionGroup>> CollectionPage::init_collect_injection_groups() {
    std::vector<std::shared_ptr<InjectionGroup>> groups = MediaPage::init_collect_injection_groups();
    // Returns the new group by value, as a shared pointer. A reference into the vector would
    // dangle once a later push_back made it grow, while file, view, edits and externals are used
    // after their creation.
    auto group = [&groups](const char *path) {
        groups.push_back(InjectionGroup::create(path));
        return groups.back();
    };
    auto file = group("/MenuBar/FileMenu/FileExtrasPlaceholder");
    file->add_menu_item("Print");
    file->add_separator();
    file->add_menu_item("Share");
    file->add_menu_item("SendTo");
    file->add_menu_item("SetBackground");
    group("/MenuBar/EditMenu/EditExtrasPlaceholder")->add_menu_item("Duplicate");
    auto view = group("/MenuBar/ViewMenu/ViewExtrasFullscreenSlideshowPlaceholder");
    view->add_menu_item("Fullscreen", "CommonFullscreen");
    view->add_separator();
    view->add_menu_item("Slideshow");
    auto edits = group("/MenuBar/PhotosMenu/PhotosExtrasEditsPlaceholder");
    for (const char *name : {"RotateClockwise", "RotateCounterclockwise", "FlipHorizontally", "FlipVertically"})
        edits->add_menu_item(name);
    edits->add_separator();
    edits->add_menu_item("Enhance");
    edits->add_menu_item("Revert");
    group("/MenuBar/PhotosMenu/PhotosExtrasDateTimePlaceholder")->add_menu_item("AdjustDateTime");
    auto externals = group("/MenuBar/PhotosMenu/PhotosExtrasExternalsPlaceholder");
    for (const char *name :
         {"RecognizeText", "DetectFaces", "AnalyzePhotos", "FindSimilarPhotos", "ShowRecognizedText"})
        externals->add_menu_item(name);
    externals->add_separator();
    for (const char *name : {"ExternalEdit", "ExternalEditRAW", "PlayVideo"})
        externals->add_menu_item(name);
    return groups;
}

void CollectionPage::init_actions(int selected_count, int count) {
    MediaPage::init_actions(selected_count, count);
    // Both rotations get the same short label because one toolbar button stands for either of
    // them, depending on whether Ctrl is held; see set_rotate_related.
    set_action_short_label("RotateClockwise", _("Rotate"));
    set_action_short_label("RotateCounterclockwise", _("Rotate"));
    set_action_short_label("Share", _("Share"));
    // In GTK an important action keeps its text beside the icon when a toolbar shows labels
    // horizontally, where others show the icon alone.
    for (const char *name : {"RotateClockwise", "RotateCounterclockwise", "Enhance", "Share"})
        set_action_important(name, true);
}

VespMediaAnalysisCapabilities CollectionPage::get_analysis_capabilities() {
    return analysis::get_capabilities();
}

// Keeps the order of the selection and leaves out whatever is not a library photo, so the result
// can be shorter than the selected count. Callers that need exactly one selected item must test
// the count as well.
std::vector<std::shared_ptr<LibraryPhoto>> CollectionPage::selected_library_photos() const {
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    for (const auto &source : get_view()->get_selected_sources())
        if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source))
            photos.push_back(photo);
    return photos;
}

// One photo with something to undo is enough, and the walk stops there. An empty selection gives
// false.
bool CollectionPage::can_revert_selected() const {
    for (const auto &photo : selected_library_photos())
        if (photo->has_transformations() || photo->has_editable())
            return true;
    return false;
}

void CollectionPage::update_actions(int selected_count, int count) {
    MediaPage::update_actions(selected_count, count);
    const bool one = selected_count == 1;
    const bool any = selected_count > 0;
    // The first source is asked for only when something is selected. Otherwise first is null, and
    // the casts made from it below give null too, which the later conditions rely on.
    const std::shared_ptr<DataSource> first = any ? get_view()->get_selected_source_at(0) : nullptr;
    // This looks at the first selected item alone, whereas has_video covers the whole selection.
    // With a photo first and a video second, not_video is true but photos_only is false: the
    // external editor entry stays visible, while rotating and printing are greyed out.
    const bool primary_is_video = any && std::dynamic_pointer_cast<Video>(first) != nullptr;
    const bool not_video = !primary_is_video;
    const MediaSourceList selected = get_selected_media();
    const bool has_video = MediaSourceCollection::has_video(selected);
    const bool photos_only = any && !has_video;
    // The first photo found answers; a page of many photos is not copied for it.
    bool any_photo = false;
    for (const auto &source : get_view()->get_sources()) {
        // Casting the raw pointer answers the question without making another shared pointer, and
        // so without touching the reference count for each source passed over.
        if (dynamic_cast<const Photo *>(source.get()) != nullptr) {
            any_photo = true;
            break;
        }
    }
    // With nothing selected not_video is true, so a page holding at least one photo can still
    // start a slideshow. A selection that begins with a video turns it off.
    const bool page_has_photo = any_photo && not_video;
    const VespMediaAnalysisCapabilities caps = get_analysis_capabilities();
    Config &config = *Config::get_instance();
    auto selected_photo = std::dynamic_pointer_cast<LibraryPhoto>(first);

    set_action_sensitive("Duplicate", any && !has_video);
    set_action_visible("ExternalEdit", not_video);
    set_action_sensitive("ExternalEdit", one && !config.get_external_photo_app().empty());
    // All the conditions must hold: exactly one item, a library photo whose master file is RAW,
    // and a configured RAW editor. Where one fails the entry is hidden rather than greyed out.
    const bool raw = one && !primary_is_video && selected_photo &&
                     selected_photo->get_master_file_format() == PhotoFileFormat::RAW &&
                     !config.get_external_raw_app().empty();
    set_action_visible("ExternalEditRAW", raw);
    // The video test comes first, so a selection with a video in it skips the walk over the
    // selected photos.
    set_action_sensitive("Revert", !has_video && can_revert_selected());
    set_action_sensitive("Enhance", photos_only);

    const bool ocr = has_capability(caps, VespMediaAnalysisCapabilities::OCR);
    set_action_visible("RecognizeText", ocr);
    set_action_sensitive("RecognizeText", ocr && photos_only);
    const bool faces = has_capability(caps, VespMediaAnalysisCapabilities::FACES);
    set_action_visible("DetectFaces", faces);
    // Any selection is enough here and for the analysis action, in contrast to text recognition:
    // the callbacks pick the library photos out of a mixed selection themselves.
    set_action_sensitive("DetectFaces", faces && any);
    // Either kind of label will do, since one set of actions serves both. A build that offers
    // scene labels without object labels still shows them.
    const bool labels = has_capability(caps, VespMediaAnalysisCapabilities::OBJECT_LABELS) ||
                        has_capability(caps, VespMediaAnalysisCapabilities::SCENE_LABELS);
    set_action_visible("AnalyzePhotos", labels);
    set_action_sensitive("AnalyzePhotos", labels && any);
    set_action_visible("FindSimilarPhotos", labels);
    set_action_sensitive("FindSimilarPhotos", labels && one && selected_photo);
    update_recognized_text_action(selected_count);

    for (const char *name : {"RotateClockwise", "RotateCounterclockwise", "FlipHorizontally", "FlipVertically"})
        set_action_sensitive(name, photos_only);
    for (const char *name : {"AdjustDateTime", "NewEvent", "AddTags"})
        set_action_sensitive(name, any);
    set_action_sensitive("ModifyTags", one);
    set_action_sensitive("Slideshow", page_has_photo);
    set_action_sensitive("Print", photos_only);
    set_action_sensitive("Share", any);
    set_action_sensitive("SetBackground", photos_only);
    // The wording follows the two routes in on_set_background: one photo becomes the background at
    // once, several lead to the slideshow dialog, hence the dots in that label. With nothing
    // selected the label stays as it was.
    if (any)
        set_action_details("SetBackground",
                           std::string(one ? _("Set as _Desktop Background") : _("Set as _Desktop Slideshow...")),
                           std::nullopt, photos_only);
}

// Shows the action for a single library photo that has text. A photo with no stored text and one
// whose stored text is empty are treated alike, through value_or.
void CollectionPage::update_recognized_text_action(int selected_count) {
    std::shared_ptr<LibraryPhoto> photo;
    if (selected_count == 1)
        photo = std::dynamic_pointer_cast<LibraryPhoto>(get_view()->get_selected_source_at(0));
    set_action_visible("ShowRecognizedText", photo && !photo->get_ocr_text().value_or("").empty());
}

// Follows changes to selected photos that come without a selection change, when update_actions
// would not be called for them. Each of the two answers depends on the selection as a whole, so it
// is worked out once per batch: if 300 selected photos change their image together,
// can_revert_selected runs once, not 300 times.
void CollectionPage::on_photos_altered(const AlterationMap &map) {
    bool revert_checked = false, text_checked = false;
    for (const auto &[object, alteration] : map) {
        auto view = std::dynamic_pointer_cast<DataView>(object);
        // Changes to unselected tiles cannot alter either action, and a map entry may also lack an
        // alteration or stand for a video. All of these are passed over.
        if (!view || !view->is_selected() || !alteration ||
            !std::dynamic_pointer_cast<LibraryPhoto>(view->get_source()))
            continue;
        if (!revert_checked && alteration->has_subject("image")) {
            set_action_sensitive("Revert", can_revert_selected());
            revert_checked = true;
        }
        // Recognised text arrives as a change of the photo's keywords, often
        // long after the selection: the action follows it.
        if (!text_checked && alteration->has_subject("indexable")) {
            update_recognized_text_action(get_view()->get_selected_count());
            text_checked = true;
        }
        // Once both answers are in, the rest of the map can add nothing.
        if (revert_checked && text_checked)
            break;
    }
}

// Repeats the rule that update_actions applies to this action, so that choosing or clearing the
// editor takes effect without a new selection. A change to the rule has to be made in both places.
void CollectionPage::on_external_app_changed() {
    set_action_sensitive("ExternalEdit", get_view()->get_selected_count() == 1 &&
                                             !Config::get_instance()->get_external_photo_app().empty());
}

void CollectionPage::on_config_bool_changed(const std::string &path, bool) {
    if (path != USE_FILE_DATE_PATH)
        return;
    // The comparator is handed to the view again and the timeline redone, so that both the order
    // and the dates on show take up the new setting. Other settings have returned above.
    get_view()->set_comparator(get_sort_comparator(), get_sort_comparator_predicate());
    refresh_timeline();
}

// ---- Keys

bool CollectionPage::on_app_key_pressed(GdkEventKey *event) {
    // GDK returns null for a key value without a name. Such a key skips the comparisons and goes
    // to the base class.
    const char *name = gdk_keyval_name(event->keyval);
    if (name) {
        const std::string key = name;
        for (const char *page_key :
             {"Page_Up", "KP_Page_Up", "Page_Down", "KP_Page_Down", "Home", "KP_Home", "End", "KP_End"}) {
            if (key == page_key) {
                // The paging keys are passed to the page's own widget as a fresh key press, so
                // that they work when the focus lies elsewhere. The copy is ours to free after the
                // emission.
                GdkEvent *copy = gdk_event_copy(reinterpret_cast<GdkEvent *>(event));
                gboolean handled = FALSE;
                g_signal_emit_by_name(gobj(), "key-press-event", copy, &handled);
                gdk_event_free(copy);
                // The key counts as used whatever the widget answered, so the base class does not
                // see it and cannot act on it a second time.
                return true;
            }
        }
        if (key == "bracketright") {
            activate_action("RotateClockwise");
            return true;
        }
        if (key == "bracketleft") {
            activate_action("RotateCounterclockwise");
            return true;
        }
    }
    return MediaPage::on_app_key_pressed(event);
}

// Points the one rotate button on the toolbar at another action, from which GTK then takes its
// look and what a click does. If the button or the action does not exist, nothing changes.
void CollectionPage::set_rotate_related(const char *action) {
    if (auto *button = dynamic_cast<Gtk::ToolButton *>(get_ui_manager()->get_widget("/CollectionToolbar/ToolRotate")))
        if (Glib::RefPtr<Gtk::Action> related = get_action(action))
            gtk_activatable_set_related_action(GTK_ACTIVATABLE(button->gobj()), related->gobj());
}

bool CollectionPage::on_ctrl_pressed(GdkEventKey *event) {
    // While Ctrl is down the button rotates left, and on_ctrl_released turns it back. The base
    // class still gets the event in both cases.
    set_rotate_related("RotateCounterclockwise");
    return MediaPage::on_ctrl_pressed(event);
}

bool CollectionPage::on_ctrl_released(GdkEventKey *event) {
    set_rotate_related("RotateClockwise");
    return MediaPage::on_ctrl_released(event);
}

// ---- Activation and the photo actions

void CollectionPage::on_item_activated(const std::shared_ptr<CheckerboardItem> &item,
                                       CheckerboardPageActivator activator,
                                       const CheckerboardPageKeyboardModifiers &modifiers) {
    auto thumbnail = std::dynamic_pointer_cast<Thumbnail>(item);
    if (!thumbnail)
        return;
    std::shared_ptr<MediaSource> media = thumbnail->get_media_source();
    // Videos are played whatever the activator and the modifiers are. The choice below concerns
    // library photos.
    if (std::dynamic_pointer_cast<Video>(media)) {
        on_play_video();
        return;
    }
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(media);
    if (!photo)
        return;
    LOG_DEBUG("activating %s", photo->to_string().c_str());
    bool show_page = false;
    if (activator == CheckerboardPageActivator::MOUSE) {
        // The external editor route works on the selection and not on the item passed in, so it
        // does nothing unless exactly one item is selected.
        if (modifiers.super_pressed)
            on_external_edit();
        else
            show_page = true;
    } else {
        // From the keyboard, Shift or Ctrl held down suppresses opening the photo, and the
        // activation then has no effect.
        show_page = !modifiers.shift_pressed && !modifiers.ctrl_pressed;
    }
    if (show_page)
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->switch_to_photo_page(this, photo);
}

// Serves both rotations and both flips, which differ in the direction and the texts. The flips
// pass an empty explanation.
void CollectionPage::rotate(Rotation rotation, const std::string &name, const std::string &explanation,
                            const std::string &progress, const std::string &undo_progress) {
    if (get_view()->get_selected_count() == 0)
        return;
    get_command_manager()->execute(
        RotateMultipleCommand::create(get_selected_views(), rotation, name, explanation, progress, undo_progress));
}

void CollectionPage::on_revert() {
    if (get_view()->get_selected_count() == 0)
        return;
    // Photos with an edited copy need the user's consent, because reverting them goes further than
    // dropping transformations. This list serves only to tell whether there are any.
    std::vector<std::shared_ptr<Photo>> editable;
    for (const auto &photo : selected_library_photos())
        if (photo->has_editable())
            editable.push_back(photo);
    if (!editable.empty()) {
        // The dialog and the loop get all selected library photos, not just those with an edited
        // copy. They are copied one by one because a vector of LibraryPhoto pointers does not
        // convert to a vector of Photo pointers.
        std::vector<std::shared_ptr<Photo>> all;
        for (const auto &photo : selected_library_photos())
            all.push_back(photo);
        // Declining ends the whole action: the command below is not run either, so photos with
        // mere transformations stay as they are too.
        if (!revert_editable_dialog(AppWindow::get_instance(), all))
            return;
        // This acts on the photos directly. The command for the transformations follows and covers
        // the selected views, and it is the only step when no photo has an edited copy.
        for (const auto &photo : all)
            photo->revert_to_master();
    }
    get_command_manager()->execute(RevertMultipleCommand::create(get_selected_views()));
}

void CollectionPage::on_external_edit() {
    if (get_view()->get_selected_count() != 1)
        return;
    if (auto photo = std::dynamic_pointer_cast<Photo>(get_view()->get_selected_source_at(0)))
        open_photo_in_external_editor(*photo, false);
}

void CollectionPage::on_external_edit_raw() {
    if (get_view()->get_selected_count() != 1)
        return;
    auto photo = std::dynamic_pointer_cast<Photo>(get_view()->get_selected_source_at(0));
    // The format is checked again here because the shortcut's callback reaches this method without
    // passing through the visibility rule of update_actions.
    if (photo && photo->get_master_file_format() == PhotoFileFormat::RAW)
        open_photo_in_external_editor(*photo, true);
}

void CollectionPage::on_set_background() {
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    // Takes the photos and discards the videos. What counts from here on is the number of photos
    // left, so one photo selected with a video is set as a plain background.
    MediaSourceCollection::filter_media(get_selected_media(), &photos, nullptr);
    if (photos.empty())
        return;
    AppWindow *window = AppWindow::get_instance();
    if (photos.size() == 1) {
        if (window)
            window->set_busy_cursor();
        DesktopIntegration::set_background(photos.front());
        if (window)
            window->set_normal_cursor();
        return;
    }
    std::shared_ptr<SetBackgroundSlideshowDialog> dialog = SetBackgroundSlideshowDialog::create();
    int delay = 0;
    // The dialog fills in the delay. Cancelling it leaves the desktop untouched, and the busy
    // cursor has not been set yet at that point.
    if (!dialog->execute(delay))
        return;
    if (window)
        window->set_busy_cursor();
    // The range constructor builds the vector of base-class pointers that the call takes, since
    // the two vector types do not convert into each other.
    DesktopIntegration::set_background_slideshow(std::vector<std::shared_ptr<Photo>>(photos.begin(), photos.end()),
                                                 delay, 2.0);
    if (window)
        window->set_normal_cursor();
}

void CollectionPage::on_slideshow() {
    if (get_view()->get_count() == 0)
        return;
    // The list is used just to find the starting photo: the first selected one or, without a
    // selected photo, the first on the page. The slideshow itself is given the whole view.
    std::vector<std::shared_ptr<LibraryPhoto>> photos = selected_library_photos();
    if (photos.empty())
        for (const auto &source : get_view()->get_sources())
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source))
                photos.push_back(photo);
    if (photos.empty())
        return;
    std::shared_ptr<DataView> view = get_view()->get_view_for_source(photos.front());
    if (!view)
        return;
    if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(view->get_source()))
        SlideshowPage::play(library_photo_global, get_view(), photo);
}

void CollectionPage::on_export() {
    // A set exporter_ means that an export is still running, and a second one is refused until its
    // completion callback has cleared the pointer.
    if (exporter_ || get_view()->get_selected_count() == 0)
        return;
    const MediaSourceList selected = get_selected_media();
    const bool has_photos = MediaSourceCollection::has_photo(selected);
    const bool has_videos = MediaSourceCollection::has_video(selected);
    CHECK_OR_RETURN(has_photos || has_videos);
    // The export can outlast the page. The callback holds a weak pointer to a member of the page
    // and looks at it before it touches this, which by then may no longer be valid.
    std::weak_ptr<int> alive = lifetime_;
    auto completed = [this, alive](Exporter &) {
        if (!alive.expired())
            exporter_.reset();
    };

    // A selection of videos alone needs neither scaling nor a format, so it skips the export
    // dialog below.
    if (!has_photos) {
        std::vector<std::shared_ptr<Video>> videos;
        for (const std::shared_ptr<MediaSource> &media : selected) {
            if (auto video = std::dynamic_pointer_cast<Video>(media))
                videos.push_back(video);
        }
        std::shared_ptr<ExporterUI> running = Video::export_many(videos, completed, false);
        // The export may be null or already finished on return. Storing a finished one would leave
        // exporter_ set with no callback left to clear it, and later exports would be refused.
        if (running && !running->is_completed())
            exporter_ = running;
        return;
    }

    const bool one = selected.size() == 1;
    const std::string title = has_videos ? (one ? _("Export Photo/Video") : _("Export Photos/Videos"))
                                         : (one ? _("Export Photo") : _("Export Photos"));
    int scale = 0;
    ScaleConstraint constraint = ScaleConstraint::ORIGINAL;
    ExportFormatParameters parameters = has_videos ? ExportFormatParameters::current() : ExportFormatParameters::last();
    {
        // The inner block destroys the dialog before the folder chooser or the export begins,
        // while the chosen values live on in the variables outside it.
        ExportDialog dialog(title);
        if (!dialog.execute(scale, constraint, parameters))
            return;
    }
    const Scaling scaling = Scaling::for_constraint(constraint, scale, false);

    // The selection has at least one photo by now, so a single item must be that photo. Its error
    // callback captures nothing and therefore does not depend on the page, and exporter_ stays
    // unset on this route.
    if (one) {
        auto photo = std::dynamic_pointer_cast<Photo>(selected.front());
        CHECK_OR_RETURN(photo);
        ExportUI::export_photo(
            photo, scaling, parameters,
            [](const Glib::RefPtr<Gio::File> &file, const Glib::Error &) { export_error_dialog(file, false); });
        return;
    }

    Glib::RefPtr<Gio::File> dir = ExportUI::choose_dir(title);
    if (!dir)
        return;
    std::shared_ptr<ExporterUI> running =
        ExporterUI::create(Exporter::create(selected, dir, scaling, parameters, false, false));
    // Stored before the start, so that a completion arriving during start_export clears it for
    // good instead of being overwritten afterwards. The local pointer keeps the object alive for
    // the rest of the call even then.
    exporter_ = running;
    running->start_export(completed);
}

// ---- The timeline

void CollectionPage::setup_timeline() {
    Gtk::Toolbar *toolbar = get_toolbar();
    CHECK_OR_RETURN(toolbar);
    auto *label_item = Gtk::manage(new Gtk::ToolItem());
    // GTK owns the label through its container, and timeline_label_ is a plain pointer to it. That
    // is why it has to be set to null when the page's widgets are destroyed.
    timeline_label_ = Gtk::manage(new Gtk::Label(""));
    timeline_label_->set_alignment(1.0, 0.5);
    // The limit of 28 characters and the ellipsis keep a long date range from widening the
    // toolbar. The full text remains readable in the tooltip that update_timeline sets.
    timeline_label_->set_max_width_chars(28);
    timeline_label_->set_ellipsize(Pango::ELLIPSIZE_END);
    label_item->set_tooltip_text(_("Date of the photos on screen"));
    label_item->add(*timeline_label_);
    toolbar->append(*label_item);
    auto gap = [toolbar] {
        auto *item = Gtk::manage(new Gtk::ToolItem());
        // A fixed width of 4 pixels with the natural height, used on either side of the separator.
        item->set_size_request(4, -1);
        toolbar->append(*item);
    };
    gap();
    toolbar->append(*Gtk::manage(new Gtk::SeparatorToolItem()));
    gap();

    // Scrolling, added or removed items, a new order, changed tile sizes, hidden tiles and a
    // resized layout can all change which photos are on screen. They share one scheduler, so it
    // does not matter how many of these signals a single action sets off.
    auto changed = [this] { schedule_timeline_update(); };
    connections_.push_back(get_vadjustment()->signal_value_changed().connect(changed));
    connections_.push_back(get_hadjustment()->signal_value_changed().connect(changed));
    ViewCollection &view = *get_view();
    connections_.push_back(view.signal_contents_altered().connect(
        [this](const DataObjectList *, const DataObjectList *) { schedule_timeline_update(); }));
    connections_.push_back(view.signal_ordering_changed().connect(changed));
    connections_.push_back(
        view.signal_geometries_altered().connect([this](const DataObjectList &) { schedule_timeline_update(); }));
    connections_.push_back(
        view.signal_items_visibility_changed().connect([this](const DataObjectList &) { schedule_timeline_update(); }));
    // A new width can move tiles to other rows without any scrolling, so the adjustments alone
    // would not report it.
    connections_.push_back(get_checkerboard_layout().signal_size_allocate().connect(
        [this](Gtk::Allocation &) { schedule_timeline_update(); }));
    schedule_timeline_update();
}

void CollectionPage::schedule_timeline_update() {
    // The flag holds at most one call in the queue: 50 scroll steps before the main loop is idle
    // again cost one update. A null label means there is nothing to write to.
    if (timeline_update_scheduled_ || timeline_label_ == nullptr)
        return;
    timeline_update_scheduled_ = true;
    // GLib runs larger priority numbers later, and 200 comes after GTK's own resizing and
    // redrawing, so the visible tiles are read once the layout has settled. Returning false
    // removes the source after one run.
    timeline_idle_ = Glib::signal_idle().connect(
        [this] {
            update_timeline();
            return false;
        },
        200);
}

void CollectionPage::refresh_timeline() {
    schedule_timeline_update();
}

void CollectionPage::switched_to() {
    MediaPage::switched_to();
    schedule_timeline_update();
}

namespace {

std::string timeline_date(const char *format, const struct tm &date) {
    // The day is formatted with two digits, such as 05, and the padding is then stripped for
    // display.
    return string_strip_leading_zeroes(format_calendar(format, date));
}

} // namespace

// Leaves out what both ends share. Different years give "Dec 30, 2023 - Jan 12, 2024", different
// days of one year "Mar 12 - Mar 19, 2024", and two times on one day just "Mar 12, 2024". The
// caller passes the earlier time first.
std::string CollectionPage::format_timeline(int64_t earliest, int64_t latest) {
    const time_t first = static_cast<time_t>(earliest), last = static_cast<time_t>(latest);
    struct tm a = {}, b = {};
    // Both times are broken down in the local time zone, so days are divided at local midnight.
    // Two photos taken minutes apart around midnight show as a range.
    localtime_r(&first, &a);
    localtime_r(&last, &b);
    if (a.tm_year != b.tm_year)
        return printf_text(_("%s - %s"), timeline_date(_("%b %d, %Y"), a).c_str(),
                           timeline_date(_("%b %d, %Y"), b).c_str());
    if (a.tm_mon != b.tm_mon || a.tm_mday != b.tm_mday)
        return printf_text(_("%s - %s"), timeline_date(_("%b %d"), a).c_str(),
                           timeline_date(_("%b %d, %Y"), b).c_str());
    return timeline_date(_("%b %d, %Y"), a);
}

void CollectionPage::update_timeline() {
    // Cleared before anything can return, because schedule_timeline_update queues nothing while it
    // is set. Left set, it would freeze the timeline.
    timeline_update_scheduled_ = false;
    if (!timeline_label_)
        return;
    ++timeline_updates_;
    // Zero stands for no date found yet. That works because times of zero or below are skipped in
    // the loop and so never become a real end of the range.
    int64_t earliest = 0, latest = 0;
    for (const auto &item : get_checkerboard_layout().get_visible_items()) {
        auto thumbnail = std::dynamic_pointer_cast<Thumbnail>(item);
        if (!thumbnail)
            continue;
        std::shared_ptr<MediaSource> media = thumbnail->get_media_source();
        if (!std::dynamic_pointer_cast<Dateable>(media))
            continue;
        const int64_t time = get_effective_exposure_time(media);
        if (time <= 0)
            continue;
        // With times 0, 500 and 300 the first is skipped, 500 sets both ends, and 300 lowers the
        // earliest, giving 300 to 500. The latest needs no test for the empty case, as any time
        // that gets here is above its starting zero.
        if (earliest == 0 || time < earliest)
            earliest = time;
        if (time > latest)
            latest = time;
    }
    if (earliest == 0) {
        timeline_label_->set_text("");
        // With the label's own tooltip switched off, GTK falls back to the general one that
        // setup_timeline put on the surrounding tool item.
        timeline_label_->set_has_tooltip(false);
        return;
    }
    const std::string text = format_timeline(earliest, latest);
    timeline_label_->set_text(text);
    timeline_label_->set_tooltip_text(text);
}

std::shared_ptr<SearchViewFilter> CollectionPage::get_search_view_filter() {
    return search_filter_;
}
