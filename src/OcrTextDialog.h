// The recognised text of one photo in a read-only, scrolling view with a button
// that copies it to the clipboard; without text, how to get some. Main thread.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>

class Photo;

class OcrTextDialog : public Gtk::Dialog {
public:
    // The dialog over the parent (or none) for the photo's name and its text; none
    // without a name.
    static std::unique_ptr<OcrTextDialog> create(Gtk::Window *parent, const std::optional<std::string> &photo_name,
                                                 const std::optional<std::string> &text);
    // Shows the photo's text over the application window, modally, and destroys
    // the dialog when it is answered.
    static void show_for_photo(const std::shared_ptr<Photo> &photo);

    // The recognised text, "" when there is none.
    const std::string &get_text() const { return text_; }
    Gtk::Label &get_title_label() { return title_label_; }
    Gtk::TextView &get_text_view() { return text_view_; }
    // None when there is no text to copy.
    Gtk::Button *get_copy_button() { return copy_button_.get(); }

private:
    OcrTextDialog(Gtk::Window *parent, const std::string &photo_name, const std::optional<std::string> &text);
    void on_copy();

    std::string text_;
    Gtk::VBox box_;
    Gtk::Label title_label_;
    Gtk::ScrolledWindow scrolled_;
    Gtk::TextView text_view_;
    Gtk::HButtonBox button_row_;
    std::unique_ptr<Gtk::Button> copy_button_;
};
