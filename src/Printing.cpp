/*
 * Prints photos through GTK's print operation, or exports them to a PDF, with a settings tab added
 * to the print dialog. PrintManager::spool() builds a PrintJob, connects the handlers and blocks
 * in run(), from which GTK calls them: create the tab, apply it, begin, then draw each page. A job
 * starts from a copy of the global settings; applying the tab changes that copy and the stored
 * settings together, before the pages are counted. Drawing works in inches scaled to pixels at the
 * chosen resolution. A drawing error cancels the job and is left in draw_error_, which spool()
 * reports after run() returns.
 */
#include "Printing.h"

#include <gdk/gdk.h>
#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>
#include <gtkmm/alignment.h>
#include <gtkmm/label.h>
#include <gtkmm/table.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Dimensions.h"
#include "Photo.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "Printing";

namespace {

constexpr double CENTIMETERS_PER_INCH = 2.54;
constexpr double INCHES_PER_CENTIMETER = 0.39370078740157477;
// The gap between the cells of a grid, in inches.
constexpr double GRID_GAP = 0.24;
// The largest absolute difference between two width-to-height ratios at which a photo still counts
// as having the shape of its box and is not cropped.
constexpr double ASPECT_RATIO_EPSILON = 0.005;
// The range set_content_ppi() forces a resolution into, whether it was typed or came from the job.
constexpr int MIN_PPI = 72;
constexpr int MAX_PPI = 1200;
constexpr int LAYOUT_COUNT = 7;
// Must equal the number of rows in SIZES. Too many rows do not compile, but too few leave zeroed
// rows at the end, with a null name and zero sides. The same holds for LAYOUT_COUNT and LAYOUTS.
constexpr int STANDARD_SIZE_COUNT = 15;

// One grid of photos on a page: x counts the columns and y the rows. The label is translated when
// it is read, in to_string(); the nick is returned as it stands.
struct LayoutRow {
    const char *nick;
    int per_page;
    int x;
    int y;
    const char *label;
};

// The index of a row is the value of its PrintLayout, the stored selection and the row of the
// tab's combo, so reordering rows changes what a saved setting means. x times y must equal
// per_page, as in 2 x 3 = 6: on_draw_page() steps from page to page by per_page but fills x times
// y cells.
const LayoutRow LAYOUTS[LAYOUT_COUNT] = {
    {"entire-page", 1, 1, 1, N_("Fill the entire page")},
    {"two-per-page", 2, 1, 2, N_("2 images per page")},
    {"four-per-page", 4, 2, 2, N_("4 images per page")},
    {"six-per-page", 6, 2, 3, N_("6 images per page")},
    {"eight-per-page", 8, 2, 4, N_("8 images per page")},
    {"sixteen-per-page", 16, 4, 4, N_("16 images per page")},
    {"thirty-two-per-page", 32, 4, 8, N_("32 images per page")},
};

// An index outside the table falls back to the first row, one photo per page, so per_page and the
// grid's sides are at least 1 and can be divided by.
const LayoutRow &layout_row(PrintLayout layout) {
    int index = static_cast<int>(layout);
    if (index < 0 || index >= LAYOUT_COUNT)
        index = 0;
    return LAYOUTS[index];
}

// A paper size with both sides in one unit. The name is marked for translation here and translated
// in get_standard_print_sizes().
struct SizeRow {
    const char *name;
    double width;
    double height;
    MeasurementUnit unit;
};

// Width is the longer side although the names put the shorter one first: "4 x 6 in." is 6 wide and
// 4 high. on_draw_page() turns the box for a portrait photo. The row index is also the stored
// selection and the combo row, so the "-" row has to keep its place and
// STANDARD_SIZE_SEPARATOR_ROW has to point at it.
const SizeRow SIZES[STANDARD_SIZE_COUNT] = {
    {N_("Wallet (2 x 3 in.)"), 3, 2, MeasurementUnit::INCHES},
    {N_("Notecard (3 x 5 in.)"), 5, 3, MeasurementUnit::INCHES},
    {N_("4 x 6 in."), 6, 4, MeasurementUnit::INCHES},
    {N_("5 x 7 in."), 7, 5, MeasurementUnit::INCHES},
    {N_("8 x 10 in."), 10, 8, MeasurementUnit::INCHES},
    {N_("11 x 14 in."), 14, 11, MeasurementUnit::INCHES},
    {N_("16 x 20 in."), 20, 16, MeasurementUnit::INCHES},
    {"-", 0, 0, MeasurementUnit::INCHES},
    {N_("Metric Wallet (9 x 13 cm)"), 13, 9, MeasurementUnit::CENTIMETERS},
    {N_("Postcard (10 x 15 cm)"), 15, 10, MeasurementUnit::CENTIMETERS},
    {N_("13 x 18 cm"), 18, 13, MeasurementUnit::CENTIMETERS},
    {N_("18 x 24 cm"), 24, 18, MeasurementUnit::CENTIMETERS},
    {N_("20 x 30 cm"), 30, 20, MeasurementUnit::CENTIMETERS},
    {N_("24 x 40 cm"), 40, 24, MeasurementUnit::CENTIMETERS},
    {N_("30 x 40 cm"), 40, 30, MeasurementUnit::CENTIMETERS},
};

// A row the tables can be indexed by: a stored selection is checked when it is
// read, this guards the records built in code.
const SizeRow &size_row(int selection) {
    // The separator row is refused as well, since its sides are 0 and would give a box without
    // area.
    if (selection < 0 || selection >= STANDARD_SIZE_COUNT || selection == STANDARD_SIZE_SEPARATOR_ROW)
        selection = 0;
    return SIZES[selection];
}

double to_inches(const Measurement &m) {
    return m.convert_to(MeasurementUnit::INCHES).value;
}

// The first character of the locale's decimal point.
char locale_decimal_point() {
    const struct lconv *conv = std::localeconv();
    // Falls back to a full stop when the locale names no decimal point.
    return (conv && conv->decimal_point && conv->decimal_point[0]) ? conv->decimal_point[0] : '.';
}

// The function object is created on first use and never destroyed, so it stays valid while other
// statics are torn down at exit.
std::function<void(int)> &page_drawn_hook() {
    static auto *hook = new std::function<void(int)>();
    return *hook;
}

} // namespace

// ---- lengths ----

namespace measurement_unit {
// Gives no value for a number that was cast to the enum without being one of its members.
std::optional<std::string> get_nick(MeasurementUnit unit) {
    switch (unit) {
    case MeasurementUnit::INCHES:
        return "inches";
    case MeasurementUnit::CENTIMETERS:
        return "centimeters";
    }
    return std::nullopt;
}
} // namespace measurement_unit

