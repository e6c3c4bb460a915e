// The pages that show one photo of a collection, and the zoom buffer behind their
// zoomed views.
//
// EditingHostPage shows the selected photo of its own view (a copy or mirror of
// the grid it came from) at the size of the page, reads its neighbours ahead
// through two scaled-photo caches (the photo as shown, and the unedited master of
// photos with edits), shows a missing backing file as a darkened preview, and
// hosts one editing tool at a time: the tool gets a display pixbuf and a canvas,
// sees the page's mouse, keys and painting while it is active, and hands back
// one command that the page executes on its command manager.
//
// ZoomBuffer is the source of zoomed images for one shown photo: fast answers cut
// from the preview it was made with, and high-quality ones from a full-resolution
// copy (long side at most 4096) that it reads and colour-adjusts on a 2-thread
// pool of its own, transforming only the visible part on demand until the whole
// image is ready.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/scale.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/toggletoolbutton.h>
#include <gtkmm/toolbutton.h>
#include <gtkmm/toolitem.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "MediaDataRepresentation.h"
#include "Page.h"
#include "threads/BackgroundJob.h"

class Command;
class DragAndDropHandler;
class FaceDetectionRow;
class OcrLineRow;
class OneShotScheduler;
class EditingTool;
class Photo;
class PixbufCache;
class PixelTransformer;
class SourceCollection;
class ViewCollection;
class ViewFilter;
class Workers;
enum class Rating : int32_t;
enum class Rotation : int32_t;

// ---- Zoom buffer ----

enum class ZoomBufferLoadState : int32_t {
    NOTHING_LOADED = 0,
    SOURCE_LOADING = 1,
    SOURCE_NOT_TRANSFORMED = 2,
    FULLY_READY = 3,
};

class ZoomBuffer : public std::enable_shared_from_this<ZoomBuffer> {
public:
    static std::shared_ptr<ZoomBuffer> create(SinglePhotoPage *parent_page, const std::shared_ptr<Photo> &backing_photo,
                                              const Glib::RefPtr<Gdk::Pixbuf> &preview_image);
    ~ZoomBuffer();
    ZoomBuffer(const ZoomBuffer &) = delete;
    ZoomBuffer &operator=(const ZoomBuffer &) = delete;

    const std::shared_ptr<Photo> &get_backing_photo() const { return backing_photo_; }
    void update_preview_image(const Glib::RefPtr<Gdk::Pixbuf> &preview_image);
    // The visible part at full quality; clears the interactive flag.
    Glib::RefPtr<Gdk::Pixbuf> get_zoomed_image(const ZoomState &zoom_state);
    // The visible part cut from the preview; sets the interactive flag.
    Glib::RefPtr<Gdk::Pixbuf> get_zoom_preview_image(const ZoomState &zoom_state);
    // Forgets the part transformed on demand; with a state, queues its transformation.
    void flush_demand_cache(const std::optional<ZoomState> &zoom_state = std::nullopt);

