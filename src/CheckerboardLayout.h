// The thumbnail grid: CheckerboardItem, one tile of a grid page (its image, title
// and subtitle, exposure, placement and painting); CheckerboardLayout, the drawing
// area that lays the items of a ViewCollection out in rows that reflow with the
// width, tracks which are exposed, paints them and the drag-select band, and answers
// hit tests and keyboard-neighbour questions.
#pragma once

#include <cairomm/context.h>
#include <gdkmm/color.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/tooltip.h>
#include <pango/pango.h>
#include <pangomm/layout.h>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Dimensions.h"
#include "core/DataCollection.h"
#include "core/ViewTypes.h"
#include "util/ui.h"

class ViewCollection;

// One line or paragraph under a tile's image, plain or marked up, with its Pango
// layout made on demand and its height measured once.
class CheckerboardItemText {
public:
    CheckerboardItemText(const std::string &text, Pango::Alignment alignment, bool marked_up);

    bool is_marked_up() const { return marked_up_; }
    bool is_set_to(const std::string &text, bool marked_up, Pango::Alignment alignment) const;
    std::string get_text() const { return text_; }
    int get_height();
    // Sets the layout width when max_width is above 0.
    Glib::RefPtr<Pango::Layout> get_pango_layout(int max_width = 0);
    // The measured height stays.
    void clear_pango_layout() { layout_.reset(); }

    // Where the text was last drawn, in layout pixels.
    GdkRectangle allocation{0, 0, 0, 0};

    // The one height every single-line text shares once measured; tests reset it.
    static int get_single_line_height() { return single_line_height_; }
    static void reset_single_line_height() { single_line_height_ = 0; }

private:
    void create_pango();

    std::string text_;
    bool marked_up_;
    Pango::Alignment alignment_;
    Glib::RefPtr<Pango::Layout> layout_;
    bool single_line_;
    int height_ = 0;
    static int single_line_height_;
};

class CheckerboardItem : public ThumbnailView {
public:
    ~CheckerboardItem() override;

    // Layout-owned geometry: the size the item needs and where it was placed. A
    // reflow reads and writes these, the image size and the grid place of every
    // item, so they share one cache line (declared together below).
    alignas(64) Dimensions requisition;
    GdkRectangle allocation{0, 0, 0, 0};

private:
    Dimensions pixbuf_dim_;
    int column_ = -1;
    int row_ = -1;

public:
    // Starts fetching that cache line.
    void prefetch_geometry() const { __builtin_prefetch(&requisition); }

    // Items made with new come from blocks of slots of their (aligned) size: a
    // page makes one for every medium at once, and an aligned allocation of its
    // own for each would miss the allocator's quick path. A freed slot is kept for
    // the next item of that size.
    static void *operator new(std::size_t size, std::align_val_t alignment);
    static void operator delete(void *item, std::size_t size, std::align_val_t alignment) noexcept;

    std::string get_title() const;
    std::string get_subtitle() const;
    void set_title(const std::string &text, bool marked_up = false, Pango::Alignment alignment = Pango::ALIGN_LEFT);
    void clear_title();
    void set_subtitle(const std::string &text, bool marked_up = false, Pango::Alignment alignment = Pango::ALIGN_LEFT);
    void clear_subtitle();
    const std::shared_ptr<CheckerboardItemText> &get_title_text() const { return title_; }

    // From the top of the allocation to the bottom edge of the image.
    int get_alignment_point() const { return pixbuf_dim_.height + 4; }
    static int get_max_width(int scale) { return scale + 6; }
    static void get_border_dimensions(const Dimensions &object_dim, int border_width, Dimensions &dimensions);
    static void get_border_origin(const GdkPoint &object_origin, int border_width, GdkPoint &origin);
    // 4 for images whose longer side is above 144 pixels, else 3.
    int get_selection_border_width() const;

    void exposed() { on_exposed(); }
    void unexposed() { on_unexposed(); }
    bool is_exposed() const { return on_is_exposed(); }

    bool has_image() const { return static_cast<bool>(pixbuf_); }
    // Never the brightened copy.
    Glib::RefPtr<Gdk::Pixbuf> get_image() const { return pixbuf_; }
    Glib::RefPtr<Gdk::Pixbuf> get_shown_image() const { return shown_pixbuf_; }
    void set_image(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf);
    void clear_image(const Dimensions &dim);
    const Dimensions &get_pixbuf_dim() const { return pixbuf_dim_; }

