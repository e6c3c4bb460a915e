#include "EditingTools.h"

#include <gdkmm/cursor.h>
#include <gdkmm/general.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/image.h>
#include <gtkmm/stock.h>
#include <gtkmm/style.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "AppWindow.h"
#include "ColorTransformation.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Debug.h"
#include "Photo.h"
#include "core/DataCollection.h"
#include "util/Shared.h"
#include "util/image.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "EditingTools";

GdkRectangle RedeyeInstance::to_bounds_rect(const RedeyeInstance &instance) {
    GdkRectangle rect;
    rect.x = instance.center.x - instance.radius;
    rect.y = instance.center.y - instance.radius;
    rect.width = instance.radius * 2;
    rect.height = instance.radius * 2;
    return rect;
}

RedeyeInstance RedeyeInstance::from_bounds_rect(const GdkRectangle &rect) {
    RedeyeInstance instance;
    instance.radius = (rect.width + rect.height) / 4;
    instance.center.x = rect.x + instance.radius;
    instance.center.y = rect.y + instance.radius;
    return instance;
}

// ---- EditingToolWindow ----

EditingToolWindow::EditingToolWindow(Gtk::Window &container) : Gtk::Window(Gtk::WINDOW_TOPLEVEL) {
    set_type_hint(Gdk::WINDOW_TYPE_HINT_TOOLBAR);
    set_decorated(false);
    set_transient_for(container);

    outer_frame_.set_border_width(0);
    outer_frame_.set_shadow_type(Gtk::SHADOW_OUT);
    content_frame_.set_border_width(6);
    content_frame_.set_shadow_type(Gtk::SHADOW_NONE);
    outer_frame_.add(content_frame_);
    // Past the add override, which would put the frame into itself.
    Gtk::Window::on_add(&outer_frame_);
    outer_frame_.show();
    content_frame_.show();

    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);
    set_focus_on_map(true);
    set_accept_focus(true);
    set_can_focus(true);
}

EditingToolWindow::~EditingToolWindow() = default;

void EditingToolWindow::on_add(Gtk::Widget *widget) {
    content_frame_.add(*widget);
}

void EditingToolWindow::on_realize() {
    set_opacity(0.9);
    Gtk::Window::on_realize();
}

bool EditingToolWindow::on_button_press_event(GdkEventButton *event) {
    if (event->button == 1) {
        begin_move_drag(1, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
        user_moved_ = true;
        return true;
    }
    auto *klass = GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_WINDOW));
    if (klass != nullptr && klass->button_press_event != nullptr)
        return klass->button_press_event(GTK_WIDGET(gobj()), event);
    return true;
}

// ---- PhotoCanvas ----

PhotoCanvas::PhotoCanvas(Gtk::Window *container, const Glib::RefPtr<Gdk::Window> &drawing_window,
                         const std::shared_ptr<Photo> &photo, const Cairo::RefPtr<Cairo::Context> &default_ctx,
                         const Dimensions &surface_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                         const Gdk::Rectangle &scaled_position)
    : container_(container), drawing_window_(drawing_window), photo_(photo), default_ctx_(default_ctx),
      surface_dim_(surface_dim), scaled_(scaled), scaled_position_(scaled_position) {
    build_scaled_surface();
}

PhotoCanvas::~PhotoCanvas() = default;

Scaling PhotoCanvas::get_scaling() const {
    return Scaling::for_viewport(surface_dim_, false);
}

void PhotoCanvas::set_surface(const Cairo::RefPtr<Cairo::Context> &default_ctx, const Dimensions &surface_dim) {
    default_ctx_ = default_ctx;
    surface_dim_ = surface_dim;
    new_surface_.emit(default_ctx_, surface_dim_);
}

void PhotoCanvas::resized_pixbuf(const Dimensions &old_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                                 const Gdk::Rectangle &scaled_position) {
    scaled_ = scaled;
    scaled_position_ = scaled_position;
    build_scaled_surface();
    resized_scaled_pixbuf_.emit(old_dim, scaled_, scaled_position_);
}

void PhotoCanvas::build_scaled_surface() {
    scaled_surface_.clear();
    if (!default_ctx_ || !scaled_)
        return;
    const int width = std::max(1, scaled_position_.get_width());
    const int height = std::max(1, scaled_position_.get_height());
    scaled_surface_ = Cairo::Surface::create(default_ctx_->get_target(), Cairo::CONTENT_COLOR_ALPHA, width, height);
    Cairo::RefPtr<Cairo::Context> ctx = Cairo::Context::create(scaled_surface_);
    Gdk::Cairo::set_source_pixbuf(ctx, scaled_, 0, 0);
    ctx->paint();
}

GdkPoint PhotoCanvas::user_to_active_point(const GdkPoint &user_point) const {
    return GdkPoint{user_point.x - scaled_position_.get_x(), user_point.y - scaled_position_.get_y()};
}

GdkRectangle PhotoCanvas::user_to_active_rect(const GdkRectangle &user_rect) const {
    const GdkPoint a = user_to_active_point(GdkPoint{user_rect.x, user_rect.y});
    const GdkPoint b = user_to_active_point(GdkPoint{user_rect.x + user_rect.width, user_rect.y + user_rect.height});
    return GdkRectangle{a.x, a.y, b.x - a.x, b.y - a.y};
}

GdkPoint PhotoCanvas::active_to_unscaled_point(const GdkPoint &active_point) const {
    const Dimensions unscaled = photo_->get_dimensions();
    const double x_ratio = static_cast<double>(unscaled.width) / std::max(1, scaled_position_.get_width());
    const double y_ratio = static_cast<double>(unscaled.height) / std::max(1, scaled_position_.get_height());
    return GdkPoint{static_cast<int>(active_point.x * x_ratio + 0.5), static_cast<int>(active_point.y * y_ratio + 0.5)};
}

GdkRectangle PhotoCanvas::active_to_unscaled_rect(const GdkRectangle &active_rect) const {
    const GdkPoint a = active_to_unscaled_point(GdkPoint{active_rect.x, active_rect.y});
    const GdkPoint b =
        active_to_unscaled_point(GdkPoint{active_rect.x + active_rect.width, active_rect.y + active_rect.height});
    return GdkRectangle{a.x, a.y, b.x - a.x, b.y - a.y};
}

namespace {
void fill_with_style_black(const Cairo::RefPtr<Cairo::Context> &ctx, Gtk::Window *container, double x, double y,
                           double width, double height) {
    Gdk::Color black;
    black.set_rgb(0, 0, 0);
    if (container != nullptr && container->get_style())
        black = container->get_style()->get_black();
    Gdk::Cairo::set_source_color(ctx, black);
    ctx->rectangle(x, y, width, height);
    ctx->fill();
}
} // namespace

void PhotoCanvas::paint_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    if (!default_ctx_ || !pixbuf)
        return;
    const int x = scaled_position_.get_x(), y = scaled_position_.get_y();
    default_ctx_->save();
    if (pixbuf->get_has_alpha())
        fill_with_style_black(default_ctx_, container_, x, y, pixbuf->get_width(), pixbuf->get_height());
    Gdk::Cairo::set_source_pixbuf(default_ctx_, pixbuf, x, y);
    default_ctx_->rectangle(x, y, pixbuf->get_width(), pixbuf->get_height());
    default_ctx_->fill();
    default_ctx_->restore();
}

void PhotoCanvas::paint_pixbuf_area(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Box &source_area) {
    if (!default_ctx_ || !pixbuf)
        return;
    const int x = scaled_position_.get_x(), y = scaled_position_.get_y();
    default_ctx_->save();
    if (pixbuf->get_has_alpha())
        fill_with_style_black(default_ctx_, container_, x + source_area.left, y + source_area.top,
                              source_area.get_width(), source_area.get_height());
    Gdk::Cairo::set_source_pixbuf(default_ctx_, pixbuf, x, y);
    default_ctx_->rectangle(x + source_area.left, y + source_area.top, source_area.get_width(),
                            source_area.get_height());
    default_ctx_->fill();
    default_ctx_->restore();
}

void PhotoCanvas::paint_surface(const Cairo::RefPtr<Cairo::Surface> &surface, bool over) {
    if (!default_ctx_ || !scaled_surface_ || !surface)
        return;
    const int x = scaled_position_.get_x(), y = scaled_position_.get_y();
    default_ctx_->save();
    default_ctx_->set_operator(over ? Cairo::OPERATOR_OVER : Cairo::OPERATOR_SOURCE);
    default_ctx_->set_source(scaled_surface_, x, y);
    default_ctx_->paint();
    default_ctx_->set_source(surface, x, y);
    default_ctx_->paint();
    default_ctx_->restore();
}

void PhotoCanvas::paint_surface_area(const Cairo::RefPtr<Cairo::Surface> &surface, const Box &source_area, bool over) {
    if (!default_ctx_ || !scaled_surface_ || !surface)
        return;
    const int x = scaled_position_.get_x(), y = scaled_position_.get_y();
    default_ctx_->save();
    default_ctx_->set_operator(over ? Cairo::OPERATOR_OVER : Cairo::OPERATOR_SOURCE);
    default_ctx_->set_source(scaled_surface_, x, y);
    default_ctx_->rectangle(x + source_area.left, y + source_area.top, source_area.get_width(),
                            source_area.get_height());
    default_ctx_->fill();
    default_ctx_->set_source(surface, x, y);
    default_ctx_->rectangle(x + source_area.left, y + source_area.top, source_area.get_width(),
                            source_area.get_height());
    default_ctx_->fill();
    default_ctx_->restore();
}

void PhotoCanvas::erase_rectangle(int x, int y, int width, int height) {
    if (!default_ctx_ || !scaled_surface_)
        return;
    const int px = scaled_position_.get_x(), py = scaled_position_.get_y();
    default_ctx_->save();
    default_ctx_->set_operator(Cairo::OPERATOR_SOURCE);
    default_ctx_->set_source(scaled_surface_, px, py);
    default_ctx_->rectangle(px + x, py + y, width, height);
    default_ctx_->fill();
    default_ctx_->restore();
}

void PhotoCanvas::erase_horizontal_line(int x, int y, int width) {
    erase_rectangle(x, y, width - 1, 1);
}