Measurement Measurement::convert_to(MeasurementUnit to) const {
    // Returning the value untouched keeps it exact, as the two factors are rounded and a trip
    // through the other unit could alter the last digits.
    if (unit == to)
        return *this;
    if (to == MeasurementUnit::CENTIMETERS)
        return Measurement{value * CENTIMETERS_PER_INCH, to};
    // With two units, a target other than centimetres is inches and the source must then be
    // centimetres: 10 cm becomes about 3.94 in.
    return Measurement{value * INCHES_PER_CENTIMETER, to};
}

bool Measurement::is_less_than(const Measurement &other) const {
    // The other length is brought to this one's unit first, so 2 cm is less than 1 in. although
    // its number is larger.
    return value < other.convert_to(unit).value;
}

bool Measurement::is_greater_than(const Measurement &other) const {
    return value > other.convert_to(unit).value;
}

// ---- layouts and sizes ----

namespace content_layout {
std::optional<std::string> get_nick(ContentLayout layout) {
    switch (layout) {
    case ContentLayout::STANDARD_SIZE:
        return "standard-size";
    case ContentLayout::CUSTOM_SIZE:
        return "custom-size";
    case ContentLayout::IMAGE_PER_PAGE:
        return "image-per-page";
    }
    return std::nullopt;
}
} // namespace content_layout

namespace print_layout {
std::vector<PrintLayout> get_all() {
    std::vector<PrintLayout> all;
    for (int i = 0; i < LAYOUT_COUNT; i++)
        all.push_back(static_cast<PrintLayout>(i));
    return all;
}
int get_per_page(PrintLayout layout) {
    return layout_row(layout).per_page;
}
int get_x(PrintLayout layout) {
    return layout_row(layout).x;
}
int get_y(PrintLayout layout) {
    return layout_row(layout).y;
}
std::string to_string(PrintLayout layout) {
    return _(layout_row(layout).label);
}
std::optional<std::string> get_nick(PrintLayout layout) {
    int index = static_cast<int>(layout);
    if (index < 0 || index >= LAYOUT_COUNT)
        return std::nullopt;
    return LAYOUTS[index].nick;
}
} // namespace print_layout

// Returns the sizes in table order with the separator included, so that a position in the result
// is also a valid index into SIZES. Leaving the separator out would shift the metric sizes by one.
std::vector<StandardPrintSize> get_standard_print_sizes() {
    std::vector<StandardPrintSize> sizes;
    for (int i = 0; i < STANDARD_SIZE_COUNT; i++) {
        const SizeRow &row = SIZES[i];
        // The separator's name is no text of its own.
        std::string name = i == STANDARD_SIZE_SEPARATOR_ROW ? row.name : _(row.name);
        sizes.push_back(
            StandardPrintSize::init(name, Measurement{row.width, row.unit}, Measurement{row.height, row.unit}));
    }
    return sizes;
}

// ---- settings ----

PrintSettings PrintSettings::init() {
    // Stored values are checked one by one, and a bad one is replaced without touching the others.
    // A content layout outside the enum leaves the default that PrintSettings itself starts with.
    Config *config = Config::get_instance();
    PrintSettings settings;

    const int layout = config->get_printing_content_layout();
    if (layout >= 0 && layout <= static_cast<int>(ContentLayout::IMAGE_PER_PAGE))
        settings.content_layout = static_cast<ContentLayout>(layout);

    // One stored unit serves both sides. A number other than the one for centimetres is read as
    // inches.
    const int units = config->get_printing_content_units();
    const MeasurementUnit unit = units == static_cast<int>(MeasurementUnit::CENTIMETERS) ? MeasurementUnit::CENTIMETERS
                                                                                         : MeasurementUnit::INCHES;

    // A side that is not a finite length above 0 would reach a box and a viewport.
    const double width = config->get_printing_content_width();
    const double height = config->get_printing_content_height();
    settings.content_width = Measurement{std::isfinite(width) && width > 0 ? width : 7.0, unit};
    settings.content_height = Measurement{std::isfinite(height) && height > 0 ? height : 5.0, unit};

    // The resolution must be above 0 because on_draw_page() divides by it. The narrower range of
    // 72 to 1200 is applied by the settings tab.
    const int ppi = config->get_printing_content_ppi();
    settings.content_ppi = ppi > 0 ? ppi : 600;

    const int per_page = config->get_image_per_page_selection();
    settings.image_per_page_selection = per_page >= 0 && per_page < LAYOUT_COUNT ? per_page : 0;

    // The separator is a valid row number but no size, so it is replaced by the first size like a
    // number outside the table.
    const int size = config->get_printing_size_selection();
    settings.size_selection = size >= 0 && size < STANDARD_SIZE_COUNT && size != STANDARD_SIZE_SEPARATOR_ROW ? size : 0;

    settings.match_aspect_ratio = config->get_printing_match_aspect_ratio();
    settings.print_titles = config->get_printing_print_titles();
    settings.print_titles_font = config->get_printing_print_titles_font();
    return settings;
}

// Only the width's unit is written, and init() gives it to both sides. Width and height must
// therefore share a unit when this is called; CustomPrintTab converts one side whenever the other
// changes its unit.
void PrintSettings::save() const {
    Config *config = Config::get_instance();
    config->set_printing_content_layout(static_cast<int>(content_layout));
    config->set_printing_content_units(static_cast<int>(content_width.unit));
    config->set_printing_content_width(content_width.value);
    config->set_printing_content_height(content_height.value);
    config->set_printing_content_ppi(content_ppi);
    config->set_image_per_page_selection(image_per_page_selection);
    config->set_printing_size_selection(size_selection);
    config->set_printing_match_aspect_ratio(match_aspect_ratio);
    config->set_printing_print_titles(print_titles);
    config->set_printing_print_titles_font(print_titles_font.value_or(""));
}

// Only the custom layout uses the stored lengths. The other two read the selected standard size,
// and on_draw_page() does not ask for a size when it prints a grid.
Measurement PrintSettings::get_content_width() const {
    if (content_layout == ContentLayout::CUSTOM_SIZE)
        return content_width;
    const SizeRow &row = size_row(size_selection);
    return Measurement{row.width, row.unit};
}

Measurement PrintSettings::get_content_height() const {
    if (content_layout == ContentLayout::CUSTOM_SIZE)
        return content_height;
    const SizeRow &row = size_row(size_selection);
    return Measurement{row.height, row.unit};
}

// ---- the job ----

Glib::RefPtr<PrintJob> PrintJob::create(const PhotoList &photos) {
    // The RefPtr takes over the reference the new object is born with and adds none.
    return Glib::RefPtr<PrintJob>(new PrintJob(photos));
}

// The job copies the global settings, so changes made for one print reach the next only through
// on_custom_widget_apply(). Embedding the page setup puts paper size and orientation into the
// print dialog, where spool() picks the choice up afterwards.
PrintJob::PrintJob(const PhotoList &photos)
    : local_settings_(PrintManager::get_instance()->get_global_settings()), photos_(photos) {
    set_embed_page_setup(true);
}

