/*
 * Supplies user-visible texts and icons to the rest of the program. init builds one GTK icon
 * factory from image files and themed icons, makes it a default, then fills the star texts that
 * the rating functions read later, so it has to run before those texts are used. Functions that
 * take a name build a fresh string at each call. Icons requested through get_icon pass through two
 * caches, one by file name and one by name and size, which last as long as the process. Help opens
 * from a folder under the program's own when its index is there, otherwise through a URI.
 */
#include "Resources.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/iconfactory.h>
#include <gtkmm/iconset.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "AppDirs.h"
#include "Debug.h"
#include "util/String.h"
#include "util/System.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "Resources";

namespace Resources {

// The null entry marks the end for code that walks the list without a count, so new names go
// before it.
const char *const AUTHORS[] = {"The Orvantello developers", nullptr};

// The star strings from here on are empty until generate_rating_strings has run; a copy taken
// earlier stays empty.
std::string RATE_ONE_MENU, RATE_TWO_MENU, RATE_THREE_MENU, RATE_FOUR_MENU, RATE_FIVE_MENU;
std::string RATE_ONE_LABEL, RATE_TWO_LABEL, RATE_THREE_LABEL, RATE_FOUR_LABEL, RATE_FIVE_LABEL;
std::string RATE_ONE_TOOLTIP, RATE_TWO_TOOLTIP, RATE_THREE_TOOLTIP, RATE_FOUR_TOOLTIP, RATE_FIVE_TOOLTIP;
std::string RATE_ONE_PROGRESS, RATE_TWO_PROGRESS, RATE_THREE_PROGRESS, RATE_FOUR_PROGRESS, RATE_FIVE_PROGRESS;
std::string DISPLAY_ONE_OR_HIGHER_MENU, DISPLAY_TWO_OR_HIGHER_MENU, DISPLAY_THREE_OR_HIGHER_MENU,
    DISPLAY_FOUR_OR_HIGHER_MENU, DISPLAY_FIVE_OR_HIGHER_MENU;
std::string DISPLAY_ONE_OR_HIGHER_LABEL, DISPLAY_TWO_OR_HIGHER_LABEL, DISPLAY_THREE_OR_HIGHER_LABEL,
    DISPLAY_FOUR_OR_HIGHER_LABEL, DISPLAY_FIVE_OR_HIGHER_LABEL;
std::string DISPLAY_ONE_OR_HIGHER_TOOLTIP, DISPLAY_TWO_OR_HIGHER_TOOLTIP, DISPLAY_THREE_OR_HIGHER_TOOLTIP,
    DISPLAY_FOUR_OR_HIGHER_TOOLTIP, DISPLAY_FIVE_OR_HIGHER_TOOLTIP;

namespace {

// Never destroyed: worker threads may still read the badge while the process ends.
Glib::RefPtr<Gtk::IconFactory> &factory = *new Glib::RefPtr<Gtk::IconFactory>();
// Holds icons at the size their file gave, keyed by file name. Null until the first get_icon call
// that needs it.
std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>> *icon_cache = nullptr;
// Holds scaled copies keyed by name and size, such as "rejected.svg-16". Null until an icon has
// been scaled for the first time.
std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>> *scaled_icon_cache = nullptr;
// Empty until the first successful load. It is read and written only under the lock in
// get_noninterpretable_badge_pixbuf.
Glib::RefPtr<Gdk::Pixbuf> &noninterpretable_badge = *new Glib::RefPtr<Gdk::Pixbuf>();

// The texts of one star count, indexed 0 to 4 for one to five stars.
std::string *const rate_menu[] = {&RATE_ONE_MENU, &RATE_TWO_MENU, &RATE_THREE_MENU, &RATE_FOUR_MENU, &RATE_FIVE_MENU};
// Every table must list its strings in rising star order. generate_rating_strings writes through
// the tables, but get_rating_filter_tooltip reads the strings by name, so a swapped entry would
// show the wrong number of stars.
std::string *const rate_label[] = {&RATE_ONE_LABEL, &RATE_TWO_LABEL, &RATE_THREE_LABEL, &RATE_FOUR_LABEL,
                                   &RATE_FIVE_LABEL};
std::string *const rate_tooltip[] = {&RATE_ONE_TOOLTIP, &RATE_TWO_TOOLTIP, &RATE_THREE_TOOLTIP, &RATE_FOUR_TOOLTIP,
                                     &RATE_FIVE_TOOLTIP};
std::string *const rate_progress[] = {&RATE_ONE_PROGRESS, &RATE_TWO_PROGRESS, &RATE_THREE_PROGRESS, &RATE_FOUR_PROGRESS,
                                      &RATE_FIVE_PROGRESS};
std::string *const display_menu[] = {&DISPLAY_ONE_OR_HIGHER_MENU, &DISPLAY_TWO_OR_HIGHER_MENU,
                                     &DISPLAY_THREE_OR_HIGHER_MENU, &DISPLAY_FOUR_OR_HIGHER_MENU,
                                     &DISPLAY_FIVE_OR_HIGHER_MENU};
std::string *const display_label[] = {&DISPLAY_ONE_OR_HIGHER_LABEL, &DISPLAY_TWO_OR_HIGHER_LABEL,
                                      &DISPLAY_THREE_OR_HIGHER_LABEL, &DISPLAY_FOUR_OR_HIGHER_LABEL,
                                      &DISPLAY_FIVE_OR_HIGHER_LABEL};
std::string *const display_tooltip[] = {&DISPLAY_ONE_OR_HIGHER_TOOLTIP, &DISPLAY_TWO_OR_HIGHER_TOOLTIP,
                                        &DISPLAY_THREE_OR_HIGHER_TOOLTIP, &DISPLAY_FOUR_OR_HIGHER_TOOLTIP,
                                        &DISPLAY_FIVE_OR_HIGHER_TOOLTIP};

// 0 to 4 for one to five stars, -1 for every other value.
int star_index(Rating rating) {
    // REJECTED (-1) and UNRATED (0) both end up as -1, so a caller that treats them differently
    // must test for one of them itself. FIVE gives 4, the last slot of the tables.
    const int value = static_cast<int>(rating);
    return value >= 1 && value <= 5 ? value - 1 : -1;
}

// The singular text for a count of 1, the plural text otherwise (both translated
// on their own), filled with the name.
std::string by_count(int count, const char *singular, const char *plural, const std::string &name) {
    // The count only chooses the text and is not passed on, so neither text may contain %d. A
    // count of 0 takes the plural.
    return printf_text(count == 1 ? singular : plural, name.c_str());
}

// The format must hold exactly one %s. The name travels as an argument, so a percent sign inside
// it is shown as it is and not read as part of the format.
std::string fill(const char *format, const std::string &name) {
    return printf_text(format, name.c_str());
}

// The resources folder; the working folder when the program's folder is unknown.
Glib::RefPtr<Gio::File> resources_dir() {
    Glib::RefPtr<Gio::File> dir = AppDirs::get_resources_dir();
    return dir ? dir : Gio::File::create_for_path(Glib::get_current_dir());
}

Glib::RefPtr<Gio::File> icons_dir() {
    return resources_dir()->get_child("icons");
}

} // namespace

// The new factory must exist before the icons are added, because the add functions put them into
// whatever the shared pointer holds. Icons added before this call stay behind in the factory it
// replaces.
void init() {
    // On a repeated call the old factory has to leave GTK's list of defaults first, otherwise its
    // icons would still be found beside the new ones.
    if (factory)
        factory->remove_default();
    factory = Gtk::IconFactory::create();

    static const char *const stock_files[][2] = {
        {"crop.svg", "orvantello-crop"},
        {"redeye.png", "orvantello-redeye"},
        {"image-adjust.svg", "orvantello-adjust"},
        {"pin-toolbar.svg", "orvantello-pin-toolbar"},
        {"make-primary.svg", "orvantello-make-primary"},
        {"import.svg", "orvantello-import"},
        {"import-all.png", "orvantello-import-all"},
        {"enhance.png", "orvantello-auto-enhance"},
        {"crop-pivot-reticle.png", "orvantello-crop-pivot-reticle"},
        {"merge.svg", "orvantello-merge-events"},
        {"searchbox-find.svg", "orvantello-searchbox-find"},
        {"searchbox-clear.svg", "orvantello-searchbox-clear"},
    };
    const Glib::RefPtr<Gio::File> icons = icons_dir();
    // An image that can't be read is logged and left out, so one missing file costs only its own
    // stock id.
    for (const auto &entry : stock_files)
        add_stock_icon(icons->get_child(entry[0]), entry[1]);

    for (const char *name : {"favorite", "videos-page", "image-x-generic", "camera-photo", "document-send"})
        add_stock_icon_from_themed_icon(name, name);
    // The stock ids the page actions name beyond GTK's own: the filter toggles in
    // their normal state, the rotate and flip actions and Move to Trash.
    for (const char *name : {"filter-photos", "filter-videos", "filter-raw", "object-rotate-right",
                             "object-rotate-left", "object-flip-horizontal", "object-flip-vertical", "user-trash-full"})
        add_stock_icon_from_themed_icon(name, name);
    // Each pair names the themed icon to load and the stock id to store it under. The id must
    // differ from the icon's name, since the plain picture is already stored under that one and
    // would be replaced.
    static const char *const dimmed[][2] = {
        {"favorite", "favorite-disabled"},
        {"filter-photos", "filter-photos-disabled"},
        {"filter-videos", "filter-videos-disabled"},
        {"filter-raw", "filter-raw-disabled"},
    };
    for (const auto &entry : dimmed)
        add_stock_icon_from_themed_icon(entry[0], entry[1], dim_pixbuf);

    // From here on GTK's default lookup finds these stock ids. Icons added later go into the same
    // factory and need no further registration.
    factory->add_default();
    generate_rating_strings();
}

// Releases nothing: caches, factory and badge stay for the life of the process, so pixbufs handed
// out earlier remain usable after this call.
void terminate() {}

// Takes the translations in force at the moment of the call, so locale and text domain must be set
// up before it. It overwrites every star string, and may therefore run again after a change of
// language.
void generate_rating_strings() {
    // Translate the formats first; the plain "%s" is not translated.
    const char *const menu_format = "%s";
    const char *const label_format = _("Rate %s");
    const char *const tooltip_format = _("Set rating to %s");
    const char *const progress_format = _("Setting rating to %s");
    const char *const display_menu_format = _("%s or Better");
    const char *const display_label_format = _("Display %s or Better");
    const char *const display_tooltip_format = _("Only show photos with a rating of %s or better");
    // Nothing ranks above five stars, so the texts for five drop "or Better": four stars read
    // "Display ★★★★ or Better", five read "Display ★★★★★".
    const char *const display_menu_five_format = "%s";
    const char *const display_label_five_format = _("Display %s");
    const char *const display_tooltip_five_format = _("Only show photos with a rating of %s");

    for (int i = 0; i < 5; ++i) {
        // Slot 0 belongs to one star, hence the + 1: i = 1 asks for the stars of TWO, and the
        // untranslated tooltip becomes "Set rating to ★★".
        const std::string stars = get_stars(static_cast<Rating>(i + 1));
        const bool five = i == 4;
        *rate_menu[i] = printf_text(menu_format, stars.c_str());
        *rate_label[i] = printf_text(label_format, stars.c_str());
        *rate_tooltip[i] = printf_text(tooltip_format, stars.c_str());
        *rate_progress[i] = printf_text(progress_format, stars.c_str());
        *display_menu[i] = printf_text(five ? display_menu_five_format : display_menu_format, stars.c_str());
        *display_label[i] = printf_text(five ? display_label_five_format : display_label_format, stars.c_str());
        *display_tooltip[i] = printf_text(five ? display_tooltip_five_format : display_tooltip_format, stars.c_str());
    }
}

std::string launch_editor_failed(const std::string &error_message) {
    return fill(_("Unable to launch editor: %s"), error_message);
}

std::string jump_to_file_failed(const std::string &error_message) {
    return fill(_("Unable to open in file manager: %s"), error_message);
}

// One or two names are quoted in full. An empty list and three or more names get the general text,
// so the label doesn't grow with the list.
std::string add_tags_label(const std::vector<std::string> &names) {
    if (names.size() == 1)
        return fill(_("Add Tag \"%s\""), names[0]);
    if (names.size() == 2)
        return printf_text(_("Add Tags \"%s\" and \"%s\""), names[0].c_str(), names[1].c_str());
    return _("Add Tags");
}

// The underscore marks the mnemonic letter of the menu item; delete_tag_label has the same words
// without it, for places that would show the underscore.
std::string delete_tag_menu(const std::string &name) {
    return fill(_("_Delete Tag \"%s\""), name);
}

std::string delete_tag_label(const std::string &name) {
    return fill(_("Delete Tag \"%s\""), name);
}

std::string delete_tag_tooltip(const std::string &name, int count) {
    // g_dngettext chooses the form by the plural rules of the current language, which may have
    // more than two. Name and count are passed in this order for every form: the English singular
    // has no %d, and printf ignores surplus arguments at the end. A translation must keep the
    // order or number its arguments.
    return printf_text(g_dngettext(GETTEXT_PACKAGE, "Remove the tag \"%s\" from one photo",
                                   "Remove the tag \"%s\" from %d photos", count),
                       name.c_str(), count);
}

std::string rename_tag_menu(const std::string &name) {
    return fill(_("Re_name Tag \"%s\"..."), name);
}

std::string rename_tag_label(const std::string &old_name, const std::string &new_name) {
    // Both names are quoted alike, so only the argument order tells them apart: old first, new
    // second.
    return printf_text(_("Rename Tag \"%s\" to \"%s\""), old_name.c_str(), new_name.c_str());
}

std::string rename_tag_tooltip(const std::string &name) {
    return fill(_("Rename the tag \"%s\""), name);
}

// For the name Sea, a count of 1 gives: Tag Photo as "Sea". A count of 4 gives: Tag Photos as
// "Sea".
std::string tag_photos_label(const std::string &name, int count) {
    return by_count(count, _("Tag Photo as \"%s\""), _("Tag Photos as \"%s\""), name);
}

std::string tag_photos_tooltip(const std::string &name, int count) {
    return by_count(count, _("Tag the selected photo as \"%s\""), _("Tag the selected photos as \"%s\""), name);
}

std::string untag_photos_menu(const std::string &name, int count) {
    return by_count(count, _("Remove Tag \"%s\" From _Photo"), _("Remove Tag \"%s\" From _Photos"), name);
}

std::string untag_photos_label(const std::string &name, int count) {
    return by_count(count, _("Remove Tag \"%s\" From Photo"), _("Remove Tag \"%s\" From Photos"), name);
}

std::string untag_photos_tooltip(const std::string &name, int count) {
    return by_count(count, _("Remove tag \"%s\" from the selected photo"),
                    _("Remove tag \"%s\" from the selected photos"), name);
}

std::string rename_tag_exists_message(const std::string &name) {
    return fill(_("Unable to rename tag to \"%s\" because the tag already exists."), name);
}

std::string new_album_label(const std::string &name) {
    return fill(_("Create Album \"%s\""), name);
}

std::string add_to_album_label(const std::string &name, int count) {
    return by_count(count, _("Add Photo to Album \"%s\""), _("Add Photos to Album \"%s\""), name);
}

std::string add_to_album_tooltip(const std::string &name, int count) {
    return by_count(count, _("Add the selected photo to the album \"%s\""),
                    _("Add the selected photos to the album \"%s\""), name);
}

// The text is the same for one photo and for many, so the count stays unnamed; the parameter keeps
// the signature in line with remove_from_album_label.
std::string remove_from_album_menu(const std::string &name, int) {
    return fill(_("Remove From Album \"%s\""), name);
}

std::string remove_from_album_label(const std::string &name, int count) {
    return by_count(count, _("Remove Photo From Album \"%s\""), _("Remove Photos From Album \"%s\""), name);
}

std::string remove_from_album_tooltip(const std::string &name, int count) {
    return by_count(count, _("Remove the selected photo from the album \"%s\""),
                    _("Remove the selected photos from the album \"%s\""), name);
}

std::string rename_album_menu(const std::string &name) {
    return fill(_("Re_name Album \"%s\"..."), name);
}

std::string rename_album_label(const std::string &old_name, const std::string &new_name) {
    return printf_text(_("Rename Album \"%s\" to \"%s\""), old_name.c_str(), new_name.c_str());
}

std::string rename_album_tooltip(const std::string &name) {
    return fill(_("Rename the album \"%s\""), name);
}

std::string delete_album_menu(const std::string &name) {
    return fill(_("_Delete Album \"%s\""), name);
}

std::string delete_album_label(const std::string &name) {
    return fill(_("Delete Album \"%s\""), name);
}

std::string delete_album_tooltip(const std::string &name, int count) {
    // An empty album needs its own text, since the plural form would speak of "its 0 photos". A
    // count of 1 then takes the form without a number, and 3 gives "its 3 photos stay in the
    // library".
    if (count == 0)
        return fill(_("Delete the album \"%s\""), name);
    return printf_text(g_dngettext(GETTEXT_PACKAGE, "Delete the album \"%s\" (its photo stays in the library)",
                                   "Delete the album \"%s\" (its %d photos stay in the library)", count),
                       name.c_str(), count);
}

std::string album_exists_message(const std::string &name) {
    return fill(_("An album named \"%s\" already exists."), name);
}

std::string rename_album_exists_message(const std::string &name) {
    return fill(_("Unable to rename album to \"%s\" because the album already exists."), name);
}

std::string delete_search_menu(const std::string &name) {
    return fill(_("_Delete Search \"%s\""), name);
}

std::string delete_search_label(const std::string &name) {
    return fill(_("Delete Search \"%s\""), name);
}

std::string delete_search_tooltip(const std::string &name) {
    return fill(_("Delete saved search: \"%s\""), name);
}

std::string edit_search_menu(const std::string &name) {
    return fill(_("_Edit Search \"%s\"..."), name);
}

std::string edit_search_tooltip(const std::string &name) {
    return fill(_("Edit the search \"%s\""), name);
}

std::string rename_search_menu(const std::string &name) {
    return fill(_("Re_name Search \"%s\"..."), name);
}

std::string rename_search_label(const std::string &old_name, const std::string &new_name) {
    return printf_text(_("Rename Search \"%s\" to \"%s\""), old_name.c_str(), new_name.c_str());
}

std::string rename_search_tooltip(const std::string &name) {
    return fill(_("Rename the search \"%s\""), name);
}

std::string rename_search_exists_message(const std::string &name) {
    return fill(_("Unable to rename search to \"%s\" because the search already exists."), name);
}

std::string search_exists_message(const std::string &name) {
    return fill(_("A saved search named \"%s\" already exists."), name);
}

std::string rating_menu(Rating rating) {
    // REJECTED has to be taken out first, because star_index answers -1 for it just as for
    // UNRATED. Past this test, -1 means the unrated text.
    if (rating == Rating::REJECTED)
        return _("_Rejected");
    const int i = star_index(rating);
    return i >= 0 ? *rate_menu[i] : _("_Unrated");
}

std::string rating_label(Rating rating) {
    if (rating == Rating::REJECTED)
        return _("Rate Rejected");
    const int i = star_index(rating);
    return i >= 0 ? *rate_label[i] : _("Rate Unrated");
}

std::string rating_combo_box(Rating rating) {
    if (rating == Rating::REJECTED)
        return _("Rejected");
    // Tested on its own so that the list entry reads "Unrated", without the mnemonic underscore of
    // the menu text. The star entries can share the menu strings, which consist of stars alone.
    if (rating == Rating::UNRATED)
        return _("Unrated");
    const int i = star_index(rating);
    return i >= 0 ? *rate_menu[i] : _("_Unrated");
}

std::string rating_progress(Rating rating) {
    if (rating == Rating::REJECTED)
        return _("Setting as rejected");
    const int i = star_index(rating);
    return i >= 0 ? *rate_progress[i] : _("Setting as unrated");
}

// The star texts come from strings that generate_rating_strings has filled and are empty before
// that. The other texts are translated at each call.
std::string get_rating_filter_tooltip(RatingFilter filter) {
    switch (filter) {
    case RatingFilter::REJECTED_OR_HIGHER:
        return _("Show all photos, including rejected");
    case RatingFilter::ONE_OR_HIGHER:
        return DISPLAY_ONE_OR_HIGHER_TOOLTIP;
    case RatingFilter::TWO_OR_HIGHER:
        return DISPLAY_TWO_OR_HIGHER_TOOLTIP;
    case RatingFilter::THREE_OR_HIGHER:
        return DISPLAY_THREE_OR_HIGHER_TOOLTIP;
    case RatingFilter::FOUR_OR_HIGHER:
        return DISPLAY_FOUR_OR_HIGHER_TOOLTIP;
    // With five as the top rating, both filters let the same photos through and share one text.
    case RatingFilter::FIVE_OR_HIGHER:
    case RatingFilter::FIVE_ONLY:
        return DISPLAY_FIVE_OR_HIGHER_TOOLTIP;
    case RatingFilter::REJECTED_ONLY:
        return _("Show only rejected photos");
    // A filter without a case of its own ends here, so a newly added one shows this general text
    // until it gets a case.
    default:
        return _("Show all photos");
    }
}

std::string get_stars(Rating rating) {
    const int i = star_index(rating);
    std::string stars;
    // The index is one less than the star count, hence <=: THREE gives index 2 and three rounds.
    // For REJECTED and UNRATED the index is -1, the loop doesn't run and the result is empty.
    for (int n = 0; n <= i; ++n)
        stars += "\u2605";
    return stars;
}

// Only builds the path and doesn't touch the disk; a missing file shows when the caller opens it.
Glib::RefPtr<Gio::File> get_ui(const std::string &filename) {
    return resources_dir()->get_child("ui")->get_child(filename);
}

// Reads the file at every call, past both caches. A size of 0 or less keeps the size the file
// gives, which get_icon relies on to fill its first cache.
Glib::RefPtr<Gdk::Pixbuf> load_icon(const std::string &filename, int size) {
    const std::string path = icons_dir()->get_child(filename)->get_path();
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        pixbuf = Gdk::Pixbuf::create_from_file(path);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to load icon %s: %s", filename.c_str(), err.what().c_str());
        // The caller gets an empty pointer and must test for it before using the icon.
        return {};
    }
    return size > 0 ? scale_pixbuf(pixbuf, size, Gdk::INTERP_BILINEAR, false) : pixbuf;
}