void PhotoCanvas::erase_vertical_line(int x, int y, int height) {
    erase_rectangle(x, y, 1, height);
}

void PhotoCanvas::erase_box(const Box &box) {
    erase_horizontal_line(box.left, box.top, box.get_width());
    erase_horizontal_line(box.left, box.bottom, box.get_width());
    erase_vertical_line(box.left, box.top, box.get_height());
    erase_vertical_line(box.right, box.top, box.get_height());
}

void PhotoCanvas::draw_box(const Cairo::RefPtr<Cairo::Context> &ctx, const Box &box) {
    const GdkRectangle rect = box.get_rectangle();
    const int px = scaled_position_.get_x(), py = scaled_position_.get_y();
    ctx->rectangle(px + rect.x + 0.5, py + rect.y + 0.5, rect.width - 1, rect.height - 1);
    ctx->stroke();
}

void PhotoCanvas::draw_horizontal_line(const Cairo::RefPtr<Cairo::Context> &ctx, int x, int y, int width) {
    const int px = scaled_position_.get_x(), py = scaled_position_.get_y();
    ctx->move_to(px + x + 0.5, py + y + 0.5);
    ctx->line_to(px + x + width - 1, py + y + 0.5);
    ctx->stroke();
}

void PhotoCanvas::draw_vertical_line(const Cairo::RefPtr<Cairo::Context> &ctx, int x, int y, int height) {
    const int px = scaled_position_.get_x(), py = scaled_position_.get_y();
    ctx->move_to(px + x + 0.5, py + y + 0.5);
    ctx->line_to(px + x + 0.5, py + y + height - 1);
    ctx->stroke();
}

void PhotoCanvas::draw_circle(const Cairo::RefPtr<Cairo::Context> &ctx, int x, int y, int radius) {
    const int px = scaled_position_.get_x(), py = scaled_position_.get_y();
    ctx->arc(px + x, py + y, radius, 0, 2 * G_PI);
    ctx->stroke();
}

void PhotoCanvas::invalidate_area(const Box &area) {
    if (!drawing_window_)
        return;
    GdkRectangle rect = area.get_rectangle();
    rect.x += scaled_position_.get_x();
    rect.y += scaled_position_.get_y();
    drawing_window_->invalidate_rect(Gdk::Rectangle(&rect), false);
}

// ---- EditingTool ----

EditingTool::EditingTool() = default;

EditingTool::~EditingTool() {
    tool_window_keys_.disconnect();
}

void EditingTool::activate(const std::shared_ptr<PhotoCanvas> &new_canvas) {
    CHECK_OR_RETURN(new_canvas != nullptr);
    ORV_ASSERT(canvas == nullptr && tool_window_ == nullptr);
    canvas = new_canvas;
    tool_window_ = get_tool_window();
    if (tool_window_ != nullptr)
        tool_window_keys_ =
            tool_window_->signal_key_press_event().connect(sigc::mem_fun(*this, &EditingTool::on_keypress), false);
    activated_.emit();
}

void EditingTool::deactivate() {
    canvas.reset();
    if (tool_window_ != nullptr) {
        tool_window_keys_.disconnect();
        tool_window_ = nullptr;
    }
    deactivated_.emit();
}

EditingToolWindow *EditingTool::get_tool_window() {
    return nullptr;
}

Glib::RefPtr<Gdk::Pixbuf> EditingTool::get_display_pixbuf(const Scaling &, const std::shared_ptr<Photo> &,
                                                          Dimensions &max_dim) {
    max_dim = Dimensions();
    return {};
}

void EditingTool::on_left_click(int, int) {}

void EditingTool::on_left_released(int, int) {}

void EditingTool::on_motion(int, int, Gdk::ModifierType) {}

bool EditingTool::on_keypress(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const char *name = gdk_keyval_name(event->keyval);
    if (name != nullptr && std::string_view(name) == "Escape") {
        notify_cancel();
        return true;
    }
    return false;
}

void EditingTool::paint(const Cairo::RefPtr<Cairo::Context> &) {}

void EditingTool::notify_cancel() {
    cancelled_.emit();
}

// ---- Crop tool window ----

namespace {

struct ConstraintColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> text;
    ConstraintColumns() { add(text); }
};

const ConstraintColumns &constraint_columns() {
    static const ConstraintColumns *columns = new ConstraintColumns();
    return *columns;
}

ConstraintDescription make_constraint(const char *name, int ratio_width, int ratio_height, bool can_pivot,
                                      float ratio) {
    ConstraintDescription description;
    description.name = std::string_view(name) == "-" ? "-" : _(name);
    description.ratio_width = ratio_width;
    description.ratio_height = ratio_height;
    description.can_pivot = can_pivot;
    description.ratio =
        ratio == RATIO_FROM_SIZE ? static_cast<float>(ratio_width) / static_cast<float>(ratio_height) : ratio;
    return description;
}

Dimensions screen_dimensions() {
    GdkScreen *screen = gdk_screen_get_default();
    return screen != nullptr ? Dimensions(gdk_screen_get_width(screen), gdk_screen_get_height(screen))
                             : Dimensions(1, 1);
}

int parse_entry_int(const Gtk::Entry &entry) {
    const std::string text = entry.get_text();
    return static_cast<int>(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

} // namespace

CropToolWindow::CropToolWindow(Gtk::Window &container)
    : EditingToolWindow(container), ok_button(Gtk::Stock::OK), cancel_button(Gtk::Stock::CANCEL),
      times_label("x", true), buttons_box(true, 8), row_box(false, 8) {
    cancel_button.set_tooltip_text(_("Return to current photo dimensions"));
    ok_button.set_tooltip_text(_("Set the crop for this photo"));
    cancel_button.set_image_position(Gtk::POS_LEFT);
    ok_button.set_image_position(Gtk::POS_LEFT);

    auto *renderer = Gtk::manage(new Gtk::CellRendererText());
    constraint_combo.pack_start(*renderer, true);
    constraint_combo.add_attribute(renderer->property_text(), constraint_columns().text);
    constraint_combo.set_row_separator_func(
        [](const Glib::RefPtr<Gtk::TreeModel> &model, const Gtk::TreeModel::iterator &iter) {
            (void)model;
            return Glib::ustring((*iter)[constraint_columns().text]) == "-";
        });

    auto *image =
        Gtk::manage(new Gtk::Image(Gtk::StockID("orvantello-crop-pivot-reticle"), Gtk::ICON_SIZE_SMALL_TOOLBAR));
    pivot_button.set_image(*image);
    pivot_button.set_tooltip_text(_("Pivot the crop rectangle between portrait and landscape orientations"));

    width_entry.set_width_chars(4);
    width_entry.set_editable(true);
    height_entry.set_width_chars(4);
    height_entry.set_editable(true);

    buttons_box.pack_start(cancel_button);
    buttons_box.pack_start(ok_button);
    row_box.pack_start(constraint_combo);
    row_box.pack_start(pivot_button);
    row_box.pack_start(buttons_box);
    add(row_box);
}

CropToolWindow::~CropToolWindow() = default;

// ---- Crop tool ----

const std::vector<ConstraintDescription> &CropTool::get_constraints() {
    static const std::vector<ConstraintDescription> *constraints = new std::vector<ConstraintDescription>{
        make_constraint(N_("Unconstrained"), 0, 0, false, RATIO_FREE),
        make_constraint(N_("Square"), 1, 1, false, 1.0f),
        make_constraint(N_("Screen"), 0, 0, true, RATIO_SCREEN),
        make_constraint(N_("Original Size"), 0, 0, true, RATIO_ORIGINAL),
        make_constraint("-", 0, 0, false, RATIO_SEPARATOR),
        make_constraint(N_("SD Video (4 : 3)"), 4, 3, true, RATIO_FROM_SIZE),
        make_constraint(N_("HD Video (16 : 9)"), 16, 9, true, RATIO_FROM_SIZE),
        make_constraint("-", 0, 0, false, RATIO_SEPARATOR),
        make_constraint(N_("Wallet (2 x 3 in.)"), 3, 2, true, RATIO_FROM_SIZE),
        make_constraint(N_("Notecard (3 x 5 in.)"), 5, 3, true, RATIO_FROM_SIZE),
        make_constraint(N_("4 x 6 in."), 6, 4, true, RATIO_FROM_SIZE),
        make_constraint(N_("5 x 7 in."), 7, 5, true, RATIO_FROM_SIZE),
        make_constraint(N_("8 x 10 in."), 10, 8, true, RATIO_FROM_SIZE),
        make_constraint(N_("11 x 14 in."), 14, 11, true, RATIO_FROM_SIZE),
        make_constraint(N_("16 x 20 in."), 20, 16, true, RATIO_FROM_SIZE),
        make_constraint("-", 0, 0, false, RATIO_SEPARATOR),
        make_constraint(N_("Metric Wallet (9 x 13 cm)"), 13, 9, true, RATIO_FROM_SIZE),
        make_constraint(N_("Postcard (10 x 15 cm)"), 15, 10, true, RATIO_FROM_SIZE),
        make_constraint(N_("13 x 18 cm"), 18, 13, true, RATIO_FROM_SIZE),
        make_constraint(N_("18 x 24 cm"), 24, 18, true, RATIO_FROM_SIZE),
        make_constraint(N_("20 x 30 cm"), 30, 20, true, RATIO_FROM_SIZE),
        make_constraint(N_("24 x 40 cm"), 40, 24, true, RATIO_FROM_SIZE),
        make_constraint(N_("30 x 40 cm"), 40, 30, true, RATIO_FROM_SIZE),
        make_constraint(N_("Custom"), 0, 0, true, RATIO_CUSTOM),
    };
    return *constraints;
}

CropTool::CropTool() {
    constraint_store_ = Gtk::ListStore::create(constraint_columns());
    for (const ConstraintDescription &constraint : get_constraints())
        (*constraint_store_->append())[constraint_columns().text] = constraint.name;
}

CropTool::~CropTool() {
    for (auto &connection : canvas_connections_)
        connection.disconnect();
    unbind_window_handlers();
}

std::shared_ptr<CropTool> CropTool::create() {
    return make_shared_protected<CropTool>();
}

bool CropTool::is_available(const std::shared_ptr<Photo> &photo, const Scaling &scaling) {
    const Dimensions dim = scaling.get_scaled_dimensions(photo->get_original_dimensions());
    return dim.width > 8 && dim.height > 8;
}

Dimensions CropTool::scaled_dim() const {
    const Gdk::Rectangle position = canvas->get_scaled_pixbuf_position();
    return Dimensions(position.get_width(), position.get_height());
}

Cairo::RefPtr<Cairo::ImageSurface> CropTool::make_shade(const Dimensions &dim) const {
    auto shade = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, dim.width, dim.height);
    auto ctx = Cairo::Context::create(shade);
    ctx->set_source_rgba(0, 0, 0, 1);
    ctx->paint();
    return shade;
}

