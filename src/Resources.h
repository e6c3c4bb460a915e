// What many screens share: the translated texts about tags, albums, saved searches
// and ratings, the rating texts built from stars at start-up, the program's stock
// icons, icons read from the resources folder through two caches, the UI files and
// the help.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gdkmm/screen.h>
#include <giomm/file.h>
#include <giomm/icon.h>
#include <gtkmm/icontheme.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Rating.h"
#include "SearchFilter.h"

namespace Resources {

// The author names of the about dialog, null-terminated.
extern const char *const AUTHORS[];

// Rating texts, set by init() (translated then) and replaced by each
// generate_rating_strings().
extern std::string RATE_ONE_MENU, RATE_TWO_MENU, RATE_THREE_MENU, RATE_FOUR_MENU, RATE_FIVE_MENU;
extern std::string RATE_ONE_LABEL, RATE_TWO_LABEL, RATE_THREE_LABEL, RATE_FOUR_LABEL, RATE_FIVE_LABEL;
extern std::string RATE_ONE_TOOLTIP, RATE_TWO_TOOLTIP, RATE_THREE_TOOLTIP, RATE_FOUR_TOOLTIP, RATE_FIVE_TOOLTIP;
extern std::string RATE_ONE_PROGRESS, RATE_TWO_PROGRESS, RATE_THREE_PROGRESS, RATE_FOUR_PROGRESS, RATE_FIVE_PROGRESS;
extern std::string DISPLAY_ONE_OR_HIGHER_MENU, DISPLAY_TWO_OR_HIGHER_MENU, DISPLAY_THREE_OR_HIGHER_MENU,
    DISPLAY_FOUR_OR_HIGHER_MENU, DISPLAY_FIVE_OR_HIGHER_MENU;
extern std::string DISPLAY_ONE_OR_HIGHER_LABEL, DISPLAY_TWO_OR_HIGHER_LABEL, DISPLAY_THREE_OR_HIGHER_LABEL,
    DISPLAY_FOUR_OR_HIGHER_LABEL, DISPLAY_FIVE_OR_HIGHER_LABEL;
extern std::string DISPLAY_ONE_OR_HIGHER_TOOLTIP, DISPLAY_TWO_OR_HIGHER_TOOLTIP, DISPLAY_THREE_OR_HIGHER_TOOLTIP,
    DISPLAY_FOUR_OR_HIGHER_TOOLTIP, DISPLAY_FIVE_OR_HIGHER_TOOLTIP;

// Registers the stock icons and builds the rating texts; runs once, after the
// locale is set up and before any window exists. A stock icon file that cannot be
// read ends the program.
void init();
// Nothing: the icons, caches and texts live until the process ends.
void terminate();
void generate_rating_strings();

// Texts about tags, albums and saved searches.
std::string launch_editor_failed(const std::string &error_message);
std::string jump_to_file_failed(const std::string &error_message);
std::string add_tags_label(const std::vector<std::string> &names);
std::string delete_tag_menu(const std::string &name);
std::string delete_tag_label(const std::string &name);
std::string delete_tag_tooltip(const std::string &name, int count);
std::string rename_tag_menu(const std::string &name);
std::string rename_tag_label(const std::string &old_name, const std::string &new_name);
std::string rename_tag_tooltip(const std::string &name);
std::string tag_photos_label(const std::string &name, int count);
std::string tag_photos_tooltip(const std::string &name, int count);
std::string untag_photos_menu(const std::string &name, int count);
std::string untag_photos_label(const std::string &name, int count);
std::string untag_photos_tooltip(const std::string &name, int count);
std::string rename_tag_exists_message(const std::string &name);
std::string new_album_label(const std::string &name);
std::string add_to_album_label(const std::string &name, int count);
std::string add_to_album_tooltip(const std::string &name, int count);
std::string remove_from_album_menu(const std::string &name, int count);
std::string remove_from_album_label(const std::string &name, int count);
std::string remove_from_album_tooltip(const std::string &name, int count);
std::string rename_album_menu(const std::string &name);
std::string rename_album_label(const std::string &old_name, const std::string &new_name);
std::string rename_album_tooltip(const std::string &name);
std::string delete_album_menu(const std::string &name);
std::string delete_album_label(const std::string &name);
std::string delete_album_tooltip(const std::string &name, int count);
std::string album_exists_message(const std::string &name);
std::string rename_album_exists_message(const std::string &name);
std::string delete_search_menu(const std::string &name);
std::string delete_search_label(const std::string &name);
std::string delete_search_tooltip(const std::string &name);
std::string edit_search_menu(const std::string &name);
std::string edit_search_tooltip(const std::string &name);
std::string rename_search_menu(const std::string &name);
std::string rename_search_label(const std::string &old_name, const std::string &new_name);
std::string rename_search_tooltip(const std::string &name);
std::string rename_search_exists_message(const std::string &name);
// "A saved search named \"%s\" already exists."
std::string search_exists_message(const std::string &name);

// Rating texts of one rating.
std::string rating_menu(Rating rating);
std::string rating_label(Rating rating);
std::string rating_combo_box(Rating rating);
std::string rating_progress(Rating rating);
std::string get_rating_filter_tooltip(RatingFilter filter);
// As many black stars as the rating for one to five stars, else "".
std::string get_stars(Rating rating);

// The UI definition file of that name in the resources' "ui" folder (it need not
// exist).
Glib::RefPtr<Gio::File> get_ui(const std::string &filename);
// A new pixbuf of the file in the resources' "icons" folder, scaled to size (no
// enlarging) when size is 1 or more; null, with a critical message, when the file
// cannot be read.
Glib::RefPtr<Gdk::Pixbuf> load_icon(const std::string &filename, int size);
// As load_icon, through the caches of unscaled and scaled icons.
Glib::RefPtr<Gdk::Pixbuf> get_icon(const std::string &filename, int size);
// The stars (or the rejected mark) of a rating at size per star; null for unrated.
Glib::RefPtr<Gdk::Pixbuf> get_rating_trinket(Rating rating, int size);
// GTK's default icon theme, which then also searches the resources' "icons" folder.
Glib::RefPtr<Gtk::IconTheme> get_icon_theme_engine();
// The badge of videos whose frames cannot be read, loaded once and kept (from any
// thread); a missing file ends the program. Callers must not change the image: it
// is shared.
Glib::RefPtr<Gdk::Pixbuf> get_noninterpretable_badge_pixbuf();
// Registers the file's image under the stock id; a file that cannot be read ends
// the program.
void add_stock_icon(const Glib::RefPtr<Gio::File> &file, const std::string &stock_id);
// Registers the theme's icon of that name under the stock id, changed by modify
// when given; an icon the theme lacks is logged at debug level and skipped.
void add_stock_icon_from_themed_icon(const std::string &icon_name, const std::string &stock_id,
                                     const std::function<void(const Glib::RefPtr<Gdk::Pixbuf> &)> &modify = {});

// The "help/C/" folder beside the program when it holds "index.page".
std::optional<std::string> get_help_path();
// Opens the help, at the page when given; throws the error of the launch.
void launch_help(const Glib::RefPtr<Gdk::Screen> &screen, const std::optional<std::string> &page);

} // namespace Resources
