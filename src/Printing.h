// Printing library photos through GTK's print operation: lengths and their units,
// the standard print sizes and page grids, the print settings with their storage
// in the settings file, the print job of one run, the page drawing, the "Image
// Settings" tab of the print dialog and the process-wide print manager.
#pragma once

#include <giomm/cancellable.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/fixed.h>
#include <gtkmm/fontbutton.h>
#include <gtkmm/pagesetup.h>
#include <gtkmm/printcontext.h>
#include <gtkmm/printoperation.h>
#include <gtkmm/radiobutton.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DataSource;
class Photo;
class ProgressDialog;

// ---- lengths ----

enum class MeasurementUnit { INCHES = 0, CENTIMETERS = 1 };

namespace measurement_unit {
// "inches", "centimeters"; none for a value outside the enumeration.
std::optional<std::string> get_nick(MeasurementUnit unit);
} // namespace measurement_unit

struct Measurement {
    double value = 0.0;
    MeasurementUnit unit = MeasurementUnit::INCHES;

    static Measurement init(double value, MeasurementUnit unit) { return Measurement{value, unit}; }
    // The same length in the unit (the same value when it is already this unit's).
    Measurement convert_to(MeasurementUnit to) const;
    // other is converted into this measurement's unit; the comparisons are strict.
    bool is_less_than(const Measurement &other) const;
    bool is_greater_than(const Measurement &other) const;
};

// ---- layouts and sizes ----

// How the printed image is sized.
enum class ContentLayout { STANDARD_SIZE = 0, CUSTOM_SIZE = 1, IMAGE_PER_PAGE = 2 };

namespace content_layout {
std::optional<std::string> get_nick(ContentLayout layout);
} // namespace content_layout

// The page grids of ContentLayout::IMAGE_PER_PAGE.
enum class PrintLayout {
    ENTIRE_PAGE = 0,
    TWO_PER_PAGE = 1,
    FOUR_PER_PAGE = 2,
    SIX_PER_PAGE = 3,
    EIGHT_PER_PAGE = 4,
    SIXTEEN_PER_PAGE = 5,
    THIRTY_TWO_PER_PAGE = 6,
};

namespace print_layout {
// The seven grids in table order.
std::vector<PrintLayout> get_all();
int get_per_page(PrintLayout layout);
// Columns.
int get_x(PrintLayout layout);
// Rows.
int get_y(PrintLayout layout);
// The translated label ("Fill the entire page", "2 images per page", ...).
std::string to_string(PrintLayout layout);
std::optional<std::string> get_nick(PrintLayout layout);
} // namespace print_layout

struct StandardPrintSize {
    std::string name;
    Measurement width;
    Measurement height;

    static StandardPrintSize init(const std::string &name, const Measurement &width, const Measurement &height) {
        return StandardPrintSize{name, width, height};
    }
};

// The fifteen standard sizes (names translated), the width the longer side; row 7
// ("-") separates the inch sizes from the metric ones and is no printable size.
std::vector<StandardPrintSize> get_standard_print_sizes();
constexpr int STANDARD_SIZE_SEPARATOR_ROW = 7;

// ---- settings ----

struct PrintSettings {
    ContentLayout content_layout = ContentLayout::STANDARD_SIZE;
    Measurement content_width{7.0, MeasurementUnit::INCHES};
    Measurement content_height{5.0, MeasurementUnit::INCHES};
    int content_ppi = 600;
    int image_per_page_selection = 0;
    int size_selection = 0;
    bool match_aspect_ratio = true;
    bool print_titles = true;
    std::optional<std::string> print_titles_font = std::string("Sans Bold 12");

    // Every field from the settings file. A hand-edited value outside its range (a
    // layout or unit outside its enumeration, a grid outside 0..6, a size outside
    // 0..14 or on the separator row, a width or height that is not a finite number
    // above 0) reads as that field's default.
    static PrintSettings init();
    // Every field into the settings file; the unit written is the width's.
    void save() const;

    ContentLayout get_content_layout() const { return content_layout; }
    void set_content_layout(ContentLayout layout) { content_layout = layout; }
    void set_content_width(const Measurement &width) { content_width = width; }
    void set_content_height(const Measurement &height) { content_height = height; }
    int get_content_ppi() const { return content_ppi; }
    void set_content_ppi(int ppi) { content_ppi = ppi; }
    int get_image_per_page_selection() const { return image_per_page_selection; }
    void set_image_per_page_selection(int selection) { image_per_page_selection = selection; }
    int get_size_selection() const { return size_selection; }
    void set_size_selection(int selection) { size_selection = selection; }
    bool is_match_aspect_ratio_enabled() const { return match_aspect_ratio; }
    void set_match_aspect_ratio_enabled(bool enabled) { match_aspect_ratio = enabled; }
    bool is_print_titles_enabled() const { return print_titles; }
    void set_print_titles_enabled(bool enabled) { print_titles = enabled; }
    std::optional<std::string> get_print_titles_font() const { return print_titles_font; }
    void set_print_titles_font(const std::optional<std::string> &font) { print_titles_font = font; }