void CropTool::prepare_ctx(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &) {
    auto pen = [&ctx](const char *color, double width) {
        auto pen_ctx = Cairo::Context::create(ctx->get_target());
        const Gdk::Color parsed = fetch_color(color);
        pen_ctx->set_source_rgb(parsed.get_red_p(), parsed.get_green_p(), parsed.get_blue_p());
        pen_ctx->set_line_width(width);
        return pen_ctx;
    };
    dark_pen_ = pen("#000", 1);
    light_pen_ = pen("#FFF", 1);
    guide_pen_ = pen("#FFF", 0.5);
}

void CropTool::activate(const std::shared_ptr<PhotoCanvas> &new_canvas) {
    CHECK_OR_RETURN(new_canvas != nullptr);
    canvas_connections_ = {
        new_canvas->signal_new_surface().connect(sigc::mem_fun(*this, &CropTool::prepare_ctx)),
        new_canvas->signal_resized_scaled_pixbuf().connect(sigc::mem_fun(*this, &CropTool::on_resized_pixbuf)),
    };
    prepare_ctx(new_canvas->get_default_ctx(), new_canvas->get_surface_dim());
    const Gdk::Rectangle position = new_canvas->get_scaled_pixbuf_position();
    const Dimensions scaled(position.get_width(), position.get_height());
    shade_ = make_shade(scaled);

    crop_window_ = std::make_unique<CropToolWindow>(*new_canvas->get_container());
    crop_window_->constraint_combo.set_model(constraint_store_);
    crop_window_->constraint_combo.set_active(0);
    portrait_ = false;

    const std::shared_ptr<Photo> &photo = new_canvas->get_photo();
    const Dimensions uncropped = photo->get_original_dimensions();
    Box crop;
    if (!photo->get_crop(crop)) {
        const int left = static_cast<int>(uncropped.width * 0.15);
        const int top = static_cast<int>(uncropped.height * 0.15);
        crop = Box(left, top, uncropped.width - left, uncropped.height - top);
    }
    view_crop_ = crop.get_scaled_similar(uncropped, scaled);
    seed_width_ = view_crop_.get_width();
    seed_height_ = view_crop_.get_height();
    custom_mode_ = false;
    last_ratio_ = static_cast<float>(seed_width_) / static_cast<float>(seed_height_);

    EditingTool::activate(new_canvas);
    update_pivot_button_state();
    bind_window_handlers();
}

void CropTool::bind_window_handlers() {
    CropToolWindow &window = *crop_window_;
    window_connections_ = {
        window.ok_button.signal_clicked().connect(sigc::mem_fun(*this, &CropTool::on_crop_ok)),
        window.cancel_button.signal_clicked().connect(sigc::mem_fun(*this, &CropTool::notify_cancel)),
        window.constraint_combo.signal_changed().connect(sigc::mem_fun(*this, &CropTool::constraint_changed)),
        window.pivot_button.signal_clicked().connect(sigc::mem_fun(*this, &CropTool::on_pivot_button_clicked)),
        window.width_entry.signal_focus_out_event().connect([this](GdkEventFocus *) {
            on_custom_entry_focus_out(crop_window_->width_entry);
            return false;
        }),
        window.height_entry.signal_focus_out_event().connect([this](GdkEventFocus *) {
            on_custom_entry_focus_out(crop_window_->height_entry);
            return false;
        }),
        window.width_entry.signal_insert_text().connect(
            [this](const Glib::ustring &text, int *position) {
                on_entry_insert_text(crop_window_->width_entry, text, position);
            },
            false),
        window.height_entry.signal_insert_text().connect(
            [this](const Glib::ustring &text, int *position) {
                on_entry_insert_text(crop_window_->height_entry, text, position);
            },
            false),
    };
}

void CropTool::unbind_window_handlers() {
    for (auto &connection : window_connections_)
        connection.disconnect();
    window_connections_.clear();
}

void CropTool::deactivate() {
    for (auto &connection : canvas_connections_)
        connection.disconnect();
    canvas_connections_.clear();
    if (crop_window_) {
        unbind_window_handlers();
        crop_window_->hide();
    }
    if (canvas && canvas->get_drawing_window())
        canvas->get_drawing_window()->set_cursor(Gdk::Cursor(Gdk::LEFT_PTR));
    cursor_kind_ = GDK_LEFT_PTR;
    shade_.clear();
    EditingTool::deactivate();
    crop_window_.reset();
}

EditingToolWindow *CropTool::get_tool_window() {
    return crop_window_.get();
}

Glib::RefPtr<Gdk::Pixbuf> CropTool::get_display_pixbuf(const Scaling &scaling, const std::shared_ptr<Photo> &photo,
                                                       Dimensions &max_dim) {
    if (!photo->has_crop()) {
        max_dim = Dimensions();
        return {};
    }
    max_dim = photo->get_original_dimensions();
    return photo->get_pixbuf_with_options(scaling, PhotoException::CROP, BackingFetchMode::BASELINE);
}

ConstraintDescription CropTool::get_selected_constraint() const {
    int index = crop_window_ ? crop_window_->constraint_combo.get_active_row_number() : 0;
    if (index < 0 || index >= static_cast<int>(get_constraints().size()))
        index = 0;
    ConstraintDescription selected = get_constraints()[index];
    if (selected.ratio == RATIO_ORIGINAL && canvas) {
        const Dimensions dim = scaled_dim();
        selected.ratio_width = dim.width;
        selected.ratio_height = dim.height;
    } else if (selected.ratio == RATIO_SCREEN) {
        const Dimensions dim = screen_dimensions();
        selected.ratio_width = dim.width;
        selected.ratio_height = dim.height;
    }
    return selected;
}

float CropTool::get_constraint_aspect_ratio() const {
    float ratio = get_selected_constraint().ratio;
    if (ratio == RATIO_ORIGINAL && canvas) {
        const Dimensions dim = scaled_dim();
        ratio = static_cast<float>(dim.width) / static_cast<float>(dim.height);
    } else if (ratio == RATIO_SCREEN) {
        const Dimensions dim = screen_dimensions();
        ratio = static_cast<float>(dim.width) / static_cast<float>(dim.height);
    } else if (ratio == RATIO_CUSTOM) {
        ratio = custom_ratio_;
    }
    return portrait_ ? 1.0f / ratio : ratio;
}

Box CropTool::constrain_crop(const Box &crop) const {
    const float ratio = get_constraint_aspect_ratio();
    if (ratio == RATIO_FREE)
        return crop;
    const float width = static_cast<float>(crop.get_width());
    const float height = static_cast<float>(crop.get_height());
    const float new_width = std::sqrt(ratio * width * height);
    const float new_height = std::sqrt(width * height / ratio);
    const float center_x = crop.left + width / 2.0f;
    const float center_y = crop.top + height / 2.0f;
    const Dimensions dim = scaled_dim();
    const int left = std::max(0, static_cast<int>(center_x - new_width / 2.0f));
    const int top = std::max(0, static_cast<int>(center_y - new_height / 2.0f));
    const int right = std::min(dim.width - 1, static_cast<int>(center_x + new_width / 2.0f));
    const int bottom = std::min(dim.height - 1, static_cast<int>(center_y + new_height / 2.0f));
    return Box(left, top, right, bottom);
}

BoxLocation CropTool::locate(int x, int y) const {
    const Gdk::Rectangle position = canvas->get_scaled_pixbuf_position();
    return view_crop_.get_offset(position.get_x(), position.get_y()).approx_location(x, y);
}

void CropTool::update_cursor(int x, int y) {
    GdkCursorType kind = GDK_LEFT_PTR;
    switch (locate(x, y)) {
    case BoxLocation::INSIDE:
        kind = GDK_FLEUR;
        break;
    case BoxLocation::TOP_SIDE:
        kind = GDK_TOP_SIDE;
        break;
    case BoxLocation::LEFT_SIDE:
        kind = GDK_LEFT_SIDE;
        break;
    case BoxLocation::RIGHT_SIDE:
        kind = GDK_RIGHT_SIDE;
        break;
    case BoxLocation::BOTTOM_SIDE:
        kind = GDK_BOTTOM_SIDE;
        break;
    case BoxLocation::TOP_LEFT:
        kind = GDK_TOP_LEFT_CORNER;
        break;
    case BoxLocation::BOTTOM_LEFT:
        kind = GDK_BOTTOM_LEFT_CORNER;
        break;
    case BoxLocation::TOP_RIGHT:
        kind = GDK_TOP_RIGHT_CORNER;
        break;
    case BoxLocation::BOTTOM_RIGHT:
        kind = GDK_BOTTOM_RIGHT_CORNER;
        break;
    case BoxLocation::OUTSIDE:
        break;
    }
    if (kind == cursor_kind_)
        return;
    if (canvas->get_drawing_window())
        canvas->get_drawing_window()->set_cursor(Gdk::Cursor(static_cast<Gdk::CursorType>(kind)));
    cursor_kind_ = kind;
}

void CropTool::on_left_click(int x, int y) {
    if (!canvas)
        return;
    grabbed_ = locate(x, y);
    const GdkPoint active = canvas->user_to_active_point(GdkPoint{x, y});
    last_grab_x_ = active.x;
    last_grab_y_ = active.y;
    canvas->repaint();
}

void CropTool::on_left_released(int x, int y) {
    if (!canvas || grabbed_ == BoxLocation::OUTSIDE)
        return;
    grabbed_ = BoxLocation::OUTSIDE;
    last_grab_x_ = -1;
    last_grab_y_ = -1;
    update_cursor(x, y);
    canvas->repaint();
}

