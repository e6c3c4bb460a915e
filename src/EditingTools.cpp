#include "EditingTools.h"

#include <gdkmm/general.h>
#include <gtkmm/style.h>

#include <algorithm>
#include <string_view>

#include "Debug.h"
#include "Photo.h"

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