// The ratio is that of the long side to the short one, hence at least 1: a 2:3 portrait photo
// gives 1.5, just as a 3:2 landscape one does. This fits the rule that a box's width is its long
// side; turning it for portrait photos is left to on_draw_page().
double PrintJob::get_source_aspect_ratio() const {
    double ratio = get_source_photo()->get_dimensions().get_aspect_ratio();
    return ratio < 1.0 ? 1.0 / ratio : ratio;
}

// ---- the manager ----

std::shared_ptr<PrintManager> PrintManager::get_instance() {
    // The manager is held by a pointer that is never freed, so it outlives other statics at exit.
    static auto *instance = new std::shared_ptr<PrintManager>(new PrintManager());
    return *instance;
}

PrintManager::PrintManager() : global_settings_(PrintSettings::init()), page_setup_(Gtk::PageSetup::create()) {}

// Also writes the settings to the configuration, so they survive a restart.
void PrintManager::set_global_settings(const PrintSettings &settings) {
    global_settings_ = settings;
    global_settings_.save();
}

// The difference is absolute: 1.5 and 1.503 count as equal, 1.5 and 1.51 do not.
bool PrintManager::are_approximately_equal(double a, double b) {
    return std::fabs(a - b) <= ASPECT_RATIO_EPSILON;
}

// The hook gets the zero-based page number after a page was drawn to its end. A cancelled or
// failed page does not reach it. There is one hook at a time, and an empty function removes it.
void PrintManager::set_page_drawn_hook(std::function<void(int)> hook) {
    page_drawn_hook() = std::move(hook);
}

// The result is dropped, since spool() has already shown an error by the time it returns.
void PrintManager::spool_photo(const std::vector<std::shared_ptr<DataSource>> &sources) {
    spool(sources, Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG, "");
}

// Exporting opens no print dialog, so the settings tab is not built and the job prints with the
// global settings as they stand.
Gtk::PrintOperationResult PrintManager::spool_photo_to_file(const std::vector<std::shared_ptr<DataSource>> &sources,
                                                            const std::string &pdf_path) {
    return spool(sources, Gtk::PRINT_OPERATION_ACTION_EXPORT, pdf_path);
}

// Runs one print from start to end. The progress dialog, the cancellable and the drawing error are
// members because the handlers called from within run() need them; they belong to the print under
// way, so two prints must not overlap.
Gtk::PrintOperationResult PrintManager::spool(const std::vector<std::shared_ptr<DataSource>> &sources,
                                              Gtk::PrintOperationAction action, const std::string &export_path) {
    PrintJob::PhotoList photos;
    for (const auto &source : sources) {
        // Sources that are not photos are left out silently. If none is left, the print counts as
        // cancelled and no message is shown.
        if (auto photo = std::dynamic_pointer_cast<Photo>(source))
            photos.push_back(photo);
    }
    // The job needs a first photo for its name and its aspect ratio.
    if (photos.empty())
        return Gtk::PRINT_OPERATION_RESULT_CANCEL;

    Glib::RefPtr<PrintJob> job = PrintJob::create(photos);
    job->set_custom_tab_label(_("Image Settings"));
    // Makes GTK hand on_draw_page() a cairo context measured in inches, on which the scaling there
    // relies.
    job->set_unit(Gtk::UNIT_INCH);
    // A placeholder: the page count depends on the layout chosen in the dialog and is set in
    // on_begin_print().
    job->set_n_pages(1);
    job->set_job_name(job->get_source_photo()->get_name());
    job->set_default_page_setup(page_setup_);
    if (action == Gtk::PRINT_OPERATION_ACTION_EXPORT)
        job->set_export_filename(export_path);

    // The handlers hold the job weakly: the job owns its signal connections.
    PrintJob *raw = job.operator->();
    auto self = [raw] {
        // The RefPtr made below takes over a reference without adding one. Without this call its
        // destruction would drop the reference that belongs to the job variable, and the job could
        // be freed while it is printing.
        raw->reference();
        return Glib::RefPtr<PrintJob>(raw);
    };
    job->signal_begin_print().connect(
        [this, self](const Glib::RefPtr<Gtk::PrintContext> &) { ORV_GUARDED_VOID(on_begin_print(self());); });
    job->signal_draw_page().connect([this, self](const Glib::RefPtr<Gtk::PrintContext> &context, int page_num) {
        ORV_GUARDED_VOID(on_draw_page(self(), context, page_num););
    });
    job->signal_create_custom_widget().connect([this, self]() -> Gtk::Widget * {
        return ORV_GUARDED(static_cast<Gtk::Widget *>(nullptr), return on_create_custom_widget(self()););
    });
    job->signal_status_changed().connect([this, self] { ORV_GUARDED_VOID(on_status_changed(self());); });

    AppWindow *window = AppWindow::get_instance();
    if (window)
        window->set_busy_cursor();

    cancellable_ = Gio::Cancellable::create();
    progress_dialog_ = ProgressDialog::create(window, _("Printing..."), cancellable_);
    // Cleared so that an error of an earlier print is not reported for this one.
    draw_error_.reset();

    Gtk::PrintOperationResult result = Gtk::PRINT_OPERATION_RESULT_ERROR;
    std::optional<std::string> error;
    try {
        // Asynchronous printing is not switched on, so the pages are drawn by the handlers before
        // this returns.
        result = window ? job->run(action, *window) : job->run(action);
    } catch (const Glib::Error &err) {
        job->cancel();
        error = err.what();
    }
    // Paper and orientation are remembered for the next job only when the user went ahead; a
    // cancelled dialog leaves the earlier choice.
    if (!error && result == Gtk::PRINT_OPERATION_RESULT_APPLY)
        page_setup_ = job->get_default_page_setup();
    // A photo that could not be drawn ended the print the same way.
    if (!error && draw_error_)
        error = draw_error_;

    // Closed before the error message comes up. The handlers test these pointers for null, so a
    // status signal that arrives after the reset is ignored.
    progress_dialog_->close();
    progress_dialog_.reset();
    cancellable_.reset();
    if (window)
        window->set_normal_cursor();

    if (error) {
        gchar *message = g_strdup_printf(_("Unable to print photo:\n\n%s"), error->c_str());
        AppWindow::error_message(message);
        g_free(message);
        return Gtk::PRINT_OPERATION_RESULT_ERROR;
    }
    return result;
}