void CropTool::on_motion(int x, int y, Gdk::ModifierType) {
    if (!canvas)
        return;
    if (grabbed_ == BoxLocation::OUTSIDE) {
        update_cursor(x, y);
        return;
    }
    on_canvas_manipulation(x, y);
}

int CropTool::eval_radial_line(double center_x, double center_y, double bounds_x, double bounds_y,
                               double user_x) const {
    const double slope = (bounds_y - center_y) / (bounds_x - center_x);
    return static_cast<int>(bounds_y - bounds_x * slope + slope * user_x);
}

void CropTool::on_canvas_manipulation(int x, int y) {
    const Dimensions dim = scaled_dim();
    const GdkPoint active = canvas->user_to_active_point(GdkPoint{x, y});
    const int X = std::clamp(active.x, 0, dim.width - 1);
    const int Y = std::clamp(active.y, 0, dim.height - 1);
    const int L = view_crop_.left, T = view_crop_.top, R = view_crop_.right, B = view_crop_.bottom;
    const int cx = (L + R) / 2, cy = (T + B) / 2;
    const int max_x = dim.width - 1, max_y = dim.height - 1;
    const float r = get_constraint_aspect_ratio();
    int left = L, top = T, right = R, bottom = B;
    int U = R - L, V = B - T;

    auto by_height_top = [&](int &side, bool left_side) {
        top = Y;
        V = B - Y;
        U = static_cast<int>(r * static_cast<float>(V));
        side = left_side ? R - U : L + U;
    };
    auto by_height_bottom = [&](int &side, bool left_side) {
        bottom = Y;
        V = Y - T;
        U = static_cast<int>(r * static_cast<float>(V));
        side = left_side ? R - U : L + U;
    };
    auto by_width_left = [&](int &side, bool top_side) {
        left = X;
        U = R - X;
        V = static_cast<int>(static_cast<float>(U) / r);
        side = top_side ? B - V : T + V;
    };
    auto by_width_right = [&](int &side, bool top_side) {
        right = X;
        U = X - L;
        V = static_cast<int>(static_cast<float>(U) / r);
        side = top_side ? B - V : T + V;
    };

    if (grabbed_ == BoxLocation::INSIDE) {
        if (last_grab_x_ < 0 || last_grab_y_ < 0)
            return;
        const int dx = X - last_grab_x_, dy = Y - last_grab_y_;
        last_grab_x_ = X;
        last_grab_y_ = Y;
        left = std::max(0, L + dx);
        top = std::max(0, T + dy);
        right = R + dx >= dim.width ? dim.width - 1 : R + dx;
        bottom = B + dy >= dim.height ? dim.height - 1 : B + dy;
        if (right - left != R - L) {
            if (dx >= 0)
                left = right - (R - L);
            else
                right = left + (R - L);
        }
        if (bottom - top != B - T) {
            if (dy >= 0)
                top = bottom - (B - T);
            else
                bottom = top + (B - T);
        }
        U = right - left;
        V = bottom - top;
    } else if (r == RATIO_FREE) {
        switch (grabbed_) {
        case BoxLocation::TOP_SIDE:
            top = Y;
            break;
        case BoxLocation::BOTTOM_SIDE:
            bottom = Y;
            break;
        case BoxLocation::LEFT_SIDE:
            left = X;
            break;
        case BoxLocation::RIGHT_SIDE:
            right = X;
            break;
        case BoxLocation::TOP_LEFT:
            left = X;
            top = Y;
            break;
        case BoxLocation::BOTTOM_LEFT:
            left = X;
            bottom = Y;
            break;
        case BoxLocation::TOP_RIGHT:
            right = X;
            top = Y;
            break;
        case BoxLocation::BOTTOM_RIGHT:
            right = X;
            bottom = Y;
            break;
        default:
            break;
        }
        U = right - left;
        V = bottom - top;
    } else {
        switch (grabbed_) {
        // A side keeps the left or top side and sets the other from the ratio.
        case BoxLocation::TOP_SIDE:
            by_height_top(right, false);
            break;
        case BoxLocation::BOTTOM_SIDE:
            by_height_bottom(right, false);
            break;
        case BoxLocation::LEFT_SIDE:
            by_width_left(bottom, false);
            break;
        case BoxLocation::RIGHT_SIDE:
            by_width_right(bottom, false);
            break;
        case BoxLocation::TOP_LEFT:
            if (Y < eval_radial_line(cx, cy, L, T, X))
                by_height_top(left, true);
            else
                by_width_left(top, true);
            break;
        case BoxLocation::BOTTOM_LEFT:
            if (Y < eval_radial_line(cx, cy, L, B, X))
                by_width_left(bottom, false);
            else
                by_height_bottom(left, true);
            break;
        case BoxLocation::TOP_RIGHT:
            if (Y < eval_radial_line(cx, cy, R, T, X))
                by_height_top(right, false);
            else
                by_width_right(top, true);
            break;
        case BoxLocation::BOTTOM_RIGHT:
            if (Y < eval_radial_line(cx, cy, R, B, X))
                by_width_right(bottom, false);
            else
                by_height_bottom(right, false);
            break;
        default:
            break;
        }
    }

    if (r == RATIO_FREE) {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, max_x);
        bottom = std::min(bottom, max_y);
        if (grabbed_ != BoxLocation::INSIDE) {
            const bool left_handle = grabbed_ == BoxLocation::LEFT_SIDE || grabbed_ == BoxLocation::TOP_LEFT ||
                                     grabbed_ == BoxLocation::BOTTOM_LEFT;
            const bool right_handle = grabbed_ == BoxLocation::RIGHT_SIDE || grabbed_ == BoxLocation::TOP_RIGHT ||
                                      grabbed_ == BoxLocation::BOTTOM_RIGHT;
            const bool bottom_handle = grabbed_ == BoxLocation::BOTTOM_SIDE || grabbed_ == BoxLocation::BOTTOM_LEFT ||
                                       grabbed_ == BoxLocation::BOTTOM_RIGHT;
            const bool top_handle = grabbed_ == BoxLocation::TOP_SIDE || grabbed_ == BoxLocation::TOP_LEFT ||
                                    grabbed_ == BoxLocation::TOP_RIGHT;
            if (right - left + 1 < 8) {
                if (left_handle)
                    left = right - 8;
                else if (right_handle)
                    right = left + 8;
            }
            if (bottom - top + 1 < 8) {
                if (bottom_handle)
                    bottom = top + 8;
                else if (top_handle)
                    top = bottom - 8;
            }
            // The minimum size can reach past an edge: shift back onto the image,
            // keeping the size, so that the preview can be cut from the pixbuf.
            if (left < 0) {
                right -= left;
                left = 0;
            }
            if (right > max_x) {
                left -= right - max_x;
                right = max_x;
            }
            if (top < 0) {
                bottom -= top;
                top = 0;
            }
            if (bottom > max_y) {
                top -= bottom - max_y;
                bottom = max_y;
            }
        }
    } else if (left < 0 || top < 0 || right > max_x || bottom > max_y || U < 7 || V < 7) {
        update_cursor(x, y);
        return;
    }

    const Box new_crop(left, top, right, bottom);
    if (grabbed_ == BoxLocation::INSIDE)
        crop_moved(new_crop);
    else
        crop_resized(new_crop);
    view_crop_ = new_crop;
    if (r == RATIO_FREE) {
        seed_width_ = new_crop.get_width();
        seed_height_ = new_crop.get_height();
        custom_ratio_ = static_cast<float>(seed_width_) / static_cast<float>(seed_height_);
    }
    update_cursor(x, y);
}

void CropTool::set_area_alpha(const Box &area, double alpha) {
    auto ctx = Cairo::Context::create(shade_);
    ctx->set_operator(Cairo::OPERATOR_SOURCE);
    ctx->set_source_rgba(0, 0, 0, alpha);
    ctx->rectangle(area.left, area.top, area.get_width(), area.get_height());
    ctx->fill();
    canvas->paint_surface_area(shade_, area, true);
}

void CropTool::paint_crop_tool(const Box &crop) {
    if (grabbed_ != BoxLocation::OUTSIDE) {
        const int w = crop.get_width(), h = crop.get_height();
        canvas->draw_horizontal_line(guide_pen_, crop.left, crop.top + h / 3, w);
        canvas->draw_horizontal_line(guide_pen_, crop.left, crop.top + (h / 3) * 2, w);
        canvas->draw_vertical_line(guide_pen_, crop.left + w / 3, crop.top, h);
        canvas->draw_vertical_line(guide_pen_, crop.left + (w / 3) * 2, crop.top, h);
    }
    canvas->draw_box(dark_pen_, crop);
    canvas->draw_box(light_pen_, crop.get_reduced(1));
    canvas->draw_box(light_pen_, crop.get_reduced(2));
}

void CropTool::erase_crop_tool(const Box &crop) {
    if (grabbed_ != BoxLocation::OUTSIDE) {
        const int w = crop.get_width(), h = crop.get_height();
        canvas->erase_horizontal_line(crop.left, crop.top + h / 3, w);
        canvas->erase_horizontal_line(crop.left, crop.top + (h / 3) * 2, w);
        canvas->erase_vertical_line(crop.left + w / 3, crop.top, h);
        canvas->erase_vertical_line(crop.left + (w / 3) * 2, crop.top, h);
    }
    canvas->erase_box(crop);
    canvas->erase_box(crop.get_reduced(1));
    canvas->erase_box(crop.get_reduced(2));
}

void CropTool::crop_resized(const Box &new_crop) {
    if (new_crop == view_crop_)
        return;
    erase_crop_tool(view_crop_);
    canvas->invalidate_area(view_crop_);
    Box horizontal, vertical;
    bool horizontal_enlarged = false, vertical_enlarged = false;
    const BoxComplements complements =
        view_crop_.resized_complements(new_crop, horizontal, horizontal_enlarged, vertical, vertical_enlarged);
    if (complements == BoxComplements::HORIZONTAL || complements == BoxComplements::BOTH)
        set_area_alpha(horizontal, horizontal_enlarged ? 0.0 : 0.5);
    if (complements == BoxComplements::VERTICAL || complements == BoxComplements::BOTH)
        set_area_alpha(vertical, vertical_enlarged ? 0.0 : 0.5);
    paint_crop_tool(new_crop);
    canvas->invalidate_area(new_crop);
}