    void set_horizontal_trinket_offset(int offset);
    int get_horizontal_trinket_offset() const { return horizontal_trinket_offset_; }

    // border_color may be null.
    void paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Color &bg_color, const Gdk::Color &selected_color,
               const Gdk::Color &text_color, const Gdk::Color *border_color);

    void set_grid_coordinates(int column, int row);
    int get_column() const { return column_; }
    int get_row() const { return row_; }

    void brighten();
    void unbrighten();
    bool is_brightened() const { return static_cast<bool>(brightened_); }

    bool query_tooltip(int x, int y, const Glib::RefPtr<Gtk::Tooltip> &tooltip);

    void notify_membership_changed(DataCollection *collection) override;
    void notify_collection_property_set(const std::string &name, const Glib::ValueBase *old_value,
                                        const Glib::ValueBase &new_value) override;

protected:
    CheckerboardItem(std::shared_ptr<DataSource> source, const Dimensions &initial_pixbuf_dim, const std::string &title,
                     bool marked_up = false, Pango::Alignment alignment = Pango::ALIGN_LEFT);
    // The second phase of construction: subscribes to the source. Subclass
    // factories call it once the shared object exists.
    static void construct(const std::shared_ptr<CheckerboardItem> &item);

    // A hidden item drops its brightened look.
    void on_visibility_changed(bool visible) override;
    virtual void on_exposed();
    virtual void on_unexposed();
    virtual bool on_is_exposed() const { return exposure_; }
    virtual void paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                              const GdkPoint &object_origin, int border_width);
    virtual void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                             const GdkPoint &origin);
    virtual Glib::RefPtr<Gdk::Pixbuf> get_top_left_trinket(int scale);
    virtual Glib::RefPtr<Gdk::Pixbuf> get_top_right_trinket(int scale);
    virtual Glib::RefPtr<Gdk::Pixbuf> get_bottom_left_trinket(int scale);
    virtual Glib::RefPtr<Gdk::Pixbuf> get_bottom_right_trinket(int scale);

private:
    void recalc_size(const char *reason);
    void set_title_visible(bool visible);
    void set_subtitle_visible(bool visible);
    bool query_tooltip_on_text(CheckerboardItemText &text, const Glib::RefPtr<Gtk::Tooltip> &tooltip);

    bool exposure_ = false;
    std::shared_ptr<CheckerboardItemText> title_;
    bool title_visible_ = true;
    std::shared_ptr<CheckerboardItemText> subtitle_;
    bool subtitle_visible_ = false;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
    Glib::RefPtr<Gdk::Pixbuf> shown_pixbuf_;
    Glib::RefPtr<Gdk::Pixbuf> brightened_;
    int horizontal_trinket_offset_ = 0;
};

// One row of the grid: its top, its height and its items in column order (the
// last row's trailing slots are empty).
struct CheckerboardLayoutLayoutRow {
    int y = 0;
    int height = 0;
    std::vector<std::shared_ptr<CheckerboardItem>> items;
};

class CheckerboardLayout : public Gtk::DrawingArea {
public:
    explicit CheckerboardLayout(const std::shared_ptr<ViewCollection> &view);
    ~CheckerboardLayout() override;

    void set_adjustments(Gtk::Adjustment &hadjustment, Gtk::Adjustment &vadjustment);
    void set_name(const std::string &name) { page_name_ = name; }
    void set_scale(int scale) { scale_ = scale; }
    int get_scale() const { return scale_; }
    // Null shows the items again.
    void set_message(const std::optional<std::string> &text);
    void unset_message() { set_message(std::nullopt); }
    const std::optional<std::string> &get_message() const { return message_; }
    void set_in_view(bool in_view);
    bool is_in_view() const { return in_view_flag_; }

    std::vector<std::shared_ptr<CheckerboardItem>> get_visible_items() const;
    std::vector<std::shared_ptr<CheckerboardItem>> intersection(const GdkRectangle &area) const;
    std::shared_ptr<CheckerboardItem> get_item_at_pixel(double x, double y) const;
    std::shared_ptr<CheckerboardItem> get_item_at_coordinate(int column, int row) const;
    std::shared_ptr<CheckerboardItem> get_item_relative_to(const std::shared_ptr<CheckerboardItem> &item,
                                                           CompassPoint point) const;