    // The size the image prints at: the custom width and height for the custom
    // layout, the selected standard size's for the other two.
    Measurement get_content_width() const;
    Measurement get_content_height() const;
    // The bounds of a custom width or height: 0.5 and 30 inches.
    static Measurement get_minimum_content_dimension() { return Measurement{0.5, MeasurementUnit::INCHES}; }
    static Measurement get_maximum_content_dimension() { return Measurement{30.0, MeasurementUnit::INCHES}; }
};

// ---- the job ----

class PrintJob : public Gtk::PrintOperation {
public:
    using PhotoList = std::vector<std::shared_ptr<Photo>>;

    // A job over the photos (at least one), with a copy of the manager's global
    // settings and the page setup embedded in the print dialog.
    static Glib::RefPtr<PrintJob> create(const PhotoList &photos);

    const PhotoList &get_photos() const { return photos_; }
    std::shared_ptr<Photo> get_source_photo() const { return photos_.front(); }
    // The source photo's width over its height, inverted when below 1.
    double get_source_aspect_ratio() const;
    PrintSettings get_local_settings() const { return local_settings_; }
    void set_local_settings(const PrintSettings &settings) { local_settings_ = settings; }

protected:
    explicit PrintJob(const PhotoList &photos);

private:
    PrintSettings local_settings_;
    PhotoList photos_;
};

// ---- the "Image Settings" tab ----

class CustomPrintTab : public Gtk::Fixed {
public:
    static std::shared_ptr<CustomPrintTab> create(const Glib::RefPtr<PrintJob> &source_job);
    ~CustomPrintTab() override;

    Glib::RefPtr<PrintJob> get_source_job() const { return source_job_; }
    PrintSettings get_local_settings() const;

    void set_content_layout(ContentLayout layout);
    ContentLayout get_content_layout() const;
    void set_content_width(const Measurement &width);
    Measurement get_content_width() const { return content_width_; }
    void set_content_height(const Measurement &height);
    Measurement get_content_height() const { return content_height_; }
    // Clamped to 72 ... 1200.
    void set_content_ppi(int ppi);
    int get_content_ppi() const { return content_ppi_; }
    void set_image_per_page_selection(int index);
    int get_image_per_page_selection() const;
    void set_size_selection(int index);
    int get_size_selection() const;
    void set_match_aspect_ratio_enabled(bool enabled);
    bool is_match_aspect_ratio_enabled() const;
    void set_print_titles_enabled(bool enabled);
    bool is_print_titles_enabled() const;
    void set_print_titles_font(const std::string &font);
    std::string get_print_titles_font() const;
    void set_user_unit_choice(MeasurementUnit unit);
    MeasurementUnit get_user_unit_choice() const;

    // "%.2f" of the value, and of the measurement converted into the unit.
    std::string format_measurement(const Measurement &measurement) const;
    std::string format_measurement_as(const Measurement &measurement, MeasurementUnit unit) const;

    // The controls, for the dialog's own focus handling and for tests.
    Gtk::RadioButton &get_standard_size_radio() { return standard_size_radio_; }
    Gtk::RadioButton &get_custom_size_radio() { return custom_size_radio_; }
    Gtk::RadioButton &get_image_per_page_radio() { return image_per_page_radio_; }
    Gtk::ComboBoxText &get_standard_sizes_combo() { return standard_sizes_combo_; }
    Gtk::ComboBoxText &get_units_combo() { return units_combo_; }
    Gtk::ComboBoxText &get_image_per_page_combo() { return image_per_page_combo_; }
    Gtk::Entry &get_custom_width_entry() { return custom_width_entry_; }
    Gtk::Entry &get_custom_height_entry() { return custom_height_entry_; }
    Gtk::Entry &get_ppi_entry() { return ppi_entry_; }
    Gtk::CheckButton &get_aspect_ratio_check() { return aspect_ratio_check_; }
    Gtk::CheckButton &get_title_print_check() { return title_print_check_; }
    Gtk::FontButton &get_title_font_button() { return title_font_button_; }