// Looks for the scaled copy, then for the unscaled icon, and reads the file only when both are
// absent. Asking for "rejected.svg" at 16 and then at 32 reads it once and scales it twice. The
// pixbufs returned are the cached ones, so a caller that wants to draw on one must copy it first.
Glib::RefPtr<Gdk::Pixbuf> get_icon(const std::string &filename, int size) {
    const std::string key = printf_text("%s-%d", filename.c_str(), size);
    if (scaled_icon_cache != nullptr) {
        auto found = scaled_icon_cache->find(key);
        if (found != scaled_icon_cache->end())
            return found->second;
    }
    if (icon_cache == nullptr)
        icon_cache = new std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>>;
    Glib::RefPtr<Gdk::Pixbuf> icon;
    auto cached = icon_cache->find(filename);
    if (cached != icon_cache->end()) {
        icon = cached->second;
    } else {
        icon = load_icon(filename, 0);
        // A failure is not remembered: the next request tries the file again and logs again.
        if (!icon)
            return {};
        (*icon_cache)[filename] = icon;
    }
    // A size below 1 asks for the icon as loaded. Leaving here keeps keys such as "rejected.svg-0"
    // out of the second cache.
    if (size < 1)
        return icon;
    // Scaling starts from the unscaled icon and not from another scaled copy, so the result
    // doesn't depend on which sizes were asked for before.
    Glib::RefPtr<Gdk::Pixbuf> scaled = scale_pixbuf(icon, size, Gdk::INTERP_BILINEAR, false);
    if (scaled_icon_cache == nullptr)
        scaled_icon_cache = new std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>>;
    (*scaled_icon_cache)[key] = scaled;
    return scaled;
}