void CropTool::crop_moved(const Box &new_crop) {
    if (new_crop == view_crop_)
        return;
    erase_crop_tool(view_crop_);
    canvas->invalidate_area(view_crop_);
    Box horizontal_old, vertical_old, horizontal_new, vertical_new;
    const BoxComplements complements =
        view_crop_.shifted_complements(new_crop, horizontal_old, vertical_old, horizontal_new, vertical_new);
    if (complements == BoxComplements::HORIZONTAL || complements == BoxComplements::BOTH) {
        set_area_alpha(horizontal_old, 0.5);
        set_area_alpha(horizontal_new, 0.0);
    }
    if (complements == BoxComplements::VERTICAL || complements == BoxComplements::BOTH) {
        set_area_alpha(vertical_old, 0.5);
        set_area_alpha(vertical_new, 0.0);
    }
    if (!view_crop_.intersects(new_crop)) {
        set_area_alpha(view_crop_, 0.5);
        set_area_alpha(new_crop, 0.0);
    }
    paint_crop_tool(new_crop);
    canvas->invalidate_area(new_crop);
}

void CropTool::paint(const Cairo::RefPtr<Cairo::Context> &ctx) {
    if (!canvas)
        return;
    ctx->save();
    ctx->set_source_rgba(0, 0, 0, 1);
    ctx->paint();
    ctx->restore();
    {
        auto shade_ctx = Cairo::Context::create(shade_);
        shade_ctx->set_operator(Cairo::OPERATOR_SOURCE);
        shade_ctx->set_source_rgba(0, 0, 0, 0.5);
        shade_ctx->paint();
        shade_ctx->set_source_rgba(0, 0, 0, 0);
        shade_ctx->rectangle(view_crop_.left, view_crop_.top, view_crop_.get_width(), view_crop_.get_height());
        shade_ctx->fill();
    }
    canvas->paint_surface(shade_, true);
    paint_crop_tool(view_crop_);
}

void CropTool::on_resized_pixbuf(const Dimensions &old_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                                 const Gdk::Rectangle &) {
    const Dimensions uncropped = canvas->get_photo()->get_original_dimensions();
    const Dimensions new_dim(scaled->get_width(), scaled->get_height());
    view_crop_ = view_crop_.get_scaled_similar(old_dim, uncropped).get_scaled_similar(uncropped, new_dim);
    shade_ = make_shade(new_dim);
}

void CropTool::on_crop_ok() {
    if (!canvas)
        return;
    const Box crop = view_crop_.get_scaled_similar(scaled_dim(), canvas->get_photo()->get_original_dimensions());
    Glib::RefPtr<Gdk::Pixbuf> preview = Gdk::Pixbuf::create_subpixbuf(
        canvas->get_scaled_pixbuf(), view_crop_.left, view_crop_.top, view_crop_.get_width(), view_crop_.get_height());
    std::shared_ptr<Command> command =
        CropCommand::create(canvas->get_photo(), crop, _("Crop"), _("Crop the photo's size"));
    signal_applied().emit(command, preview, crop.get_dimensions(), true);
}

bool CropTool::on_keypress(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const char *name = gdk_keyval_name(event->keyval);
    if (name != nullptr && (std::string_view(name) == "KP_Enter" || std::string_view(name) == "Return")) {
        on_crop_ok();
        return true;
    }
    return EditingTool::on_keypress(event);
}

void CropTool::update_pivot_button_state() {
    if (crop_window_)
        crop_window_->pivot_button.set_sensitive(get_selected_constraint().can_pivot);
}

void CropTool::refit_crop() {
    const Box fitted = constrain_crop(view_crop_);
    crop_resized(fitted);
    view_crop_ = fitted;
    canvas->invalidate_area(view_crop_);
    canvas->repaint();
}

void CropTool::constraint_changed() {
    if (!canvas)
        return;
    const ConstraintDescription selected = get_selected_constraint();
    if (selected.ratio == RATIO_CUSTOM) {
        set_custom_constraint_mode();
    } else {
        set_normal_constraint_mode();
        if (selected.ratio != RATIO_FREE) {
            seed_width_ = selected.ratio_width;
            seed_height_ = selected.ratio_height;
            custom_ratio_ = static_cast<float>(seed_width_) / static_cast<float>(seed_height_);
        }
    }
    update_pivot_button_state();
    if (!selected.can_pivot)
        portrait_ = false;
    const float ratio = get_constraint_aspect_ratio();
    if (ratio != last_ratio_) {
        refit_crop();
        last_ratio_ = get_constraint_aspect_ratio();
    }
}

void CropTool::set_custom_constraint_mode() {
    if (custom_mode_)
        return;
    CropToolWindow &window = *crop_window_;
    if (window.plain_width == -1 || window.plain_height == -1)
        window.get_size(window.plain_width, window.plain_height);
    int x = 0, y = 0;
    window.get_position(x, y);
    window.hide();
    window.row_box.remove(window.constraint_combo);
    window.row_box.remove(window.pivot_button);
    window.row_box.remove(window.buttons_box);
    for (Gtk::Widget *widget :
         std::initializer_list<Gtk::Widget *>{&window.constraint_combo, &window.width_entry, &window.times_label,
                                              &window.height_entry, &window.pivot_button, &window.buttons_box})
        window.row_box.pack_start(*widget);
    const int shown_width = portrait_ ? seed_height_ : seed_width_;
    const int shown_height = portrait_ ? seed_width_ : seed_height_;
    window.width_entry.set_text(Glib::ustring::format(shown_width));
    window.height_entry.set_text(Glib::ustring::format(shown_height));
    custom_ratio_ = static_cast<float>(seed_width_) / static_cast<float>(seed_height_);
    window.move(x, y);
    window.show_all();
    custom_mode_ = true;
}

void CropTool::set_normal_constraint_mode() {
    if (!custom_mode_)
        return;
    CropToolWindow &window = *crop_window_;
    int x = 0, y = 0;
    window.get_position(x, y);
    window.hide();
    for (Gtk::Widget *widget :
         std::initializer_list<Gtk::Widget *>{&window.constraint_combo, &window.width_entry, &window.times_label,
                                              &window.height_entry, &window.pivot_button, &window.buttons_box})
        window.row_box.remove(*widget);
    for (Gtk::Widget *widget :
         std::initializer_list<Gtk::Widget *>{&window.constraint_combo, &window.pivot_button, &window.buttons_box})
        window.row_box.pack_start(*widget);
    window.resize(window.plain_width, window.plain_height);
    window.move(x, y);
    window.show_all();
    custom_mode_ = false;
}

void CropTool::on_pivot_button_clicked() {
    if (!canvas)
        return;
    if (get_selected_constraint().ratio == RATIO_CUSTOM) {
        CropToolWindow &window = *crop_window_;
        const Glib::ustring width_text = window.width_entry.get_text();
        window.width_entry.set_text(window.height_entry.get_text());
        window.height_entry.set_text(width_text);
        std::swap(custom_width_, custom_height_);
    }
    portrait_ = !portrait_;
    constraint_changed();
}

void CropTool::on_entry_insert_text(Gtk::Entry &entry, const Glib::ustring &text, int *position) {
    if (filtering_input_)
        return;
    filtering_input_ = true;
    std::string digits;
    for (char c : text.raw()) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    if (!digits.empty())
        entry.insert_text(digits, static_cast<int>(digits.size()), *position);
    g_signal_stop_emission_by_name(entry.gobj(), "insert-text");
    filtering_input_ = false;
}

void CropTool::on_custom_entry_focus_out(Gtk::Entry &entry) {
    if (!canvas || !crop_window_)
        return;
    CropToolWindow &window = *crop_window_;
    window.last_edited_entry = &entry;
    int w = parse_entry_int(window.width_entry);
    int h = parse_entry_int(window.height_entry);
    if (w < 1) {
        window.width_entry.set_text("1");
        w = 1;
    }
    if (h < 1) {
        window.height_entry.set_text("1");
        h = 1;
    }
    if (w == custom_width_ && h == custom_height_)
        return;
    const bool correct_height = &entry == &window.height_entry;
    float ratio = static_cast<float>(w) / static_cast<float>(h);
    if (ratio < 1.0f / 64.0f) {
        if (correct_height) {
            h = static_cast<int>(w * 64.0f);
            window.height_entry.set_text(Glib::ustring::format(h));
        } else {
            w = static_cast<int>(h * (1.0f / 64.0f));
            window.width_entry.set_text(Glib::ustring::format(w));
        }
    } else if (ratio > 64.0f) {
        if (correct_height) {
            h = static_cast<int>(w * (1.0f / 64.0f));
            window.height_entry.set_text(Glib::ustring::format(h));
        } else {
            w = static_cast<int>(h * 64.0f);
            window.width_entry.set_text(Glib::ustring::format(w));
        }
    }
    ratio = static_cast<float>(w) / static_cast<float>(h);
    // The entries show the rectangle as it is, so in portrait they show it
    // turned: the ratio is kept in landscape form for the later reciprocal.
    custom_ratio_ = portrait_ ? 1.0f / ratio : ratio;
    refit_crop();
    custom_width_ = w;
    custom_height_ = h;
}

// ---- Red-eye tool ----

RedeyeToolWindow::RedeyeToolWindow(Gtk::Window &container)
    : EditingToolWindow(container), apply_button(Gtk::Stock::APPLY), close_button(Gtk::Stock::CLOSE),
      size_slider(4, 32, 1), size_label(_("Size:"), true), layout(false, 8) {
    size_slider.set_size_request(80, -1);
    size_slider.set_draw_value(false);
    close_button.set_tooltip_text(_("Close the red-eye tool"));
    close_button.set_image_position(Gtk::POS_LEFT);
    apply_button.set_tooltip_text(_("Remove any red-eye effects in the selected region"));
    apply_button.set_image_position(Gtk::POS_LEFT);
    layout.pack_start(size_label, false, false);
    layout.pack_start(size_slider, true, true);
    layout.pack_start(close_button, false, false);
    layout.pack_start(apply_button, false, false);
    add(layout);
}

