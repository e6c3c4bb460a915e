// The narrow panel at the right of the library window's page area that shows
// the text recognised in the photo on the photo page: the text, its line count
// and confidence, the photo's recognition state, and buttons to recognise again,
// cancel, copy and show the text boxes over the photo.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>
#include <vector>

class OcrLineRow;
class Photo;

class OcrPanel : public Gtk::VBox {
public:
    OcrPanel();
    ~OcrPanel() override;

    void set_photo(const std::shared_ptr<Photo> &photo);
    const std::shared_ptr<Photo> &get_photo() const { return shown_photo_; }
    // Sets "Show boxes" without announcing it.
    void set_boxes_active(bool active);
    // Emitted when the user toggles "Show boxes", with the new state.
    sigc::signal<void(bool)> &signal_boxes_toggled() { return boxes_toggled_; }

    // The line count and mean confidence of the lines ("" without lines).
    static std::string describe_lines(const std::vector<std::shared_ptr<OcrLineRow>> &lines);

    Gtk::Label &get_status_label() { return status_label_; }
    Gtk::Label &get_info_label() { return info_label_; }
    Gtk::TextView &get_text_view() { return text_view_; }
    Gtk::Button &get_action_button() { return action_button_; }
    Gtk::Button &get_cancel_button() { return cancel_button_; }
    Gtk::Button &get_copy_button() { return copy_button_; }
    Gtk::CheckButton &get_boxes_check() { return boxes_check_; }
    // How often the panel refreshed itself; for tests.
    int get_refresh_count() const { return refreshes_; }

private:
    void update_for_photo();
    void on_action();
    void on_cancel();
    void on_copy();

    std::shared_ptr<Photo> shown_photo_;
    Gtk::Label title_label_;
    Gtk::Label status_label_;
    Gtk::Label info_label_;
    Gtk::ScrolledWindow scrolled_;
    Gtk::TextView text_view_;
    Gtk::VBox button_column_;
    Gtk::HButtonBox button_row_;
    Gtk::Button action_button_;
    Gtk::Button cancel_button_;
    Gtk::Button copy_button_;
    Gtk::CheckButton boxes_check_;
    bool updating_boxes_ = false;
    int refreshes_ = 0;
    sigc::signal<void(bool)> boxes_toggled_;
    std::vector<sigc::connection> connections_;
};