    // The handlers of the width, height and resolution entries leaving the focus.
    void on_width_entry_focus_out();
    void on_height_entry_focus_out();
    void on_ppi_entry_focus_out();

private:
    explicit CustomPrintTab(const Glib::RefPtr<PrintJob> &source_job);
    void build();
    void sync_state_from_job();
    void set_content_layout_control_state(ContentLayout layout);
    void on_radio_group_click(Gtk::RadioButton *button);
    void on_entry_insert_text(Gtk::Entry *entry, const Glib::ustring &text, int *position);
    void on_ppi_entry_insert_text(const Glib::ustring &text, int *position);
    void on_units_combo_changed();
    void on_aspect_ratio_check_clicked();
    void on_dimension_entry_focus_out(bool is_width);
    // Inserts the filtered text itself and stops the default insertion.
    void insert_filtered(Gtk::Entry &entry, const Glib::ustring &filtered, int *position);

    Glib::RefPtr<PrintJob> source_job_;
    Gtk::RadioButton::Group radio_group_;
    Gtk::RadioButton standard_size_radio_;
    Gtk::RadioButton custom_size_radio_;
    Gtk::RadioButton image_per_page_radio_;
    Gtk::ComboBoxText image_per_page_combo_;
    Gtk::ComboBoxText standard_sizes_combo_;
    Gtk::ComboBoxText units_combo_;
    Gtk::Entry custom_height_entry_;
    Gtk::Entry custom_width_entry_;
    Gtk::Entry ppi_entry_;
    Gtk::CheckButton aspect_ratio_check_;
    Gtk::CheckButton title_print_check_;
    Gtk::FontButton title_font_button_;
    Measurement content_width_{5.0, MeasurementUnit::INCHES};
    Measurement content_height_{5.0, MeasurementUnit::INCHES};
    int content_ppi_ = 600;
    bool is_text_insertion_in_progress_ = false;
    std::vector<std::unique_ptr<Gtk::Widget>> owned_;
};

// ---- the manager ----

class PrintManager {
public:
    // The one manager of the process: a new default page setup and the settings of
    // the settings file at the first call. Never destroyed.
    static std::shared_ptr<PrintManager> get_instance();

    // Prints the sources that are photos (the others are skipped) through the print
    // dialog; returns when the print operation has ended. Without a photo it returns
    // at once: no dialog, no busy pointer, nothing written.
    void spool_photo(const std::vector<std::shared_ptr<DataSource>> &sources);
    // The same job, handlers and progress dialog, exported into a PDF file without
    // a dialog (for tests and for checking the layout).
    Gtk::PrintOperationResult spool_photo_to_file(const std::vector<std::shared_ptr<DataSource>> &sources,
                                                  const std::string &pdf_path);

    PrintSettings get_global_settings() const { return global_settings_; }
    // Copies the settings and writes them into the settings file.
    void set_global_settings(const PrintSettings &settings);
    std::vector<StandardPrintSize> get_standard_sizes() const { return get_standard_print_sizes(); }
    Glib::RefPtr<Gtk::PageSetup> get_page_setup() const { return page_setup_; }
    void set_page_setup(const Glib::RefPtr<Gtk::PageSetup> &setup) { page_setup_ = setup; }
    std::shared_ptr<CustomPrintTab> get_custom_tab() const { return custom_tab_; }
    ProgressDialog *get_progress_dialog() const { return progress_dialog_.get(); }

    static bool are_approximately_equal(double a, double b);

    // Called after each page was drawn (page number, counting from 0); for tests.
    static void set_page_drawn_hook(std::function<void(int)> hook);

private:
    PrintManager();
    Gtk::PrintOperationResult spool(const std::vector<std::shared_ptr<DataSource>> &sources,
                                    Gtk::PrintOperationAction action, const std::string &export_path);
    void on_begin_print(const Glib::RefPtr<PrintJob> &job);
    void on_draw_page(const Glib::RefPtr<PrintJob> &job, const Glib::RefPtr<Gtk::PrintContext> &context, int page_num);
    Gtk::Widget *on_create_custom_widget(const Glib::RefPtr<PrintJob> &job);
    void on_custom_widget_apply();
    void on_status_changed(const Glib::RefPtr<PrintJob> &job);
    // False when the photo's image could not be read (the print is then cancelled).
    bool fit_image_to_canvas(const std::shared_ptr<Photo> &photo, bool crop_to_fit, const Glib::RefPtr<PrintJob> &job,
                             const Glib::RefPtr<Gtk::PrintContext> &context, double x, double y, double width,
                             double height);
    void add_title_to_canvas(const std::string &title, const Glib::RefPtr<PrintJob> &job,
                             const Glib::RefPtr<Gtk::PrintContext> &context, double x, double y);
    void report_progress(uint64_t current, uint64_t total);

    PrintSettings global_settings_;
    Glib::RefPtr<Gtk::PageSetup> page_setup_;
    std::shared_ptr<CustomPrintTab> custom_tab_;
    std::shared_ptr<ProgressDialog> progress_dialog_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::optional<std::string> draw_error_;
};