    void set_drag_select_origin(int x, int y);
    void set_drag_select_endpoint(int x, int y);
    std::optional<std::vector<std::shared_ptr<CheckerboardItem>>> items_in_selection_band() const;
    bool is_drag_select_active() const { return drag_origin_.x >= 0 && drag_origin_.y >= 0; }
    void clear_drag_select();
    const GdkRectangle &get_selection_band() const { return selection_band_; }

    // For tests and benchmarks: the rows of the last reflow, the grid size, the
    // anchor, the exposed items; run a pending reflow now; paint the part of the
    // layout in area (exposure pass first) into a context.
    const std::vector<std::shared_ptr<CheckerboardLayoutLayoutRow>> &get_layout_rows() const { return layout_rows_; }
    int get_columns() const { return columns_; }
    int get_rows() const { return rows_; }
    std::shared_ptr<CheckerboardItem> get_anchor() const { return anchor_; }
    const std::unordered_set<std::shared_ptr<CheckerboardItem>> &get_exposed_set() const { return exposed_set_; }
    bool is_reflow_scheduled() const { return reflow_scheduled_; }
    void flush_reflow();
    // Seconds spent in reflows since the layout was made (benchmarks leave the
    // reflows out of the per-item cost of filling a grid).
    double get_reflow_seconds() const { return reflow_seconds_; }
    void paint_area(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkRectangle &area);
    const Gdk::Color &get_selected_color() const { return selected_color_; }
    const Gdk::Color &get_unselected_color() const { return unselected_color_; }

protected:
    void on_map() override;
    void on_size_allocate(Gtk::Allocation &allocation) override;
    bool on_expose_event(GdkEventExpose *event) override;
    bool on_focus_in_event(GdkEventFocus *event) override;
    bool on_focus_out_event(GdkEventFocus *event) override;

private:
    bool on_tooltip_query(int x, int y, bool keyboard_tooltip, const Glib::RefPtr<Gtk::Tooltip> &tooltip);
    void on_contents_altered(const DataObjectList *added, const DataObjectList *removed);
    void on_items_state_changed(const DataObjectList &changed);
    // The caller and its detail name the reason in the debug log, which alone reads
    // them: each tile of a grid that grows may pass here.
    void need_reflow(const char *caller, const char *detail = "");
    void need_exposure(const char *caller);
    bool do_reflow();
    void update_anchor();
    void clear_anchor();
    void items_dirty(const char *caller, const DataObjectList &items);
    void exposure_pass();
    void set_colors(bool in_focus);
    void on_colors_changed();
    void on_viewport_shifted();
    void on_viewport_resized(Gtk::Allocation &allocation);
    void viewport_resized();
    void update_visible_page();

    std::shared_ptr<ViewCollection> view_;
    std::string page_name_;
    std::vector<std::shared_ptr<CheckerboardLayoutLayoutRow>> layout_rows_;
    // Rows of the last reflow set aside by a change that only added items, for the
    // next reflow; never looked at otherwise.
    std::vector<std::shared_ptr<CheckerboardLayoutLayoutRow>> stale_rows_;
    std::unordered_set<std::shared_ptr<CheckerboardItem>> exposed_set_;
    Gtk::Adjustment *hadjustment_ = nullptr;
    Gtk::Adjustment *vadjustment_ = nullptr;
    std::optional<std::string> message_;
    Gdk::Color selected_color_, unselected_color_, border_color_, bg_color_;
    GdkRectangle visible_page_{0, 0, 0, 0};
    int known_width_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    // The column widths of the last reflow, which the next one expects again.
    std::vector<int> column_widths_;
    GdkPoint drag_origin_{-1, -1};
    GdkPoint drag_endpoint_{-1, -1};
    GdkRectangle selection_band_{0, 0, 0, 0};
    int scale_ = 0;
    bool reflow_scheduled_ = false;
    double reflow_seconds_ = 0;
    bool exposure_pending_ = true;
    std::shared_ptr<CheckerboardItem> anchor_;
    bool in_center_on_anchor_ = false;
    bool resized_by_reflow_ = false;
    bool in_view_flag_ = false;
    bool reflow_needed_ = false;
    sigc::connection reflow_idle_;
    std::vector<sigc::connection> connections_;
};