// The size is meant for one star. Images with several stars are requested at that size times their
// star count: for size 16, THREE asks for 48 and FIVE for 80, while REJECTED and ONE ask for 16.
Glib::RefPtr<Gdk::Pixbuf> get_rating_trinket(Rating rating, int size) {
    switch (rating) {
    case Rating::REJECTED:
        return get_icon("rejected.svg", size);
    case Rating::ONE:
        return get_icon("one-star.svg", size);
    case Rating::TWO:
        return get_icon("two-stars.svg", size * 2);
    case Rating::THREE:
        return get_icon("three-stars.svg", size * 3);
    case Rating::FOUR:
        return get_icon("four-stars.svg", size * 4);
    case Rating::FIVE:
        return get_icon("five-stars.svg", size * 5);
    // UNRATED has no image, so callers must expect an empty pointer even when all icon files are
    // present.
    default:
        return {};
    }
}

// Returns GTK's shared default theme and not a private one, so the added folder counts for other
// lookups in that theme too. init comes through here once per themed icon, which is why the search
// path is checked first.
Glib::RefPtr<Gtk::IconTheme> get_icon_theme_engine() {
    Glib::RefPtr<Gtk::IconTheme> theme = Gtk::IconTheme::get_default();
    // Every change of the search path makes the theme read its folders again: the
    // folder is appended once.
    const std::string path = icons_dir()->get_path();
    std::vector<Glib::ustring> search_path = theme->get_search_path();
    if (std::find(search_path.begin(), search_path.end(), path) == search_path.end())
        theme->append_search_path(path);
    return theme;
}