RedeyeToolWindow::~RedeyeToolWindow() = default;

RedeyeTool::RedeyeTool() = default;

RedeyeTool::~RedeyeTool() {
    for (auto &connection : connections_)
        connection.disconnect();
}

std::shared_ptr<RedeyeTool> RedeyeTool::create() {
    return make_shared_protected<RedeyeTool>();
}

bool RedeyeTool::is_available(const std::shared_ptr<Photo> &photo, const Scaling &scaling) {
    const Dimensions dim = scaling.get_scaled_dimensions(photo->get_dimensions());
    return dim.width >= 64 && dim.height >= 64;
}

void RedeyeTool::prepare_ctx(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &) {
    auto pen = [&ctx](const char *color, double width) {
        auto pen_ctx = Cairo::Context::create(ctx->get_target());
        const Gdk::Color parsed = fetch_color(color);
        pen_ctx->set_source_rgb(parsed.get_red_p(), parsed.get_green_p(), parsed.get_blue_p());
        pen_ctx->set_line_width(width);
        return pen_ctx;
    };
    dark_pen_ = pen("#111", 3);
    light_pen_ = pen("#FFF", 1);
}

void RedeyeTool::activate(const std::shared_ptr<PhotoCanvas> &new_canvas) {
    CHECK_OR_RETURN(new_canvas != nullptr);
    const Gdk::Rectangle position = new_canvas->get_scaled_pixbuf_position();
    circle_.center.x = position.get_x() + position.get_width() / 2;
    circle_.center.y = position.get_y() + position.get_height() / 2;
    circle_.radius = 10;

    prepare_ctx(new_canvas->get_default_ctx(), new_canvas->get_surface_dim());
    connections_ = {
        new_canvas->signal_new_surface().connect(sigc::mem_fun(*this, &RedeyeTool::prepare_ctx)),
        new_canvas->signal_resized_scaled_pixbuf().connect(sigc::mem_fun(*this, &RedeyeTool::on_canvas_resize)),
    };
    last_position_ = position;
    shown_pixbuf_ = new_canvas->get_scaled_pixbuf();

    redeye_window_ = std::make_unique<RedeyeToolWindow>(*new_canvas->get_container());
    redeye_window_->size_slider.set_value(circle_.radius);
    connections_.push_back(
        redeye_window_->apply_button.signal_clicked().connect(sigc::mem_fun(*this, &RedeyeTool::on_apply)));
    connections_.push_back(
        redeye_window_->close_button.signal_clicked().connect(sigc::mem_fun(*this, &RedeyeTool::on_close)));
    connections_.push_back(redeye_window_->size_slider.signal_value_changed().connect(
        sigc::mem_fun(*this, &RedeyeTool::on_size_slider_adjust)));

    if (std::shared_ptr<DataCollection> membership = new_canvas->get_photo()->get_membership())
        connections_.push_back(
            membership->signal_items_altered().connect(sigc::mem_fun(*this, &RedeyeTool::on_photos_altered)));
    EditingTool::activate(new_canvas);
}

void RedeyeTool::deactivate() {
    for (auto &connection : connections_)
        connection.disconnect();
    connections_.clear();
    if (redeye_window_)
        redeye_window_->hide();
    EditingTool::deactivate();
    redeye_window_.reset();
}

EditingToolWindow *RedeyeTool::get_tool_window() {
    return redeye_window_.get();
}

bool RedeyeTool::in_circle_bounds(int x, int y) const {
    const GdkRectangle bounds = RedeyeInstance::to_bounds_rect(circle_);
    return x >= bounds.x && x < bounds.x + bounds.width && y >= bounds.y && y < bounds.y + bounds.height;
}

void RedeyeTool::on_left_click(int x, int y) {
    if (!in_circle_bounds(x, y))
        return;
    dragging_ = true;
    drag_start_ = GdkPoint{x, y};
    drag_anchor_ = circle_.center;
}

void RedeyeTool::on_left_released(int, int) {
    dragging_ = false;
}

void RedeyeTool::on_motion(int x, int y, Gdk::ModifierType) {
    if (!canvas)
        return;
    if (dragging_) {
        const Gdk::Rectangle p = canvas->get_scaled_pixbuf_position();
        const int r = circle_.radius;
        auto limit = [r](int proposed, int origin, int extent) {
            const int upper = origin + extent - r - 1;
            return proposed > upper ? upper : std::max(proposed, origin + r + 1);
        };
        circle_.center.x = limit(drag_anchor_.x + (x - drag_start_.x), p.get_x(), p.get_width());
        circle_.center.y = limit(drag_anchor_.y + (y - drag_start_.y), p.get_y(), p.get_height());
        canvas->repaint();
        return;
    }
    const bool over = in_circle_bounds(x, y);
    if (canvas->get_drawing_window())
        canvas->get_drawing_window()->set_cursor(Gdk::Cursor(over ? Gdk::FLEUR : Gdk::LEFT_PTR));
    move_cursor_shown_ = over;
}

void RedeyeTool::paint(const Cairo::RefPtr<Cairo::Context> &) {
    if (!canvas)
        return;
    canvas->paint_pixbuf(shown_pixbuf_ ? shown_pixbuf_ : canvas->get_scaled_pixbuf());
    const GdkPoint center = canvas->user_to_active_point(circle_.center);
    canvas->draw_circle(dark_pen_, center.x, center.y, circle_.radius);
    canvas->draw_circle(light_pen_, center.x, center.y, circle_.radius);
}

void RedeyeTool::on_size_slider_adjust() {
    if (!canvas || !redeye_window_)
        return;
    circle_.radius = static_cast<int>(redeye_window_->size_slider.get_value());
    canvas->repaint();
}

void RedeyeTool::on_apply() {
    if (!canvas)
        return;
    const GdkRectangle bounds =
        canvas->active_to_unscaled_rect(canvas->user_to_active_rect(RedeyeInstance::to_bounds_rect(circle_)));
    const RedeyeInstance instance = RedeyeInstance::from_bounds_rect(bounds);
    std::shared_ptr<Command> command = RedeyeCommand::create(canvas->get_photo(), instance, _("Red-eye"),
                                                             _("Reduce or eliminate any red-eye effects in the photo"));
    std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
    if (!manager) {
        LOG_WARNING("No command manager for the red-eye correction");
        return;
    }
    manager->execute(command);
}

void RedeyeTool::on_close() {
    if (!canvas)
        return;
    signal_applied().emit(nullptr, shown_pixbuf_, canvas->get_photo()->get_dimensions(), false);
}

void RedeyeTool::on_photos_altered(const AlterationMap &map) {
    if (!canvas || map.find(canvas->get_photo()) == map.end())
        return;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        pixbuf = canvas->get_photo()->get_pixbuf(canvas->get_scaling());
    } catch (const Glib::Error &err) {
        LOG_WARNING("%s", err.what().c_str());
        signal_aborted().emit();
        return;
    }
    shown_pixbuf_ = pixbuf;
    canvas->repaint();
}

void RedeyeTool::on_canvas_resize(const Dimensions &, const Glib::RefPtr<Gdk::Pixbuf> &,
                                  const Gdk::Rectangle &scaled_position) {
    const Gdk::Rectangle &old = last_position_;
    const double scale = static_cast<double>(scaled_position.get_width()) / std::max(1, old.get_width());
    circle_.center.x = scaled_position.get_x() + static_cast<int>((circle_.center.x - old.get_x()) * scale + 0.5);
    circle_.center.y = scaled_position.get_y() + static_cast<int>((circle_.center.y - old.get_y()) * scale + 0.5);
    last_position_ = scaled_position;
    shown_pixbuf_.reset();
}

// ---- Adjust tool ----

namespace {

// The one parameter of a slider's transformation; 0 for another kind.
float slider_parameter(const PixelTransformation &transformation) {
    if (auto *t = dynamic_cast<const ExposureTransformation *>(&transformation))
        return t->get_parameter();
    if (auto *t = dynamic_cast<const SaturationTransformation *>(&transformation))
        return t->get_parameter();
    if (auto *t = dynamic_cast<const TintTransformation *>(&transformation))
        return t->get_parameter();
    if (auto *t = dynamic_cast<const TemperatureTransformation *>(&transformation))
        return t->get_parameter();
    if (auto *t = dynamic_cast<const ShadowDetailTransformation *>(&transformation))
        return t->get_parameter();
    return 0.0f;
}

// Whether two bundles hold the same values of every kind.
bool same_adjustments(const PixelTransformationBundle &a, const PixelTransformationBundle &b) {
    for (int kind = 0; kind <= static_cast<int>(PixelTransformationType::EXPOSURE); ++kind) {
        const auto type = static_cast<PixelTransformationType>(kind);
        const std::shared_ptr<PixelTransformation> x = a.get_transformation(type);
        const std::shared_ptr<PixelTransformation> y = b.get_transformation(type);
        if (!x || !y) {
            if (x != y)
                return false;
            continue;
        }
        if (type == PixelTransformationType::TONE_EXPANSION) {
            auto *ex = dynamic_cast<const ExpansionTransformation *>(x.get());
            auto *ey = dynamic_cast<const ExpansionTransformation *>(y.get());
            if (!ex || !ey || ex->get_black_point() != ey->get_black_point() ||
                ex->get_white_point() != ey->get_white_point())
                return false;
        } else if (slider_parameter(*x) != slider_parameter(*y)) {
            return false;
        }
    }
    return true;
}

class AdjustToolCommand : public Command {
public:
    ~AdjustToolCommand() override { owner_deactivated_.disconnect(); }
    AdjustTool *get_owner() const { return owner_; }

protected:
    AdjustToolCommand(AdjustTool &owner, const std::string &name, const std::string &explanation)
        : Command(name, explanation), owner_(&owner) {
        owner_deactivated_ = owner.signal_deactivated().connect([] {
            // The commands only change the tool: once it closes, none may stay.
            if (std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager())
                manager->reset();
        });
    }