// GTK emits the tab's apply signal just before this one, so the job's settings are final here and
// the number of pages can be worked out.
void PrintManager::on_begin_print(const Glib::RefPtr<PrintJob> &job) {
    LOG_DEBUG("on_begin_print");
    if (cancellable_ && cancellable_->is_cancelled()) {
        job->cancel();
        return;
    }
    const PrintSettings settings = job->get_local_settings();
    const int photo_count = static_cast<int>(job->get_photos().size());
    int pages = photo_count;
    if (settings.content_layout == ContentLayout::IMAGE_PER_PAGE) {
        const int per_page = print_layout::get_per_page(static_cast<PrintLayout>(settings.image_per_page_selection));
        // Rounds up so that a last, partly filled page is printed: 5 photos at 4 per page make 2
        // pages. The cast matters, as an integer division would already have dropped the
        // remainder.
        pages = static_cast<int>(std::ceil(static_cast<double>(photo_count) / per_page));
    }
    job->set_n_pages(pages);
    spin_event_loop();
}

void PrintManager::on_status_changed(const Glib::RefPtr<PrintJob> &job) {
    const Glib::ustring status = job->get_status_string();
    LOG_DEBUG("on_status_changed: %s", status.c_str());
    if (progress_dialog_) {
        progress_dialog_->set_status(status);
        spin_event_loop();
    }
}

// GTK gets a bare pointer, so the member keeps the tab alive while the dialog shows it and lets
// on_custom_widget_apply() read it later. The next job's tab replaces it.
Gtk::Widget *PrintManager::on_create_custom_widget(const Glib::RefPtr<PrintJob> &job) {
    custom_tab_ = CustomPrintTab::create(job);
    job->signal_custom_widget_apply().connect([this](Gtk::Widget *) { ORV_GUARDED_VOID(on_custom_widget_apply();); });
    return custom_tab_.get();
}

// GTK emits this when the user confirms the dialog, so cancelling it changes nothing. The job
// needs the values for this print, the global settings keep them for the next.
void PrintManager::on_custom_widget_apply() {
    CHECK_OR_RETURN(custom_tab_ != nullptr);
    custom_tab_->get_source_job()->set_local_settings(custom_tab_->get_local_settings());
    set_global_settings(custom_tab_->get_local_settings());
}

void PrintManager::report_progress(uint64_t current, uint64_t total) {
    if (progress_dialog_)
        progress_dialog_->monitor(current, total);
}

// Draws one page, numbered from 0. Cancelling is tested here at the start of a page, so a page
// already begun is drawn to its end.
void PrintManager::on_draw_page(const Glib::RefPtr<PrintJob> &job, const Glib::RefPtr<Gtk::PrintContext> &context,
                                int page_num) {
    LOG_DEBUG("on_draw_page");
    if (cancellable_ && cancellable_->is_cancelled()) {
        job->cancel();
        return;
    }
    spin_event_loop();

    const Glib::RefPtr<Gtk::PageSetup> setup = context->get_page_setup();
    const double page_width = setup->get_page_width(Gtk::UNIT_INCH);
    const double page_height = setup->get_page_height(Gtk::UNIT_INCH);
    const PrintSettings settings = job->get_local_settings();
    const PrintJob::PhotoList &photos = job->get_photos();
    const int count = static_cast<int>(photos.size());
    const double ppi = settings.content_ppi;

    cairo_t *cr = gtk_print_context_get_cairo_context(context->gobj());
    // The context comes in inches; from here on one unit is one pixel at the chosen resolution. At
    // 600 ppi a 6 in. box spans 3600 units. The helpers called below multiply their inch arguments
    // by the same resolution, so the two must go together.
    cairo_scale(cr, 1.0 / ppi, 1.0 / ppi);

    if (settings.content_layout == ContentLayout::IMAGE_PER_PAGE) {
        const auto layout = static_cast<PrintLayout>(settings.image_per_page_selection);
        const int columns = print_layout::get_x(layout);
        const int rows = print_layout::get_y(layout);
        const int per_page = print_layout::get_per_page(layout);
        // The gaps lie between cells and not at the page's edges, so there is one fewer than there
        // are columns. On a page 8 in. wide with 2 columns a cell is (8 - 0.24) / 2 = 3.88 in.
        // wide, and the second starts at 3.88 + 0.24 = 4.12 in.
        const double cell_width = (page_width - (columns - 1) * GRID_GAP) / columns;
        const double cell_height = (page_height - (rows - 1) * GRID_GAP) / rows;
        for (int i = 0; i < rows; i++) {
            for (int j = 0; j < columns; j++) {
                // Photos fill the grid row by row. With 2 x 2 cells, page 1, row 1, column 0 shows
                // photo 1 * 4 + 2 * 1 + 0 = 6. On the last page the index can pass the end of the
                // list, and those cells stay empty.
                const int k = page_num * per_page + columns * i + j;
                if (k < count) {
                    const double x = cell_width * j + j * GRID_GAP;
                    const double y = cell_height * i + i * GRID_GAP;
                    if (!fit_image_to_canvas(photos[k], false, job, context, x, y, cell_width, cell_height))
                        return;
                    // The title is centred on the cell's lower edge, not on that of the photo, and
                    // is drawn after the photo because it may cover part of it.
                    if (settings.print_titles)
                        add_title_to_canvas(photos[k]->get_name(), job, context, x + cell_width / 2, y + cell_height);
                }
                report_progress(k, count);
            }
        }
    } else {
        // Any other stored layout reads as the standard size (PrintSettings::init).
        double w = to_inches(settings.get_content_width());
        double h = to_inches(settings.get_content_height());
        if (page_num < count) {
            const std::shared_ptr<Photo> &photo = photos[page_num];
            const double r = photo->get_dimensions().get_aspect_ratio();
            // Turn the box only when it and the photo differ in orientation.
            if ((w >= h) != (r >= 1.0))
                std::swap(w, h);
            // The box is centred on the printable area. One larger than the page gets a negative
            // offset and runs over both edges equally: 14 in. on an 8 in. page starts at -3.
            const double x = (page_width - w) / 2;
            const double y = (page_height - h) / 2;
            if (!fit_image_to_canvas(photo, true, job, context, x, y, w, h))
                return;
            if (settings.print_titles)
                add_title_to_canvas(photo->get_name(), job, context, page_width / 2, page_height);
        }
        report_progress(page_num, count);
    }
    if (page_drawn_hook())
        page_drawn_hook()(page_num);
}