Glib::RefPtr<Gdk::Pixbuf> get_noninterpretable_badge_pixbuf() {
    // Video readers ask for it from worker threads too.
    static std::mutex mutex;
    // Held during the load as well, so two threads that ask at the same moment don't both read the
    // file and assign the shared pointer.
    std::lock_guard<std::mutex> lock(mutex);
    if (!noninterpretable_badge) {
        const std::string path = icons_dir()->get_child("noninterpretable-video.png")->get_path();
        try {
            noninterpretable_badge = Gdk::Pixbuf::create_from_file(path);
        } catch (const Glib::Error &err) {
            // The pointer stays empty after a failure. The caller receives it that way, and the
            // next call tries the file again.
            LOG_ERROR("VideoReader can't load noninterpretable badge image: %s", err.what().c_str());
        }
    }
    return noninterpretable_badge;
}

// Stores the image under the stock id, replacing an icon set already there. A file that can't be
// read leaves the factory as it was.
void add_stock_icon(const Glib::RefPtr<Gio::File> &file, const std::string &stock_id) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        pixbuf = Gdk::Pixbuf::create_from_file(file->get_path());
    } catch (const Glib::Error &err) {
        LOG_ERROR("%s", err.what().c_str());
        return;
    }
    // Lets an icon be added before init has run. The factory made here is not registered as a
    // default.
    if (!factory)
        factory = Gtk::IconFactory::create();
    factory->add(Gtk::StockID(stock_id), Gtk::IconSet(pixbuf));
}