    AdjustTool *owner_;

private:
    sigc::connection owner_deactivated_;
};

class SliderAdjustmentCommand : public AdjustToolCommand {
public:
    static std::shared_ptr<SliderAdjustmentCommand>
    create(AdjustTool &owner, const std::shared_ptr<PixelTransformation> &old_transformation,
           const std::shared_ptr<PixelTransformation> &new_transformation, const std::string &name) {
        return make_shared_protected<SliderAdjustmentCommand>(owner, old_transformation, new_transformation, name);
    }
    void execute() override {
        owner_->update_transformation(new_transformation_);
        if (owner_->canvas)
            owner_->canvas->repaint();
    }
    void undo() override { show(old_transformation_); }
    void redo() override { show(new_transformation_); }
    bool compress(const std::shared_ptr<Command> &command) override {
        auto *other = dynamic_cast<SliderAdjustmentCommand *>(command.get());
        if (other == nullptr || other->owner_ != owner_ || other->type_ != type_)
            return false;
        other->execute();
        new_transformation_ = other->new_transformation_;
        return true;
    }

protected:
    SliderAdjustmentCommand(AdjustTool &owner, const std::shared_ptr<PixelTransformation> &old_transformation,
                            const std::shared_ptr<PixelTransformation> &new_transformation, const std::string &name)
        : AdjustToolCommand(owner, name, name), type_(old_transformation->get_transformation_type()),
          new_transformation_(new_transformation), old_transformation_(old_transformation) {
        ORV_ASSERT(new_transformation->get_transformation_type() == type_);
    }

private:
    void show(const std::shared_ptr<PixelTransformation> &transformation) {
        owner_->update_transformation(transformation);
        owner_->unbind_window_handlers();
        owner_->update_slider(transformation);
        owner_->bind_window_handlers();
        if (owner_->canvas)
            owner_->canvas->repaint();
    }

    PixelTransformationType type_;
    std::shared_ptr<PixelTransformation> new_transformation_;
    std::shared_ptr<PixelTransformation> old_transformation_;
};

class AdjustResetCommand : public AdjustToolCommand {
public:
    static std::shared_ptr<AdjustResetCommand> create(AdjustTool &owner,
                                                      const std::shared_ptr<PixelTransformationBundle> &current) {
        return make_shared_protected<AdjustResetCommand>(owner, current);
    }
    void execute() override { owner_->set_adjustments(reset_); }
    void undo() override { owner_->set_adjustments(prior_); }
    bool compress(const std::shared_ptr<Command> &command) override {
        auto *other = dynamic_cast<AdjustResetCommand *>(command.get());
        return other != nullptr && other->owner_ == owner_;
    }

protected:
    AdjustResetCommand(AdjustTool &owner, const std::shared_ptr<PixelTransformationBundle> &current)
        : AdjustToolCommand(owner, _("Reset Colors"), _("Reset all color adjustments to original")),
          prior_(current->copy()), reset_(PixelTransformationBundle::create()) {
        reset_->set_to_identity();
    }

private:
    std::shared_ptr<PixelTransformationBundle> prior_;
    std::shared_ptr<PixelTransformationBundle> reset_;
};

class AdjustEnhanceCommand : public AdjustToolCommand {
public:
    static std::shared_ptr<AdjustEnhanceCommand> create(AdjustTool &owner, const std::shared_ptr<Photo> &photo) {
        return make_shared_protected<AdjustEnhanceCommand>(owner, photo);
    }
    void execute() override {
        if (!enhanced_)
            enhanced_ = photo_->get_enhance_transformations();
        if (enhanced_)
            owner_->set_adjustments(enhanced_);
    }
    void undo() override { owner_->set_adjustments(prior_); }
    bool compress(const std::shared_ptr<Command> &command) override {
        if (auto *single = dynamic_cast<EnhanceSingleCommand *>(command.get()))
            return owner_->canvas &&
                   single->get_source() == std::static_pointer_cast<DataSource>(owner_->canvas->get_photo());
        auto *other = dynamic_cast<AdjustEnhanceCommand *>(command.get());
        return other != nullptr && other->owner_ == owner_;
    }

protected:
    AdjustEnhanceCommand(AdjustTool &owner, const std::shared_ptr<Photo> &photo)
        : AdjustToolCommand(owner, _("Enhance"), _("Automatically improve the photo's appearance")), photo_(photo),
          prior_(photo->get_color_adjustments()) {}

private:
    std::shared_ptr<Photo> photo_;
    std::shared_ptr<PixelTransformationBundle> prior_;
    std::shared_ptr<PixelTransformationBundle> enhanced_;
};

void set_up_slider(Gtk::HScale &slider) {
    slider.set_size_request(160, -1);
    slider.set_draw_value(false);
    slider.set_update_policy(Gtk::UPDATE_DELAYED);
}

} // namespace

AdjustToolWindow::AdjustToolWindow(Gtk::Window &container)
    : EditingToolWindow(container), exposure_slider(-16, 16, 1), saturation_slider(-16, 16, 1), tint_slider(-16, 16, 1),
      temperature_slider(-16, 16, 1), shadows_slider(0, 32, 1), ok_button(Gtk::Stock::OK),
      reset_button(_("_Reset"), true), cancel_button(Gtk::Stock::CANCEL), slider_table_(5, 2, false),
      exposure_label_(_("Exposure:"), true), saturation_label_(_("Saturation:"), true), tint_label_(_("Tint:"), true),
      temperature_label_(_("Temperature:"), true), shadows_label_(_("Shadows:"), true), button_box_(true, 8),
      histogram_alignment_(0.5f, 0.0f, 0.0f, 0.0f), pane_layout_(false, 8) {
    slider_table_.set_row_spacings(12);
    slider_table_.set_col_spacings(12);
    Gtk::Label *labels[] = {&exposure_label_, &saturation_label_, &tint_label_, &temperature_label_, &shadows_label_};
    Gtk::HScale *sliders[] = {&exposure_slider, &saturation_slider, &tint_slider, &temperature_slider, &shadows_slider};
    for (int row = 0; row < 5; ++row) {
        labels[row]->set_alignment(0.0f, 0.5f);
        set_up_slider(*sliders[row]);
        slider_table_.attach(*labels[row], 0, 1, row, row + 1, Gtk::FILL, Gtk::FILL);
        slider_table_.attach(*sliders[row], 1, 2, row, row + 1);
    }
    button_box_.pack_start(cancel_button, true, true, 1);
    button_box_.pack_start(reset_button, true, true, 1);
    button_box_.pack_start(ok_button, true, true, 1);
    histogram_alignment_.add(histogram_manipulator);
    pane_layout_.pack_start(histogram_alignment_, true, true);
    pane_layout_.pack_start(slider_table_, false, false);
    pane_layout_.pack_start(button_box_, false, false);
    add(pane_layout_);
}

AdjustToolWindow::~AdjustToolWindow() = default;

AdjustTool::AdjustTool() = default;

AdjustTool::~AdjustTool() {
    for (auto &connection : connections_)
        connection.disconnect();
    unbind_window_handlers();
}

std::shared_ptr<AdjustTool> AdjustTool::create() {
    return make_shared_protected<AdjustTool>();
}

bool AdjustTool::is_available(const std::shared_ptr<Photo> &, const Scaling &) {
    return true;
}

Gtk::HScale *AdjustTool::slider_for(PixelTransformationType type) const {
    if (!adjust_window_)
        return nullptr;
    switch (type) {
    case PixelTransformationType::EXPOSURE:
        return &adjust_window_->exposure_slider;
    case PixelTransformationType::SATURATION:
        return &adjust_window_->saturation_slider;
    case PixelTransformationType::TINT:
        return &adjust_window_->tint_slider;
    case PixelTransformationType::TEMPERATURE:
        return &adjust_window_->temperature_slider;
    case PixelTransformationType::SHADOWS:
        return &adjust_window_->shadows_slider;
    case PixelTransformationType::TONE_EXPANSION:
        break;
    }
    return nullptr;
}

Glib::RefPtr<Gdk::Pixbuf> AdjustTool::get_display_pixbuf(const Scaling &scaling, const std::shared_ptr<Photo> &photo,
                                                         Dimensions &max_dim) {
    if (!photo->has_color_adjustments()) {
        max_dim = Dimensions();
        return {};
    }
    max_dim = photo->get_dimensions();
    return photo->get_pixbuf_with_options(scaling, PhotoException::ADJUST, BackingFetchMode::BASELINE);
}

void AdjustTool::activate(const std::shared_ptr<PhotoCanvas> &new_canvas) {
    CHECK_OR_RETURN(new_canvas != nullptr);
    adjust_window_ = std::make_unique<AdjustToolWindow>(*new_canvas->get_container());
    const std::shared_ptr<Photo> &photo = new_canvas->get_photo();
    adjustments_ = photo->get_color_adjustments();
    taken_adjustments_ = adjustments_->copy();
    preview_transformer_ = adjustments_->generate_transformer();
    graph_transformer_ = PixelTransformer::create();

    if (auto expansion = std::dynamic_pointer_cast<ExpansionTransformation>(
            adjustments_->get_transformation(PixelTransformationType::TONE_EXPANSION))) {
        adjust_window_->histogram_manipulator.set_left_nub_position(expansion->get_black_point());
        adjust_window_->histogram_manipulator.set_right_nub_position(expansion->get_white_point());
    }
    for (PixelTransformationType type :
         {PixelTransformationType::SHADOWS, PixelTransformationType::TEMPERATURE, PixelTransformationType::TINT,
          PixelTransformationType::SATURATION, PixelTransformationType::EXPOSURE}) {
        std::shared_ptr<PixelTransformation> transformation = adjustments_->get_transformation(type);
        if (!transformation)
            continue;
        graph_transformer_->attach_transformation(transformation);
        slider_for(type)->set_value(slider_parameter(*transformation));
    }

    connections_ = {
        new_canvas->signal_resized_scaled_pixbuf().connect(sigc::mem_fun(*this, &AdjustTool::on_canvas_resize)),
    };
    // The canvas is needed by the handlers' commands.
    canvas = new_canvas;
    bind_window_handlers();
    canvas.reset();

    const Glib::RefPtr<Gdk::Pixbuf> &scaled = new_canvas->get_scaled_pixbuf();
    preview_pixbuf_ = scaled->copy();
    init_fp_pixel_cache(scaled);
    graph_frozen_ = preview_pixbuf_->get_width() == 1 && preview_pixbuf_->get_height() == 1;
    const int width = preview_pixbuf_->get_width(), height = preview_pixbuf_->get_height();
    if (width * height > 8192 && width > 1 && height > 1)
        graph_pixbuf_ = preview_pixbuf_->scale_simple(width / 2, height / 2, Gdk::INTERP_HYPER);
    else
        graph_pixbuf_ = preview_pixbuf_->copy();
    graph_source_pixbuf_ = graph_pixbuf_->copy();

    if (std::shared_ptr<DataCollection> membership = photo->get_membership())
        connections_.push_back(
            membership->signal_items_altered().connect(sigc::mem_fun(*this, &AdjustTool::on_photos_altered)));
    EditingTool::activate(new_canvas);
}

