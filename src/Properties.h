// The read-only panes that describe what the user looks at: the basic pane under
// the library window's sidebar (title, item counts, dates, size, duration,
// exposure of the current page's selection) and the "Extended Information" dialog
// with the file and camera details of one photo or video. Both are tables of
// label and value rows, rebuilt from nothing at each refresh.
#pragma once

#include <gtkmm/dialog.h>
#include <gtkmm/table.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dimensions.h"

class DataView;
class Page;

class Properties : public Gtk::Table {
public:
    ~Properties() override;

    // Clears the pane, collects what the page's selection (or, without one, all
    // its items) says and shows the rows.
    void update_properties(Page *page);
    // One row: the label in bold, the info as Pango markup (the caller escapes
    // plain text). A null text adds nothing.
    void add_line(const char *label_text, const char *info_text);
    void add_line(const std::string &label_text, const std::string &info_text);
    // Clears the text selection of every value.
    void unselect_text();

    // "9:05 AM": the locale's 12-hour time without a leading zero.
    static std::string get_prettyprint_time(const struct tm &time);
    // "Today", "Yesterday" or the local date, measured against the current time.
    static std::string get_prettyprint_date(const struct tm &date);
    // Where "now" comes from (seconds since the epoch); null restores the clock.
    static void set_now_source(std::function<int64_t()> source);

    // The rows as shown: each label's text and each value's markup.
    struct Row {
        std::string label;
        std::string value_markup;
        std::string value_text;
    };
    std::vector<Row> get_rows() const;

protected:
    Properties();

    virtual void get_single_properties(const std::shared_ptr<DataView> &view);
    // Null when the page has no items.
    virtual void get_multiple_properties(const std::vector<std::shared_ptr<DataView>> *views);
    virtual void get_properties(Page *page);
    virtual void clear_properties();
    virtual void internal_update_properties(Page *page);

private:
    int32_t line_count_ = 0;
};

class BasicProperties : public Properties {
public:
    static std::unique_ptr<BasicProperties> create();

protected:
    void get_single_properties(const std::shared_ptr<DataView> &view) override;
    void get_multiple_properties(const std::vector<std::shared_ptr<DataView>> *views) override;
    void get_properties(Page *page) override;
    void clear_properties() override;
    void internal_update_properties(Page *page) override;

private:
    BasicProperties() = default;

    std::string title_;
    int64_t start_time_ = 0;
    int64_t end_time_ = 0;
    Dimensions dimensions_;
    int32_t photo_count_ = -1;
    int32_t event_count_ = -1;
    int32_t album_count_ = -1;
    int32_t video_count_ = -1;
    std::string exposure_;
    std::string aperture_;
    std::string iso_;
    double duration_ = 0;
};

class ExtendedPropertiesWindowExtendedProperties : public Properties {
public:
    ExtendedPropertiesWindowExtendedProperties() = default;

protected:
    void get_single_properties(const std::shared_ptr<DataView> &view) override;
    void clear_properties() override;
    void internal_update_properties(Page *page) override;

private:
    std::string file_path_;
    int64_t filesize_ = 0;
    Dimensions original_dim_;
    std::string camera_make_;
    std::string camera_model_;
    std::string flash_;
    std::string focal_length_;
    double gps_lat_ = -1;
    std::string gps_lat_ref_;
    double gps_long_ = -1;
    std::string gps_long_ref_;
    double gps_alt_ = -1;
    std::string artist_;
    std::string copyright_;
    std::string software_;
    std::string exposure_bias_;
    std::string ocr_text_;
};

// The "Extended Information" dialog: made once per window, then only hidden and
// shown; closing it hides it.
class ExtendedPropertiesWindow : public Gtk::Dialog {
public:
    // Null (with a critical) without an owner window.
    static std::unique_ptr<ExtendedPropertiesWindow> create(Gtk::Window *owner);
    ~ExtendedPropertiesWindow() override;

    void update_properties(Page *page);
    ExtendedPropertiesWindowExtendedProperties &get_properties() { return properties_; }
    Gtk::Button *get_close_button() { return close_button_; }

protected:
    void show_all_vfunc() override;
    bool on_button_press_event(GdkEventButton *event) override;
    bool on_key_press_event(GdkEventKey *event) override;
    bool on_delete_event(GdkEventAny *event) override;

private:
    explicit ExtendedPropertiesWindow(Gtk::Window &owner);

    ExtendedPropertiesWindowExtendedProperties properties_;
    Gtk::Button *close_button_ = nullptr;
    sigc::connection close_connection_;
};
