// Square photo covers with rounded corners, and the tile of one category on the
// categories page (cover, name, photo count, a menu to hide or show it, a double
// click to open it). Main thread only.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>

#include <cstdint>
#include <memory>

class ContentSearchCategoryMatch;

namespace content_search {

// The centred square of the image (side the shorter one, origin at half the
// difference, rounded down) scaled bilinearly to size x size; none for an empty
// image.
Glib::RefPtr<Gdk::Pixbuf> square_from_center(const Glib::RefPtr<Gdk::Pixbuf> &image, int size);
// The library photo's preview cut to a size x size square; none for a photo not
// in the library, a size of 0 or less, or a preview that cannot be read.
Glib::RefPtr<Gdk::Pixbuf> load_square_cover(int64_t photo_id, int size);

} // namespace content_search

class ContentSearchRoundedCover : public Gtk::DrawingArea {
public:
    ContentSearchRoundedCover(int size, double corner_proportion);

    void set_photo(int64_t photo_id);
    void clear_photo();
    const Glib::RefPtr<Gdk::Pixbuf> &get_pixbuf() const { return pixbuf_; }
    int get_cover_size() const { return size_; }
    // The corner radius of the current allocation.
    double get_corner_radius() const;

protected:
    bool on_expose_event(GdkEventExpose *event) override;

private:
    Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
    const int size_;
    const double corner_proportion_;
};

class ContentSearchCategoryTile : public Gtk::EventBox {
public:
    ContentSearchCategoryTile(const std::shared_ptr<ContentSearchCategoryMatch> &match, bool hidden);
    ~ContentSearchCategoryTile() override;

    const std::shared_ptr<ContentSearchCategoryMatch> &get_match() const { return match_; }
    bool is_hidden() const { return hidden_; }
    Gtk::Label &get_name_label() { return name_label_; }
    Gtk::Label &get_count_label() { return count_label_; }
    ContentSearchRoundedCover &get_cover() { return cover_; }
    // The context menu of the last right click, or none.
    Gtk::Menu *get_menu() const { return menu_.get(); }

    sigc::signal<void(const std::shared_ptr<ContentSearchCategoryMatch> &)> &signal_activated() { return activated_; }
    sigc::signal<void(const std::shared_ptr<ContentSearchCategoryMatch> &)> &signal_hide_requested() {
        return hide_requested_;
    }

protected:
    bool on_button_press_event(GdkEventButton *event) override;

private:
    std::shared_ptr<ContentSearchCategoryMatch> match_;
    const bool hidden_;
    Gtk::VBox box_;
    ContentSearchRoundedCover cover_;
    Gtk::Label name_label_;
    Gtk::Label count_label_;
    std::unique_ptr<Gtk::Menu> menu_;
    sigc::signal<void(const std::shared_ptr<ContentSearchCategoryMatch> &)> activated_;
    sigc::signal<void(const std::shared_ptr<ContentSearchCategoryMatch> &)> hide_requested_;
};