// Draws a photo into a box given in inches. With crop_to_fit the photo fills the box and loses
// what hangs over; without it the whole photo is shown, centred, with space left on two sides. On
// failure it cancels the job, keeps the error text and returns false, and the caller must then
// stop drawing the page.
bool PrintManager::fit_image_to_canvas(const std::shared_ptr<Photo> &photo, bool crop_to_fit,
                                       const Glib::RefPtr<PrintJob> &job,
                                       const Glib::RefPtr<Gtk::PrintContext> &context, double x, double y, double width,
                                       double height) {
    cairo_t *cr = gtk_print_context_get_cairo_context(context->gobj());
    const double d = job->get_local_settings().content_ppi;
    const double r = photo->get_dimensions().get_aspect_ratio();
    const double b = width / height;
    // The box in whole pixels, rounded down: 6 x 4 in. at 300 ppi is 1800 x 1200.
    const Dimensions viewport(static_cast<int>(width * d), static_cast<int>(height * d));

    cairo_save(cr);
    try {
        Glib::RefPtr<Gdk::Pixbuf> image;
        auto render_fitted = [&] {
            Scaling scaling = Scaling::for_viewport(viewport, true);
            image = scaling.perform_on_pixbuf(photo->get_pixbuf(scaling), Gdk::INTERP_HYPER, true);
        };
        if (!crop_to_fit) {
            // A photo wider in shape than the box takes its full width, any other its full height.
            // In a 4 x 4 in. box a 3:2 photo becomes 4 x 2.67 in. and is moved down by (4 - 2.67)
            // / 2, about 0.67 in.
            const double image_width = r > b ? width : r * height;
            const double image_height = r > b ? width / r : height;
            cairo_translate(cr, ((width - image_width) / 2 + x) * d, ((height - image_height) / 2 + y) * d);
            render_fitted();
        } else {
            cairo_translate(cr, x * d, y * d);
            if (are_approximately_equal(b, r)) {
                render_fitted();
            } else {
                Scaling scaling = Scaling::to_fill_viewport(viewport);
                Glib::RefPtr<Gdk::Pixbuf> filled = photo->get_pixbuf(scaling);
                const int pw = filled->get_width();
                const int ph = filled->get_height();
                Glib::RefPtr<Gdk::Pixbuf> part;
                if (r > b) {
                    // Cuts the same amount from left and right. For a fetched image of 800 x 400
                    // and a box of shape 1.5, 400 * 1.5 = 600 columns are wanted, so 100 go on
                    // each side. Rounding down may keep a column more than needed; the final
                    // scaling absorbs it. The width is held at 1 or more because a pixbuf cannot
                    // be empty.
                    const int cut = static_cast<int>(std::floor((pw - ph * b) / 2));
                    part = Gdk::Pixbuf::create_subpixbuf(filled, cut, 0, std::max(1, pw - 2 * cut), ph);
                } else {
                    // The same for top and bottom: a 600 x 600 image in a box of shape 1.5 needs
                    // 600 / 1.5 = 400 rows and loses 100 at each end.
                    const int cut = static_cast<int>(std::floor((ph - pw / b) / 2));
                    part = Gdk::Pixbuf::create_subpixbuf(filled, 0, cut, pw, std::max(1, ph - 2 * cut));
                }
                // The part has the box's shape to within a pixel of the fetched image;
                // scaled to exactly the viewport it never spills past its box, also when
                // the photo was smaller than the box and that pixel grows with it.
                image = part->scale_simple(viewport.width, viewport.height, Gdk::INTERP_HYPER);
            }
        }
        // Painted at the origin because the translation above already moved it to the photo's
        // corner.
        gdk_cairo_set_source_pixbuf(cr, image->gobj(), 0, 0);
        cairo_paint(cr);
    } catch (const Glib::Error &err) {
        // The state is restored on the failing paths too, so that the save made above is matched
        // on the page's context.
        cairo_restore(cr);
        job->cancel();
        // A handler cannot hand an error back through run(), so the text is kept for spool().
        // Glib::Error is not a std::exception in the glibmm used with this gtkmm series, hence the
        // two handlers.
        draw_error_ = err.what();
        return false;
    } catch (const std::exception &err) {
        cairo_restore(cr);
        job->cancel();
        draw_error_ = err.what();
        return false;
    }
    cairo_restore(cr);
    return true;
}