    ZoomBufferLoadState get_load_state() const { return state_; }
    bool is_interactive() const { return interactive_; }
    // The full-resolution images: without and with colour adjustments, and their
    // half-size copies (none at 2,097,152 pixels or fewer).
    const Glib::RefPtr<Gdk::Pixbuf> &get_iso_source_image() const { return iso_source_image_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_reduced_iso_source_image() const { return reduced_iso_source_image_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_transformed_image() const { return transformed_image_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_reduced_transformed_image() const { return reduced_transformed_image_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_demand_transform_cached_pixbuf() const { return demand_cached_pixbuf_; }
    const std::shared_ptr<BackgroundJob> &get_demand_transform_job() const { return demand_job_; }
    // The pool the buffer's reads and transformations run on.
    const std::shared_ptr<Workers> &get_workers() const { return workers_; }

    // The scaling of the full-resolution read of a photo of these dimensions: the
    // full size up to a long side of 4096, else the long side divided by the
    // smallest power of two (at least 2) that brings it to 4096 or less.
    static Scaling get_iso_source_scaling(const Dimensions &dimensions);

protected:
    ZoomBuffer(SinglePhotoPage *parent_page, const std::shared_ptr<Photo> &backing_photo,
               const Glib::RefPtr<Gdk::Pixbuf> &preview_image);

private:
    Glib::RefPtr<Gdk::Pixbuf> get_zoom_preview_image_internal(const ZoomState &zoom_state);
    Glib::RefPtr<Gdk::Pixbuf> get_view_projection_pixbuf(const ZoomState &zoom_state,
                                                         const Glib::RefPtr<Gdk::Pixbuf> &iso_pixbuf,
                                                         const Glib::RefPtr<Gdk::Pixbuf> &reduced_pixbuf);
    Glib::RefPtr<Gdk::Pixbuf> get_zoomed_image_source_not_transformed(const ZoomState &zoom_state);
    void on_iso_source_fetch_complete(const std::shared_ptr<BackgroundJob> &job);
    void on_iso_transformation_complete(const std::shared_ptr<BackgroundJob> &job);
    void on_demand_transform_complete(const std::shared_ptr<BackgroundJob> &job);
    void repaint_parent();

    SinglePhotoPage *parent_page_;
    sigc::connection parent_destroyed_;
    Glib::RefPtr<Gdk::Pixbuf> preview_image_;
    std::shared_ptr<Photo> backing_photo_;
    std::shared_ptr<Workers> workers_;
    ZoomBufferLoadState state_ = ZoomBufferLoadState::NOTHING_LOADED;
    Glib::RefPtr<Gdk::Pixbuf> iso_source_image_;
    Glib::RefPtr<Gdk::Pixbuf> reduced_iso_source_image_;
    Glib::RefPtr<Gdk::Pixbuf> transformed_image_;
    Glib::RefPtr<Gdk::Pixbuf> reduced_transformed_image_;
    Glib::RefPtr<Gdk::Pixbuf> demand_cached_pixbuf_;
    ZoomState demand_zoom_state_;
    std::shared_ptr<BackgroundJob> demand_job_;
    bool interactive_ = false;
};

// The read of a zoom buffer's full-resolution source (every edit but the colour
// adjustments, from the baseline file).
class ZoomBufferIsoSourceFetchJob : public BackgroundJob {
public:
    static std::shared_ptr<ZoomBufferIsoSourceFetchJob>
    create(const std::shared_ptr<ZoomBuffer> &owner, const std::shared_ptr<Photo> &to_fetch, Callback completion);
    void execute() override;

    Glib::RefPtr<Gdk::Pixbuf> fetched_image;
    Glib::RefPtr<Gdk::Pixbuf> reduced_fetched_image;

protected:
    ZoomBufferIsoSourceFetchJob(const std::shared_ptr<ZoomBuffer> &owner, const std::shared_ptr<Photo> &to_fetch,
                                Callback completion);

private:
    std::shared_ptr<Photo> to_fetch_;
};

// The colour adjustment of a whole image or of one visible part.
class ZoomBufferTransformationJob : public BackgroundJob {
public:
    static std::shared_ptr<ZoomBufferTransformationJob> create(const std::shared_ptr<ZoomBuffer> &owner,
                                                               const Glib::RefPtr<Gdk::Pixbuf> &to_transform,
                                                               const std::shared_ptr<PixelTransformer> &transformer,
                                                               const Glib::RefPtr<Gio::Cancellable> &cancellable,
                                                               Callback completion);
    void execute() override;

    Glib::RefPtr<Gdk::Pixbuf> transformed_image;
    Glib::RefPtr<Gdk::Pixbuf> reduced_transformed_image;

protected:
    ZoomBufferTransformationJob(const std::shared_ptr<ZoomBuffer> &owner, const Glib::RefPtr<Gdk::Pixbuf> &to_transform,
                                const std::shared_ptr<PixelTransformer> &transformer,
                                const Glib::RefPtr<Gio::Cancellable> &cancellable, Callback completion);

private:
    Glib::RefPtr<Gdk::Pixbuf> to_transform_;
    std::shared_ptr<PixelTransformer> transformer_;
};

// ---- Editing host page ----

enum class EditingToolKind { CROP = 0, REDEYE = 1, ADJUST = 2 };

// A single-photo page that can host the editing tools.
class EditingHostPage : public SinglePhotoPage {
public:
    using ToolFactory = std::function<std::shared_ptr<EditingTool>()>;

    ~EditingHostPage() override;

    // The shown photo (the selected view's source), or none.
    std::shared_ptr<Photo> get_photo() const;
    bool has_photo() const { return get_photo() != nullptr; }
    bool get_photo_missing() const { return photo_missing_; }
    void set_photo_missing(bool missing);
    const std::shared_ptr<ViewCollection> &get_parent_view() const { return parent_view_; }
    void unset_view_collection() { parent_view_.reset(); }

    // Shows the photo from the controller, whose views of photos the page's view
    // copies (once) or mirrors (following it). The controller must hold the photo.
    void display_copy_of(const std::shared_ptr<ViewCollection> &controller,
                         const std::shared_ptr<Photo> &starting_photo);
    void display_mirror_of(const std::shared_ptr<ViewCollection> &controller,
                           const std::shared_ptr<Photo> &starting_photo);

    bool has_current_tool() const { return current_tool_ != nullptr; }
    const std::shared_ptr<EditingTool> &get_current_tool() const { return current_tool_; }
    bool is_rotate_available(const std::shared_ptr<Photo> &photo) const;
    bool is_enhance_available(const std::shared_ptr<Photo> &photo) const;

    // The actions Crop, RedEye and Adjust: each inverts its toggle button.
    void toggle_crop();
    void toggle_redeye();
    void toggle_adjust();
    // Ends the current tool: shows the new pixbuf (else the one shown before the
    // tool, else fetches the photo afresh) and executes the command, if any.
    void deactivate_tool(const std::shared_ptr<Command> &command = nullptr,
                         const Glib::RefPtr<Gdk::Pixbuf> &new_pixbuf = {}, const Dimensions &new_max_dim = {},
                         bool pixbuf_is_provisional = false);

    // The two caches (none before the page is realized or switched to).
    const std::shared_ptr<PixbufCache> &get_cache() const { return cache_; }
    const std::shared_ptr<PixbufCache> &get_master_cache() const { return master_cache_; }
    const std::shared_ptr<ZoomBuffer> &get_current_zoom_buffer() const { return zoom_buffer_; }
    bool is_pixbuf_dirty() const { return pixbuf_dirty_; }

    Gtk::ToolButton &get_rotate_button() { return rotate_button_; }
    Gtk::ToggleToolButton &get_crop_button() { return crop_button_; }
    Gtk::ToggleToolButton &get_redeye_button() { return redeye_button_; }
    Gtk::ToggleToolButton &get_adjust_button() { return adjust_button_; }
    Gtk::ToolButton &get_enhance_button() { return enhance_button_; }
    Gtk::HScale &get_zoom_slider() { return zoom_slider_; }
    Gtk::ToolButton &get_prev_button() { return prev_button_; }
    Gtk::ToolButton &get_next_button() { return next_button_; }

    // Seam for tests: the window manager's name, which decides whether a tool
    // window is presented. None asks the display.
    static void set_window_manager_override(const std::optional<std::string> &name);

    // Zoom: the slider runs from 0 (fit) to 1 (200 %).
    void snap_zoom_to_min();
    void snap_zoom_to_max();
    void snap_zoom_to_isomorphic();
    virtual void on_increase_size();
    virtual void on_decrease_size();
    // The current interpolation factor moved by the step, snapped to 0 below 0.03
    // and to 1 above 0.97.
    double adjust_interpolation_factor(double adjustment) const;
    static double snap_interpolation_factor(double value);
    bool is_panning_possible() const;
    bool is_pan_in_progress() const { return pan_in_progress_; }
    // Seam for tests: runs when the quality repaint after zoom steps is due.
    sigc::signal<void> &signal_zoom_quality_repaint() { return zoom_quality_repaint_signal_; }

    // The one-step photo commands, each one command on the page's manager.
    void on_rotate_clockwise();
    void on_rotate_counterclockwise();
    void on_flip_horizontally();
    void on_flip_vertically();
    void on_revert();
    void on_enhance();
    void on_edit_title();
    void on_adjust_date_time();
    void on_show_recognized_text();
    void on_set_background();
    void on_next_photo();
    void on_previous_photo();
    // The boxes of recognised text lines and of detected faces over the photo,
    // drawn at the fit zoom only; the face overlay's state is kept in the settings.
    void set_ocr_overlay(bool on);
    bool has_ocr_overlay() const { return ocr_overlay_; }
    void set_face_overlay(bool on);
    bool has_face_overlay() const { return face_overlay_; }
    // Emitted when the OCR overlay is switched.
    sigc::signal<void(bool)> &signal_ocr_overlay_changed() { return ocr_overlay_changed_; }
    // Where a face detection lies on the photo as shown (rotated and cropped), as
    // fractions of its width and height; false when it falls outside.
    static bool get_face_display_box(const Photo &photo, const FaceDetectionRow &face, double &x, double &y, double &w,
                                     double &h);
    // The corner radius of a face box of this size on screen.
    static double get_face_corner_radius(double width, double height);

    // True while the unedited master image is shown (Shift held).
    bool is_showing_original() const { return static_cast<bool>(swapped_); }

    bool is_zoom_supported() override { return true; }
    void cancel_zoom() override;
    void save_zoom_state() override;
    void restore_zoom_state() override;
    ZoomBuffer *get_zoom_buffer() override { return zoom_buffer_.get(); }
    void set_container(Gtk::Window *container) override;
    void switching_from() override;
    void switched_to() override;
    void switching_to_fullscreen(FullscreenWindow *window) override;
    void returning_from_fullscreen(FullscreenWindow *window) override;

protected:
    EditingHostPage(const std::shared_ptr<SourceCollection> &sources, const std::string &page_name);

    virtual void photo_changing(const std::shared_ptr<Photo> &new_photo);
    // The editing controls follow whether the photo's file is missing; ends the tool.
    virtual void update_ui(bool missing);
    virtual void notify_photo_backing_missing(const std::shared_ptr<Photo> &photo, bool missing);
    // Why the last read of the shown photo failed, when it did.
    const std::optional<std::string> &get_read_error() const { return read_error_; }
    // Runs on the main loop at idle priority 200, while the page lives.
    void add_idle(std::function<void()> callback);
    virtual bool confirm_replace_photo(const std::shared_ptr<Photo> &old_photo,
                                       const std::shared_ptr<Photo> &new_photo);
    virtual bool on_double_click(GdkEventButton *event);
    // The badges drawn in the corners of the photo at the fit zoom; none by default.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_bottom_left_trinket(int size);
    virtual Glib::RefPtr<Gdk::Pixbuf> get_top_left_trinket(int size);
    virtual Glib::RefPtr<Gdk::Pixbuf> get_top_right_trinket(int size);
    virtual Glib::RefPtr<Gdk::Pixbuf> get_bottom_right_trinket(int size);
    // Asks for the name of a person for an unnamed face; none when cancelled.
    virtual std::optional<std::string> ask_person_name();
    // The tools: made through their factories, available where they say so.
    virtual std::shared_ptr<EditingTool> create_tool(EditingToolKind kind);
    virtual bool is_tool_available(EditingToolKind kind, const std::shared_ptr<Photo> &photo);

    // The actions of navigation, the one-step photo commands and the tools
    // (PrevPhoto to Revert), and of zoom (IncreaseSize to Zoom200), that both
    // page flavours offer.
    void add_photo_action_entries(std::vector<ActionEntry> &entries);
    void add_zoom_action_entries(std::vector<ActionEntry> &entries);

    void replace_photo(const std::shared_ptr<Photo> &new_photo);
    void update_pixbuf();
    // Runs when a tool toggle changed its state.
    void on_tool_button_toggled(Gtk::ToggleToolButton &toggle, EditingToolKind kind);

    void update_actions(int selected_count, int count) override;
    void on_realize() override;
    bool on_left_click(GdkEventButton *event) override;
    bool on_right_click(GdkEventButton *event) override;
    bool on_left_released(GdkEventButton *event) override;
    bool on_motion(GdkEventMotion *event, int x, int y, Gdk::ModifierType mask) override;
    bool on_app_key_pressed(GdkEventKey *event) override;
    bool on_ctrl_pressed(GdkEventKey *event) override;
    bool on_ctrl_released(GdkEventKey *event) override;
    bool on_alt_pressed(GdkEventKey *event) override;
    bool on_alt_released(GdkEventKey *event) override;
    bool on_shift_pressed(GdkEventKey *event) override;
    bool on_shift_released(GdkEventKey *event) override;
    bool on_mousewheel_up(GdkEventScroll *event) override;
    bool on_mousewheel_down(GdkEventScroll *event) override;
    virtual bool on_zoom_slider_key_press(GdkEventKey *event);
    void on_move(const Gdk::Rectangle &rect) override;
    void on_resize(const Gdk::Rectangle &rect) override;
    void on_resize_finished(const Gdk::Rectangle &rect) override;
    void new_surface(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim) override;
    void updated_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, SinglePhotoPageUpdateReason reason,
                        const Dimensions &old_dim) override;
    void paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim) override;

private:
    class EditingHostCanvas;

    void display_of(const std::shared_ptr<ViewCollection> &controller, const std::shared_ptr<Photo> &starting_photo,
                    bool mirror);
    void set_photo(const std::shared_ptr<Photo> &photo);
    void quick_update_pixbuf();
    Glib::RefPtr<Gdk::Pixbuf> get_zoom_pixbuf(const std::shared_ptr<Photo> &photo);
    void rebuild_caches(const char *reason);
    void refresh_caches(const char *reason);
    void prefetch_neighbors(const std::shared_ptr<ViewCollection> &view, const std::shared_ptr<Photo> &photo);
    void on_pixbuf_fetched(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                           const std::optional<Glib::Error> &error);
    void on_photos_altered(const AlterationMap &map);
    void on_view_contents_ordering_altered();
    void on_viewport_resized(Gtk::Allocation &allocation);
    void on_selection_changed(const DataObjectList &selected);
    void on_faces_indexed();
    void disconnect_editing_signals();
    void new_zoom_buffer(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &preview);

    void activate_tool(const std::shared_ptr<EditingTool> &tool);
    void place_tool_window();
    void track_tool_window();
    void on_tool_activated();
    void on_tool_deactivated();
    void on_tool_applied(const std::shared_ptr<Command> &command, const Glib::RefPtr<Gdk::Pixbuf> &new_pixbuf,
                         const Dimensions &new_max_dim, bool pixbuf_is_provisional);
    void on_tool_cancelled();
    void on_tool_aborted();
    Gtk::ToggleToolButton &toggle_of(EditingToolKind kind);

    void draw_message(const std::string &message);
    void load_ocr_lines(const std::shared_ptr<Photo> &photo);
    void paint_ocr_overlay(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Rectangle &rect);
    void load_faces(const std::shared_ptr<Photo> &photo);
    void paint_face_overlay(const Cairo::RefPtr<Cairo::Context> &ctx, const std::shared_ptr<Photo> &photo,
                            const Gdk::Rectangle &rect);
    void paint_trinkets(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Rectangle &rect);
    std::shared_ptr<FaceDetectionRow> face_at_event(GdkEventButton *event);
    void set_zoom_slider_quietly(double value);
    void on_zoom_slider_value_changed();
    void schedule_zoom_quality_repaint();
    void on_zoom_quality_repaint();
    void update_cursor_for_zoom_context();
    void zoom_about_event_cursor_point(GdkEventScroll *event, double increment);
    ZoomState panned_state(int x, int y) const;
    bool on_keyboard_pan_event(GdkEventKey *event);
    void rotate(Rotation rotation, const std::string &name, const std::string &explanation);
    void step_photo(bool forward);
    void set_rotate_button_left(bool left);
    void swap_in_original();
    void swap_out_original();

    bool editing_signals_connected_ = false;
    std::shared_ptr<SourceCollection> sources_;
    std::shared_ptr<ViewCollection> parent_view_;
    Glib::RefPtr<Gdk::Pixbuf> swapped_;
    bool pixbuf_dirty_ = true;

    Gtk::ToolButton rotate_button_;
    Gtk::ToggleToolButton crop_button_;
    Gtk::ToggleToolButton redeye_button_;
    Gtk::ToggleToolButton adjust_button_;
    Gtk::ToolButton enhance_button_;
    Gtk::SeparatorToolItem separator_;
    Gtk::ToolItem zoom_group_;
    Gtk::HBox zoom_box_;
    Gtk::EventBox zoom_out_box_;
    Gtk::Image zoom_out_;
    Gtk::Adjustment zoom_adjustment_;
    Gtk::HScale zoom_slider_;
    Gtk::EventBox zoom_in_box_;
    Gtk::Image zoom_in_;
    sigc::connection zoom_value_changed_;
    sigc::connection rotate_clicked_;
    bool slider_dragging_ = false;
    double saved_slider_value_ = 0.0;
    std::shared_ptr<OneShotScheduler> zoom_repaint_scheduler_;
    sigc::signal<void> zoom_quality_repaint_signal_;
    GdkPoint pan_start_{0, 0};
    guint32 last_nav_key_time_ = 0;

    bool ocr_overlay_ = false;
    int64_t ocr_photo_id_ = -1;
    std::optional<std::string> ocr_text_;
    std::vector<std::shared_ptr<OcrLineRow>> ocr_lines_;
    bool face_overlay_ = false;
    int64_t faces_photo_id_ = -1;
    std::vector<std::shared_ptr<FaceDetectionRow>> face_detections_;
    std::unordered_map<std::string, std::string> person_names_;
    sigc::signal<void(bool)> ocr_overlay_changed_;
    Gtk::ToolButton prev_button_;
    Gtk::ToolButton next_button_;

    std::shared_ptr<EditingTool> current_tool_;
    Gtk::ToggleToolButton *current_editing_toggle_ = nullptr;
    Glib::RefPtr<Gdk::Pixbuf> cancel_editing_pixbuf_;
    std::vector<sigc::connection> tool_connections_;
    bool photo_missing_ = false;
    std::optional<std::string> read_error_;
    std::shared_ptr<PixbufCache> cache_;
    std::shared_ptr<PixbufCache> master_cache_;
    sigc::connection cache_fetched_;
    std::shared_ptr<DragAndDropHandler> dnd_handler_;
    bool pan_in_progress_ = false;
    std::shared_ptr<ZoomBuffer> zoom_buffer_;

    std::vector<sigc::connection> editing_connections_;
    sigc::connection fullscreen_selection_;
    // Expires with the page: idle callbacks that run later do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Opens the photo (or its RAW master) in the user's external editor under the
// busy pointer; a failure is shown to the user.
void open_photo_in_external_editor(Photo &photo, bool raw);

// The library's single-photo page (one per library window): the photo opened
// from a grid, inside a copy of that grid's view, with the library's own
// commands (ratings, favourites, tags, trash, export, editors) and the way back to
// the page it was opened from.
class LibraryPhotoPage : public EditingHostPage {
public:
    ~LibraryPhotoPage() override;

    // Shows the photo in a copy of the view (else of the return page's view),
    // opened from the return page; Escape returns to the override while it lives,
    // else to the return page.
    void display_for_collection(Page *return_page, const std::shared_ptr<Photo> &photo,
                                const std::shared_ptr<ViewCollection> &view = nullptr, Page *return_override = nullptr);
    // The thumbnail page the photo was opened from, or none.
    Page *get_controller_page() const { return return_page_; }
    Page *get_return_override() const { return return_override_; }
    // The view filter's test: the source is not in the trash.
    static bool not_trashed_view_filter(const DataView &view);
    void return_to_collection();

    // Carries the photo about to be shown.
    sigc::signal<void(const std::shared_ptr<Photo> &)> &signal_photo_view_changed() { return photo_view_changed_; }

    void switched_to() override;
    void on_increase_size() override;
    void on_decrease_size() override;

protected:
    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<ToggleActionEntry> init_collect_toggle_action_entries() override;
    std::vector<std::shared_ptr<InjectionGroup>> init_collect_injection_groups() override;
    void update_actions(int selected_count, int count) override;
    bool on_app_key_pressed(GdkEventKey *event) override;
    bool on_zoom_slider_key_press(GdkEventKey *event) override;
    bool on_left_released(GdkEventButton *event) override;
    bool on_context_keypress() override;
    bool on_context_buttonpress(GdkEventButton *event) override;
    Gtk::Menu *get_page_context_menu() override;
    void photo_changing(const std::shared_ptr<Photo> &new_photo) override;
    void update_ui(bool missing) override;
    void notify_photo_backing_missing(const std::shared_ptr<Photo> &photo, bool missing) override;
    bool on_double_click(GdkEventButton *event) override;
    Glib::RefPtr<Gdk::Pixbuf> get_bottom_left_trinket(int size) override;
    Glib::RefPtr<Gdk::Pixbuf> get_top_right_trinket(int size) override;

private:
    friend class Page;
    class NotTrashedFilter;
    LibraryPhotoPage();
    void post_init() override;

    void clear_return_page();
    void clear_return_override();
    void update_rating_sensitivity();
    void update_zoom_sensitivity();
    void update_flag_action();
    void update_external_edit();
    void set_rating(Rating rating);
    void change_rating(bool increase);
    void on_move_to_trash();
    void on_external_edit();
    void on_external_edit_raw();
    void on_export();
    // The media among the view's selected sources, for sending and sharing.
    MediaSourceList selected_media() const;
    void on_add_tags();
    void on_modify_tags();
    void on_display_ratings(bool display);
    void on_slideshow();

    Page *return_page_ = nullptr;
    sigc::connection return_page_destroyed_;
    Page *return_override_ = nullptr;
    sigc::connection return_override_destroyed_;
    bool return_on_release_ = false;
    std::shared_ptr<ViewFilter> view_filter_;
    std::vector<sigc::connection> library_connections_;
    sigc::signal<void(const std::shared_ptr<Photo> &)> photo_view_changed_;
};