// Works in four steps: find the icon in the theme, load it, let the optional modify function
// change the pixels, then store it. A failure in the first two leaves the stock id unset.
void add_stock_icon_from_themed_icon(const std::string &icon_name, const std::string &stock_id,
                                     const std::function<void(const Glib::RefPtr<Gdk::Pixbuf> &)> &modify) {
    Glib::RefPtr<Gtk::IconTheme> theme = get_icon_theme_engine();
    // The forced size makes GTK scale the icon when the theme has no picture of exactly 24 pixels.
    Gtk::IconInfo info = theme->lookup_icon(icon_name, 24, Gtk::ICON_LOOKUP_FORCE_SIZE);
    if (!info) {
        // The installed theme decides which icon names exist, so a miss is only a debug message
        // and the start goes on.
        LOG_DEBUG("unable to load icon for: %s", stock_id.c_str());
        return;
    }
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        pixbuf = info.load_icon();
    } catch (const Glib::Error &err) {
        LOG_DEBUG("%s", err.what().c_str());
        return;
    }
    if (!pixbuf)
        return;
    // The function returns nothing, so it has to change the pixbuf in place, and it must do so
    // before the icon set is built from it.
    if (modify)
        modify(pixbuf);
    if (!factory)
        factory = Gtk::IconFactory::create();
    factory->add(Gtk::StockID(stock_id), Gtk::IconSet(pixbuf));
}