// Draws a title on a pale box. x is its horizontal centre and y its lower edge, both in inches, on
// a context already scaled to pixels.
void PrintManager::add_title_to_canvas(const std::string &title, const Glib::RefPtr<PrintJob> &job,
                                       const Glib::RefPtr<Gtk::PrintContext> &context, double x, double y) {
    cairo_t *cr = gtk_print_context_get_cairo_context(context->gobj());
    const PrintSettings settings = job->get_local_settings();
    const double d = settings.content_ppi;

    PangoLayout *layout = pango_cairo_create_layout(cr);
    // Ties point sizes to the scaled context: at 600 ppi a 12 point font is 12 / 72 * 600 = 100
    // units high and prints at its true size. It has to be set before the text is measured below.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), d);
    PangoFontDescription *font = pango_font_description_from_string(settings.print_titles_font.value_or("").c_str());
    pango_layout_set_font_description(layout, font);
    // The layout made its own copy of the description, so this one can be freed.
    pango_font_description_free(font);
    pango_layout_set_text(layout, title.c_str(), -1);

    int tw = 0;
    int th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const double left = x * d - tw / 2;
    const double top = y * d - th + 2;

    cairo_save(cr);
    // The 10 units added at each side are pixels at the chosen resolution, so the margin gets
    // narrower on paper as the resolution rises.
    cairo_rectangle(cr, left - 10, top, tw + 20, th);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    // Keeps the path, which the half-transparent fill below uses again. Both come before the text
    // so as not to cover it.
    cairo_stroke_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// ---- the "Image Settings" tab ----

std::shared_ptr<CustomPrintTab> CustomPrintTab::create(const Glib::RefPtr<PrintJob> &source_job) {
    std::shared_ptr<CustomPrintTab> tab(new CustomPrintTab(source_job));
    tab->build();
    tab->sync_state_from_job();
    tab->show_all();
    tab->aspect_ratio_check_.signal_clicked().connect(
        [raw = tab.get()] { ORV_GUARDED_VOID(raw->on_aspect_ratio_check_clicked();); });
    return tab;
}

CustomPrintTab::CustomPrintTab(const Glib::RefPtr<PrintJob> &source_job)
    : source_job_(source_job), standard_size_radio_(radio_group_, _("Use a _standard size:"), true),
      custom_size_radio_(radio_group_, _("Use a c_ustom size:"), true),
      image_per_page_radio_(radio_group_, _("_Autosize:"), true),
      aspect_ratio_check_(_("_Match photo aspect ratio"), true), title_print_check_(_("Print image _title"), true) {}

CustomPrintTab::~CustomPrintTab() = default;

void CustomPrintTab::build() {
    // These widgets are made with new and not handed to Gtk::manage(), so their container does not
    // delete them. Each one goes into owned_, which lives as long as the tab.
    auto own = [this](Gtk::Widget *widget) {
        owned_.emplace_back(widget);
        return widget;
    };
    auto heading = [&](const std::string &text) {
        auto *label = static_cast<Gtk::Label *>(own(new Gtk::Label()));
        label->set_markup("<b>" + Glib::Markup::escape_text(text) + "</b>");
        label->set_alignment(0.0, 0.5);
        return label;
    };
    auto aligned = [&](Gtk::Widget &child) {
        auto *alignment = static_cast<Gtk::Alignment *>(own(new Gtk::Alignment(0.0, 0.5, 0.0, 0.0)));
        alignment->add(child);
        return alignment;
    };

    auto *table = static_cast<Gtk::Table *>(own(new Gtk::Table(9, 3, false)));
    const Gtk::AttachOptions fill = Gtk::EXPAND | Gtk::FILL;
    // Fills one row of the table. Column 0 serves as an indent, column 1 holds the choice or its
    // label, and column 2 the control that goes with it; headings start in column 0 and span
    // several.
    auto attach = [&](Gtk::Widget &widget, int left, int right, int row, int ypad) {
        table->attach(widget, left, right, row, row + 1, fill, fill, 6, ypad);
    };

    attach(*heading(_("Printed Image Size")), 0, 3, 0, 4);
    attach(*own(new Gtk::Label(" ")), 0, 1, 1, 4);

    standard_size_radio_.set_alignment(0.0, 0.5);
    attach(standard_size_radio_, 1, 2, 1, 8);
    for (const StandardPrintSize &size : get_standard_print_sizes())
        standard_sizes_combo_.append_text(size.name);
    // Recognises the separator by its text, which is why get_standard_print_sizes() leaves "-"
    // untranslated. The row stays in the combo, so row numbers still match SIZES.
    gtk_combo_box_set_row_separator_func(
        GTK_COMBO_BOX(standard_sizes_combo_.gobj()),
        [](GtkTreeModel *model, GtkTreeIter *iter, gpointer) -> gboolean {
            gchar *text = nullptr;
            gtk_tree_model_get(model, iter, 0, &text, -1);
            const bool separator = text != nullptr && std::string(text) == "-";
            // The model returned a copy of the string, which has to be freed here.
            g_free(text);
            return separator;
        },
        nullptr, nullptr);
    attach(*aligned(standard_sizes_combo_), 2, 3, 1, 4);

    custom_size_radio_.set_alignment(0.0, 0.5);
    attach(custom_size_radio_, 1, 2, 2, 2);
    auto *custom_row = static_cast<Gtk::HBox *>(own(new Gtk::HBox(false, 0)));
    custom_height_entry_.set_size_request(48, -1);
    custom_width_entry_.set_size_request(48, -1);
    // The height comes first because the width is the long side and the size names also put the
    // short side first.
    custom_row->pack_start(custom_height_entry_, false, false);
    custom_row->pack_start(*own(new Gtk::Label(" x ")), false, false);
    custom_row->pack_start(custom_width_entry_, false, false);
    auto *gap = own(new Gtk::Label(""));
    gap->set_size_request(2, -1);
    custom_row->pack_start(*gap, false, false);
    // The order of these rows is fixed by get_user_unit_choice(): row 0 is inches, row 1
    // centimetres. Selecting a row here triggers nothing, as the change handler is connected
    // further down.
    units_combo_.append_text(_("in."));
    units_combo_.append_text(_("cm"));
    units_combo_.set_active(0);
    custom_row->pack_start(units_combo_, false, false);
    attach(*custom_row, 2, 3, 2, 4);

    attach(aspect_ratio_check_, 2, 3, 3, 2);

    image_per_page_radio_.set_alignment(0.0, 0.5);
    attach(image_per_page_radio_, 1, 2, 4, 2);
    for (PrintLayout layout : print_layout::get_all())
        image_per_page_combo_.append_text(print_layout::to_string(layout));
    attach(*aligned(image_per_page_combo_), 2, 3, 4, 4);

    attach(*heading(_("Titles")), 0, 2, 5, 4);
    attach(title_print_check_, 1, 2, 6, 2);
    attach(title_font_button_, 2, 3, 6, 2);

    attach(*heading(_("Pixel Resolution")), 0, 2, 7, 4);
    auto *output_label = static_cast<Gtk::Label *>(own(new Gtk::Label(_("_Output photo at:"), true)));
    output_label->set_alignment(0.0, 0.5);
    attach(*output_label, 1, 2, 8, 2);
    auto *ppi_row = static_cast<Gtk::HBox *>(own(new Gtk::HBox(false, 0)));
    ppi_entry_.set_size_request(60, -1);
    ppi_row->pack_start(*aligned(ppi_entry_), false, false);
    auto *ppi_label = static_cast<Gtk::Label *>(own(new Gtk::Label(_("pixels per inch"))));
    ppi_label->set_alignment(0.0, 0.5);
    ppi_row->pack_start(*ppi_label, false, false);
    ppi_row->pack_start(*own(new Gtk::Label("")), true, true);
    attach(*ppi_row, 2, 3, 8, 4);

    auto *hbox = static_cast<Gtk::HBox *>(own(new Gtk::HBox(false, 8)));
    hbox->pack_start(*table, true, true);
    auto *right_spacer = own(new Gtk::Label(""));
    right_spacer->set_size_request(50, -1);
    hbox->pack_start(*right_spacer, false, false);
    auto *vbox = static_cast<Gtk::VBox *>(own(new Gtk::VBox(true, 8)));
    vbox->pack_start(*hbox, true, true);
    auto *bottom_spacer = own(new Gtk::Label(""));
    bottom_spacer->set_size_request(-1, 40);
    vbox->pack_start(*bottom_spacer, true, true);
    vbox->set_size_request(400, 340);
    put(*vbox, 8, 8);

    for (Gtk::RadioButton *radio : {&standard_size_radio_, &custom_size_radio_, &image_per_page_radio_}) {
        radio->signal_clicked().connect([this, radio] { ORV_GUARDED_VOID(on_radio_group_click(radio);); });
    }
    for (Gtk::Entry *entry : {&custom_width_entry_, &custom_height_entry_}) {
        // The last argument connects the handler ahead of the entry's default one, so that
        // insert_filtered() can stop the emission before the raw text gets in.
        entry->signal_insert_text().connect(
            [this, entry](const Glib::ustring &text, int *position) {
                ORV_GUARDED_VOID(on_entry_insert_text(entry, text, position););
            },
            false);
    }
    custom_width_entry_.signal_focus_out_event().connect([this](GdkEventFocus *) {
        ORV_GUARDED_VOID(on_width_entry_focus_out(););
        // Returning false lets the entry do its own work on losing the focus.
        return false;
    });
    custom_height_entry_.signal_focus_out_event().connect([this](GdkEventFocus *) {
        ORV_GUARDED_VOID(on_height_entry_focus_out(););
        return false;
    });
    units_combo_.signal_changed().connect([this] { ORV_GUARDED_VOID(on_units_combo_changed();); });
    ppi_entry_.signal_insert_text().connect(
        [this](const Glib::ustring &text, int *position) {
            ORV_GUARDED_VOID(on_ppi_entry_insert_text(text, position););
        },
        false);
    ppi_entry_.signal_focus_out_event().connect([this](GdkEventFocus *) {
        ORV_GUARDED_VOID(on_ppi_entry_focus_out(););
        return false;
    });
}

// Loads the job's settings into the controls. Unless the custom layout is chosen, the getters
// return the standard size, so the custom entries then start from that.
void CustomPrintTab::sync_state_from_job() {
    const PrintSettings settings = source_job_->get_local_settings();
    Measurement width = settings.get_content_width();
    const Measurement height = settings.get_content_height();
    // The height is kept and the width follows from it: 5 in. at a ratio of 1.5 gives 7.5 in.
    if (settings.match_aspect_ratio)
        width = Measurement{height.value * source_job_->get_source_aspect_ratio(), height.unit};
    set_content_width(width);
    set_content_height(height);

    set_content_layout(settings.content_layout);
    set_content_ppi(settings.content_ppi);
    set_image_per_page_selection(settings.image_per_page_selection);
    set_size_selection(settings.size_selection);
    set_match_aspect_ratio_enabled(settings.match_aspect_ratio);
    set_print_titles_enabled(settings.print_titles);
    if (settings.print_titles_font)
        set_print_titles_font(*settings.print_titles_font);
}

// Lengths and resolution come from the members, not from the entries' text. They are updated when
// an entry loses the focus, and they hold more digits than the two decimals shown.
PrintSettings CustomPrintTab::get_local_settings() const {
    PrintSettings settings;
    settings.content_layout = get_content_layout();
    settings.content_width = content_width_;
    settings.content_height = content_height_;
    settings.content_ppi = content_ppi_;
    settings.image_per_page_selection = get_image_per_page_selection();
    settings.size_selection = get_size_selection();
    settings.match_aspect_ratio = is_match_aspect_ratio_enabled();
    settings.print_titles = is_print_titles_enabled();
    settings.print_titles_font = get_print_titles_font();
    return settings;
}

std::string CustomPrintTab::format_measurement(const Measurement &measurement) const {
    // Writes the decimal point of the locale, as the insert filter demands: set_text() passes
    // through that filter too. In a locale with a decimal comma a fixed "7.00" would lose its
    // point and become "700".
    gchar *text = g_strdup_printf("%.2f", measurement.value);
    std::string result = text;
    g_free(text);
    return result;
}

std::string CustomPrintTab::format_measurement_as(const Measurement &measurement, MeasurementUnit unit) const {
    return format_measurement(measurement.convert_to(unit));
}

void CustomPrintTab::set_content_layout(ContentLayout layout) {
    // Called directly because a radio button that is already active emits no click when it is set
    // again, as may happen with the first of the group, so its handler would not run.
    set_content_layout_control_state(layout);
    switch (layout) {
    case ContentLayout::CUSTOM_SIZE:
        custom_size_radio_.set_active(true);
        break;
    case ContentLayout::IMAGE_PER_PAGE:
        image_per_page_radio_.set_active(true);
        break;
    default:
        standard_size_radio_.set_active(true);
        break;
    }
}

ContentLayout CustomPrintTab::get_content_layout() const {
    if (custom_size_radio_.get_active())
        return ContentLayout::CUSTOM_SIZE;
    if (image_per_page_radio_.get_active())
        return ContentLayout::IMAGE_PER_PAGE;
    return ContentLayout::STANDARD_SIZE;
}

void CustomPrintTab::set_content_layout_control_state(ContentLayout layout) {
    const bool standard = layout == ContentLayout::STANDARD_SIZE;
    const bool custom = layout == ContentLayout::CUSTOM_SIZE;
    const bool per_page = layout == ContentLayout::IMAGE_PER_PAGE;
    standard_sizes_combo_.set_sensitive(standard);
    units_combo_.set_sensitive(custom);
    custom_width_entry_.set_sensitive(custom);
    custom_height_entry_.set_sensitive(custom);
    aspect_ratio_check_.set_sensitive(custom);
    image_per_page_combo_.set_sensitive(per_page);
}

void CustomPrintTab::on_radio_group_click(Gtk::RadioButton *button) {
    // The button that lost the group's choice is clicked too.
    if (!button->get_active())
        return;
    if (button == &standard_size_radio_) {
        set_content_layout_control_state(ContentLayout::STANDARD_SIZE);
        standard_sizes_combo_.grab_focus();
    } else if (button == &custom_size_radio_) {
        set_content_layout_control_state(ContentLayout::CUSTOM_SIZE);
        custom_height_entry_.grab_focus();
    } else {
        set_content_layout_control_state(ContentLayout::IMAGE_PER_PAGE);
    }
}

// Keeps both lengths in one unit. A width in a new unit switches the combo and converts the
// height: with a height of 5 in., a width given in centimetres turns it into 12.70 cm.
// set_content_height() does the same the other way round.
void CustomPrintTab::set_content_width(const Measurement &width) {
    if (width.unit != content_height_.unit) {
        // Changing the combo runs on_units_combo_changed(), which rewrites both entries from the
        // old lengths; the set_text() calls that follow put in the new ones.
        set_user_unit_choice(width.unit);
        content_height_ = content_height_.convert_to(width.unit);
        custom_height_entry_.set_text(format_measurement_as(content_height_, get_user_unit_choice()));
    }
    content_width_ = width;
    custom_width_entry_.set_text(format_measurement_as(content_width_, get_user_unit_choice()));
}

void CustomPrintTab::set_content_height(const Measurement &height) {
    if (height.unit != content_width_.unit) {
        set_user_unit_choice(height.unit);
        content_width_ = content_width_.convert_to(height.unit);
        custom_width_entry_.set_text(format_measurement_as(content_width_, get_user_unit_choice()));
    }
    content_height_ = height;
    custom_height_entry_.set_text(format_measurement_as(content_height_, get_user_unit_choice()));
}

void CustomPrintTab::set_content_ppi(int ppi) {
    // Brings the value into range, so 5000 becomes 1200. The entry is rewritten from the result
    // and shows what will be used.
    content_ppi_ = std::clamp(ppi, MIN_PPI, MAX_PPI);
    ppi_entry_.set_text(std::to_string(content_ppi_));
}

void CustomPrintTab::set_image_per_page_selection(int index) {
    image_per_page_combo_.set_active(index);
}

int CustomPrintTab::get_image_per_page_selection() const {
    // Gives -1 when no row is active; layout_row() reads that as its first row, as size_row() does
    // for the paper size.
    return image_per_page_combo_.get_active_row_number();
}

void CustomPrintTab::set_size_selection(int index) {
    standard_sizes_combo_.set_active(index);
}

int CustomPrintTab::get_size_selection() const {
    return standard_sizes_combo_.get_active_row_number();
}

void CustomPrintTab::set_match_aspect_ratio_enabled(bool enabled) {
    aspect_ratio_check_.set_active(enabled);
}

bool CustomPrintTab::is_match_aspect_ratio_enabled() const {
    return aspect_ratio_check_.get_active();
}

void CustomPrintTab::set_print_titles_enabled(bool enabled) {
    title_print_check_.set_active(enabled);
}

bool CustomPrintTab::is_print_titles_enabled() const {
    return title_print_check_.get_active();
}

void CustomPrintTab::set_print_titles_font(const std::string &font) {
    title_font_button_.set_font_name(font);
}

std::string CustomPrintTab::get_print_titles_font() const {
    return title_font_button_.get_font_name();
}

void CustomPrintTab::set_user_unit_choice(MeasurementUnit unit) {
    units_combo_.set_active(unit == MeasurementUnit::CENTIMETERS ? 1 : 0);
}

MeasurementUnit CustomPrintTab::get_user_unit_choice() const {
    return units_combo_.get_active_row_number() == 1 ? MeasurementUnit::CENTIMETERS : MeasurementUnit::INCHES;
}

// Replaces a running insertion by its filtered text. The emission is stopped first, so the raw
// text does not get in, and with nothing left to insert the entry stays as it was. Inserting the
// rest emits the same signal again; the flag makes the filters let it pass, where they would
// otherwise call themselves without end. The length is in bytes, and position moves past the new
// text.
void CustomPrintTab::insert_filtered(Gtk::Entry &entry, const Glib::ustring &filtered, int *position) {
    g_signal_stop_emission_by_name(entry.gobj(), "insert-text");
    if (filtered.empty())
        return;
    is_text_insertion_in_progress_ = true;
    entry.insert_text(filtered, static_cast<int>(filtered.bytes()), *position);
    is_text_insertion_in_progress_ = false;
}

void CustomPrintTab::on_entry_insert_text(Gtk::Entry *entry, const Glib::ustring &text, int *position) {
    if (is_text_insertion_in_progress_)
        return;
    const char point = locale_decimal_point();
    // Looks at what the entry already holds. With a full stop as the decimal point, inserting
    // "12a.5" gives "12.5" into an empty entry but "125" into one that has a point. A minus sign
    // is dropped as well.
    const bool has_point = entry->get_text().find(point) != Glib::ustring::npos;
    Glib::ustring filtered;
    for (gunichar c : text) {
        if (c >= '0' && c <= '9')
            filtered += c;
        else if (c == static_cast<gunichar>(static_cast<unsigned char>(point)) && !has_point)
            filtered += c;
    }
    insert_filtered(*entry, filtered, position);
}

void CustomPrintTab::on_ppi_entry_insert_text(const Glib::ustring &text, int *position) {
    if (is_text_insertion_in_progress_)
        return;
    Glib::ustring filtered;
    for (gunichar c : text) {
        if (c >= '0' && c <= '9')
            filtered += c;
    }
    insert_filtered(ppi_entry_, filtered, position);
}

// Only the display changes; the stored lengths keep their unit until an entry is edited. Switching
// 7 in. to centimetres shows 17.78, and switching back shows 7.00 again without adding a rounding
// error.
void CustomPrintTab::on_units_combo_changed() {
    const MeasurementUnit unit = get_user_unit_choice();
    custom_height_entry_.set_text(format_measurement_as(content_height_, unit));
    custom_width_entry_.set_text(format_measurement_as(content_width_, unit));
}

void CustomPrintTab::on_width_entry_focus_out() {
    on_dimension_entry_focus_out(true);
}

void CustomPrintTab::on_height_entry_focus_out() {
    on_dimension_entry_focus_out(false);
}

// Takes over a typed length once its entry loses the focus. The references pick the edited side
// and the other one, so the same steps serve both entries.
void CustomPrintTab::on_dimension_entry_focus_out(bool is_width) {
    Gtk::Entry &entry = is_width ? custom_width_entry_ : custom_height_entry_;
    Gtk::Entry &other_entry = is_width ? custom_height_entry_ : custom_width_entry_;
    Measurement &stored = is_width ? content_width_ : content_height_;
    Measurement &other = is_width ? content_height_ : content_width_;
    const MeasurementUnit unit = get_user_unit_choice();

    const std::string text = entry.get_text();
    // Unchanged text is not read back: it has two decimals, and parsing it would replace the exact
    // stored length by a rounded one.
    if (text == format_measurement_as(stored, unit))
        return;
    // The text is read in the locale's notation; no number reads as 0.
    const double value = std::strtod(text.c_str(), nullptr);
    const double min = PrintSettings::get_minimum_content_dimension().convert_to(unit).value;
    const double max = PrintSettings::get_maximum_content_dimension().convert_to(unit).value;
    // Written as a negation so that a value that is no number fails too. A rejected entry gets its
    // last stored length back; an empty one reads as 0.
    if (!(value >= min && value <= max)) {
        entry.set_text(format_measurement_as(stored, unit));
        return;
    }
    if (is_match_aspect_ratio_enabled()) {
        const double ratio = source_job_->get_source_aspect_ratio();
        // The ratio is that of the long side to the short one: at 1.5 a typed width of 9 gives a
        // height of 6, and a typed height of 4 a width of 6.
        other = Measurement{is_width ? value / ratio : value * ratio, unit};
        other_entry.set_text(format_measurement_as(other, unit));
    }
    stored = Measurement{value, unit};
    entry.set_text(format_measurement_as(stored, unit));
    // Reached when the unit was switched and the aspect ratio is not matched. The other side is
    // still in its old unit and must follow, since save() records one unit for both.
    if (other.unit != unit) {
        other = other.convert_to(unit);
        other_entry.set_text(format_measurement_as(other, unit));
    }
}

void CustomPrintTab::on_ppi_entry_focus_out() {
    // Leading digits only; none read as 0, too many as the largest value.
    const long value = std::strtol(ppi_entry_.get_text().c_str(), nullptr, 10);
    // Clamped as a long before the cast, since a long run of digits can exceed an int.
    // set_content_ppi() then applies the real limits, so an empty entry ends up at 72.
    set_content_ppi(static_cast<int>(std::clamp<long>(value, 0, MAX_PPI + 1)));
}

void CustomPrintTab::on_aspect_ratio_check_clicked() {
    // Unticking leaves both lengths as they are.
    if (!aspect_ratio_check_.get_active())
        return;
    // The height is taken as given, and the width adopts its unit too, so the two stay in one
    // unit. The text is then shown in the unit chosen in the combo, which may be another.
    content_width_ = Measurement{content_height_.value * source_job_->get_source_aspect_ratio(), content_height_.unit};
    custom_width_entry_.set_text(format_measurement_as(content_width_, get_user_unit_choice()));
}