void AdjustTool::bind_window_handlers() {
    if (!adjust_window_)
        return;
    unbind_window_handlers();
    AdjustToolWindow &window = *adjust_window_;
    auto on_slider = [this](Gtk::HScale &slider, PixelTransformationType type, const char *name) {
        return slider.signal_value_changed().connect([this, &slider, type, name] {
            const float value = static_cast<float>(slider.get_value());
            std::shared_ptr<PixelTransformation> transformation;
            switch (type) {
            case PixelTransformationType::EXPOSURE:
                transformation = ExposureTransformation::create(value);
                break;
            case PixelTransformationType::SATURATION:
                transformation = SaturationTransformation::create(value);
                break;
            case PixelTransformationType::TINT:
                transformation = TintTransformation::create(value);
                break;
            case PixelTransformationType::TEMPERATURE:
                transformation = TemperatureTransformation::create(value);
                break;
            default:
                transformation = ShadowDetailTransformation::create(value);
                break;
            }
            slider_updated(transformation, _(name));
        });
    };
    window_connections_ = {
        window.ok_button.signal_clicked().connect(sigc::mem_fun(*this, &AdjustTool::on_ok)),
        window.reset_button.signal_clicked().connect(sigc::mem_fun(*this, &AdjustTool::on_reset)),
        window.cancel_button.signal_clicked().connect(sigc::mem_fun(*this, &AdjustTool::notify_cancel)),
        on_slider(window.exposure_slider, PixelTransformationType::EXPOSURE, N_("Exposure")),
        on_slider(window.saturation_slider, PixelTransformationType::SATURATION, N_("Saturation")),
        on_slider(window.tint_slider, PixelTransformationType::TINT, N_("Tint")),
        on_slider(window.temperature_slider, PixelTransformationType::TEMPERATURE, N_("Temperature")),
        on_slider(window.shadows_slider, PixelTransformationType::SHADOWS, N_("Shadows")),
        window.histogram_manipulator.signal_nub_position_changed().connect([this] {
            slider_updated(ExpansionTransformation::create_from_extrema(
                               adjust_window_->histogram_manipulator.get_left_nub_position(),
                               adjust_window_->histogram_manipulator.get_right_nub_position()),
                           _("Contrast Expansion"));
        }),
    };
    for (Gtk::HScale *slider : {&window.exposure_slider, &window.saturation_slider, &window.tint_slider,
                                &window.temperature_slider, &window.shadows_slider})
        window_connections_.push_back(slider->signal_button_press_event().connect(
            [this, slider](GdkEventButton *event) { return on_hscale_reset(*slider, event); }, false));
}

void AdjustTool::unbind_window_handlers() {
    for (auto &connection : window_connections_)
        connection.disconnect();
    window_connections_.clear();
}

void AdjustTool::deactivate() {
    for (auto &connection : connections_)
        connection.disconnect();
    connections_.clear();
    if (adjust_window_) {
        unbind_window_handlers();
        adjust_window_->hide();
    }
    preview_pixbuf_.reset();
    float_pixels_.clear();
    float_pixels_.shrink_to_fit();
    EditingTool::deactivate();
    adjust_window_.reset();
}

EditingToolWindow *AdjustTool::get_tool_window() {
    return adjust_window_.get();
}

void AdjustTool::init_fp_pixel_cache(const Glib::RefPtr<Gdk::Pixbuf> &source) {
    const int width = source->get_width(), height = source->get_height();
    const int channels = source->get_n_channels(), stride = source->get_rowstride();
    const guint8 *pixels = source->get_pixels();
    std::vector<float> cache(static_cast<size_t>(width) * height * 3);
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        const guint8 *row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guint8 *p = row + x * channels;
            for (int c = 0; c < 3; ++c)
                cache[at++] = p[c] * 0.003921569f;
        }
    }
    float_pixels_ = std::move(cache);
}

void AdjustTool::paint(const Cairo::RefPtr<Cairo::Context> &) {
    if (!canvas)
        return;
    if (!hold_preview_) {
        preview_transformer_->transform_from_fp(float_pixels_, preview_pixbuf_);
        graph_transformer_->transform_to_other_pixbuf(graph_source_pixbuf_, graph_pixbuf_);
        if (!graph_frozen_ && adjust_window_)
            adjust_window_->histogram_manipulator.update_histogram(graph_pixbuf_);
    }
    canvas->paint_pixbuf(preview_pixbuf_);
}

void AdjustTool::slider_updated(const std::shared_ptr<PixelTransformation> &new_transformation,
                                const std::string &name) {
    if (!canvas)
        return;
    std::shared_ptr<PixelTransformation> old_transformation =
        adjustments_->get_transformation(new_transformation->get_transformation_type());
    if (!old_transformation)
        old_transformation = new_transformation;
    std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
    if (!manager) {
        LOG_WARNING("No command manager for the adjustment");
        return;
    }
    manager->execute(SliderAdjustmentCommand::create(*this, old_transformation, new_transformation, name));
}

bool AdjustTool::on_hscale_reset(Gtk::HScale &slider, GdkEventButton *event) {
    if (event == nullptr || event->type != GDK_BUTTON_PRESS || event->button != 1 ||
        !has_only_key_modifier(static_cast<Gdk::ModifierType>(event->state), Gdk::CONTROL_MASK))
        return false;
    slider.set_value(0);
    return true;
}

void AdjustTool::on_reset() {
    if (!canvas)
        return;
    if (std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager())
        manager->execute(AdjustResetCommand::create(*this, adjustments_));
}

bool AdjustTool::enhance() {
    if (!canvas)
        return true;
    if (std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager())
        manager->execute(AdjustEnhanceCommand::create(*this, canvas->get_photo()));
    return true;
}

void AdjustTool::update_transformation(const std::shared_ptr<PixelTransformation> &new_transformation) {
    const PixelTransformationType type = new_transformation->get_transformation_type();
    std::shared_ptr<PixelTransformation> old_transformation = adjustments_->get_transformation(type);
    if (old_transformation) {
        preview_transformer_->replace_transformation(old_transformation, new_transformation);
        if (type != PixelTransformationType::TONE_EXPANSION)
            graph_transformer_->replace_transformation(old_transformation, new_transformation);
    } else {
        preview_transformer_->attach_transformation(new_transformation);
        if (type != PixelTransformationType::TONE_EXPANSION)
            graph_transformer_->attach_transformation(new_transformation);
    }
    adjustments_->set(new_transformation);
}

void AdjustTool::set_adjustments(const std::shared_ptr<PixelTransformationBundle> &new_adjustments) {
    unbind_window_handlers();
    for (const std::shared_ptr<PixelTransformation> &transformation : new_adjustments->get_transformations())
        update_transformation(transformation);
    for (const std::shared_ptr<PixelTransformation> &transformation : new_adjustments->get_transformations())
        update_slider(transformation);
    bind_window_handlers();
    if (canvas)
        canvas->repaint();
}

void AdjustTool::update_slider(const std::shared_ptr<PixelTransformation> &transformation) {
    if (!adjust_window_)
        return;
    const PixelTransformationType type = transformation->get_transformation_type();
    if (type == PixelTransformationType::TONE_EXPANSION) {
        if (graph_frozen_)
            return;
        auto *expansion = dynamic_cast<const ExpansionTransformation *>(transformation.get());
        if (expansion == nullptr)
            return;
        RGBHistogramManipulator &histogram = adjust_window_->histogram_manipulator;
        // Each nub is held 14 from the other's current place: the right one goes
        // first when the new black point would otherwise be held below its value.
        if (expansion->get_black_point() >
            histogram.get_right_nub_position() - RGBHistogramManipulator::NUB_SEPARATION) {
            histogram.set_right_nub_position(expansion->get_white_point());
            histogram.set_left_nub_position(expansion->get_black_point());
        } else {
            histogram.set_left_nub_position(expansion->get_black_point());
            histogram.set_right_nub_position(expansion->get_white_point());
        }
        return;
    }
    Gtk::HScale *slider = slider_for(type);
    if (slider == nullptr)
        LOG_ERROR("Unknown adjustment: %d", static_cast<int>(type));
    slider->set_value(slider_parameter(*transformation));
}

void AdjustTool::on_ok() {
    if (!canvas)
        return;
    hold_preview_ = true;
    if (adjust_window_)
        adjust_window_->hide();
    std::shared_ptr<Command> command = AdjustColorsCommand::create(canvas->get_photo(), adjustments_, _("Adjust"),
                                                                   _("Adjust the photo's color and tone"));
    signal_applied().emit(command, preview_pixbuf_, canvas->get_photo()->get_dimensions(), false);
}

void AdjustTool::on_photos_altered(const AlterationMap &map) {
    if (!canvas || map.find(canvas->get_photo()) == map.end())
        return;
    // Only a change of the stored adjustments replaces what the user set: text,
    // ratings or metadata written while the tool is open leave them alone.
    std::shared_ptr<PixelTransformationBundle> stored = canvas->get_photo()->get_color_adjustments();
    if (taken_adjustments_ && same_adjustments(*stored, *taken_adjustments_))
        return;
    taken_adjustments_ = stored->copy();
    set_adjustments(stored);
}

void AdjustTool::on_canvas_resize(const Dimensions &, const Glib::RefPtr<Gdk::Pixbuf> &scaled, const Gdk::Rectangle &) {
    preview_pixbuf_ = scaled->copy();
    init_fp_pixel_cache(scaled);
}