// Gives the local help folder with a slash at its end, or nothing when the program's folder is
// unknown or the folder has no index. With the program in /opt/demo the result is
// "/opt/demo/help/C/".
std::optional<std::string> get_help_path() {
    Glib::RefPtr<Gio::File> exec_dir = AppDirs::get_exec_dir();
    if (!exec_dir)
        return std::nullopt;
    Glib::RefPtr<Gio::File> c_dir = exec_dir->get_child("help")->get_child("C");
    // The index page stands for the whole folder: without it the folder counts as absent, and
    // launch_help takes the URI instead.
    if (!c_dir->get_child("index.page")->query_exists())
        return std::nullopt;
    std::string path = c_dir->get_path();
    // launch_help appends the page name directly, so without the slash folder and page would run
    // together.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

void launch_help(const Glib::RefPtr<Gdk::Screen> &screen, const std::optional<std::string> &page) {
    const std::optional<std::string> help_path = get_help_path();
    if (help_path) {
        // Without a page the target is the help folder itself.
        const std::string target = *help_path + page.value_or("");
        std::vector<std::string> argv = {"gnome-help", target};
        std::vector<std::string> envp = Glib::listenv();
        std::vector<std::string> env;
        // The child gets a copy of the environment without DISPLAY, so that the entry for the
        // given screen, added below, is the only one and the help window opens on that screen.
        for (const std::string &name : envp)
            if (name != "DISPLAY")
                env.push_back(name + "=" + Glib::getenv(name));
        if (screen) {
            // GDK hands over a newly allocated string, which is copied into the list and must then
            // be freed with g_free.
            gchar *display_name = gdk_screen_make_display_name(screen->gobj());
            env.push_back(std::string("DISPLAY=") + display_name);
            g_free(display_name);
        }
        // A start error goes back to the caller.
        Glib::spawn_async(AppDirs::get_exec_dir()->get_path(), argv, env,
                          Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_STDERR_TO_DEV_NULL);
        return;
    }
    // Reached only without a local help folder; the desktop then chooses the program that handles
    // the URI.
    sys_show_uri(screen, "ghelp:orvantello" + page.value_or(""));
}

} // namespace Resources
