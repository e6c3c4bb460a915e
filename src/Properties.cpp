/*
 * Turns what is selected on a page, or the whole page when nothing is selected, into a table of
 * bold labels and values. An update clears the old rows and fields, collects the page's views,
 * hands them to the single or the multiple getter to fill fields, and then adds rows from those
 * fields. Two tables build on this base: one summarises items, dates and exposure, the other lists
 * file and camera details inside a dialog. Fields hold sentinel values (0, -1 or an empty string)
 * until a getter fills them, so clearing must come before gathering, and gathering before adding
 * rows.
 */
#include "Properties.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/alignment.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stock.h>

#include <algorithm>

#include "Album.h"
#include "AppWindow.h"
#include "Debug.h"
#include "Event.h"
#include "MediaInterfaces.h"
#include "Orientation.h"
#include "Page.h"
#include "Photo.h"
#include "Tag.h"
#include "VideoSupport.h"
#include "camera/ImportSource.h"
#include "core/DataView.h"
#include "core/SourceTypes.h"
#include "core/ViewCollection.h"
#include "photos/PhotoMetadata.h"
#include "tags/TagPage.h"
#include "util/Cast.h"
#include "util/String.h"
#include "util/Time.h"

namespace {

constexpr const char LOG_PREFIX[] = "Properties";

// The function object is created on first use and is not deleted, so it stays usable while other
// statics are destroyed at exit. An empty function means that current_time() reads the real clock.
// The source is shared by all tables in the process.
std::function<int64_t()> &now_source() {
    static auto *source = new std::function<int64_t()>();
    return *source;
}

int64_t current_time() {
    const std::function<int64_t()> &source = now_source();
    return source ? source() : now_sec();
}

// Takes ownership of a string allocated by GLib: it is copied and then freed, so the caller must
// not use the pointer afterwards. Null gives an empty string, and g_free accepts null.
std::string take_text(gchar *text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

std::string value_or_empty(const std::optional<std::string> &text) {
    return text ? *text : std::string();
}

// Converts to the local time zone. localtime_r writes into our own struct, so two results, such as
// a start and an end, can be held at once without one overwriting the other.
struct tm local_tm(int64_t seconds) {
    const time_t time = static_cast<time_t>(seconds);
    struct tm result = {};
    localtime_r(&time, &result);
    return result;
}

// Widens [start, end] by a time that is not 0; 0 in start or end counts as unset.
void widen(int64_t time, int64_t &start, int64_t &end) {
    if (time == 0)
        return;
    // From an unset range, a time of 100 gives [100, 100]; a following 50 gives [50, 100], and 70
    // then changes nothing.
    if (start == 0 || time < start)
        start = time;
    if (end == 0 || time > end)
        end = time;
}

// The count is used twice: gettext picks the plural form for the language from it, and it then
// fills the %d. Callers pass counts of 0 or more, since a negative one would become a huge
// unsigned number.
std::string count_text(const char *singular, const char *plural, int count) {
    return printf_text(g_dngettext(GETTEXT_PACKAGE, singular, plural, static_cast<unsigned long>(count)), count);
}

// The result is markup, with the multiplication sign as a character entity, so it must go to
// add_line() without being escaped again.
std::string dimensions_text(const Dimensions &dim) {
    return printf_text("%d &#215; %d", dim.width, dim.height);
}

} // namespace

// ---- Properties ----

Properties::Properties() : Gtk::Table(1, 2, false) {
    set_row_spacings(0);
    set_col_spacings(6);
}

Properties::~Properties() = default;

// Replaces the clock for later date texts; rows already built keep their wording. Passing an empty
// function restores the real clock.
void Properties::set_now_source(std::function<int64_t()> source) {
    now_source() = std::move(source);
}

void Properties::add_line(const char *label_text, const char *info_text) {
    // Null has to be caught here, because building a std::string from a null pointer is undefined.
    CHECK_OR_RETURN(label_text != nullptr);
    CHECK_OR_RETURN(info_text != nullptr);
    add_line(std::string(label_text), std::string(info_text));
}

// The two arguments are treated differently: the label is plain text and is escaped here, while
// the value is taken as markup. Callers must escape values that come from files or users, or a
// name such as "A & B" would be invalid markup.
void Properties::add_line(const std::string &label_text, const std::string &info_text) {
    auto *label = Gtk::manage(new Gtk::Label());
    label->set_markup("<span font_weight=\"bold\">" + guarded_markup_escape_text(label_text) + "</span>");
    label->set_justify(Gtk::JUSTIFY_RIGHT);
    label->set_alignment(1.0, 0.5);
    auto *info = Gtk::manage(new Gtk::Label());
    info->set_markup(info_text);
    info->set_alignment(0.0, 0.5);
    info->set_selectable(true);
    info->set_ellipsize(Pango::ELLIPSIZE_END);
    // The next free row is line_count_, and the table grows when a cell is attached past its end.
    // The counter must match the rows added, since get_rows() sizes its result by it.
    const auto row = static_cast<guint>(line_count_);
    attach(*label, 0, 1, row, row + 1, Gtk::FILL, Gtk::FILL);
    // The default attach options let the value column expand, so it takes the spare width while
    // the label column stays as wide as its text.
    attach(*info, 1, 2, row, row + 1);
    ++line_count_;
}

// Reads the rows back from the widgets themselves. Each label is placed by its attach position, so
// the order in which GTK lists the children does not matter.
std::vector<Properties::Row> Properties::get_rows() const {
    std::vector<Row> rows(static_cast<size_t>(line_count_));
    GList *children = gtk_container_get_children(GTK_CONTAINER(const_cast<GtkTable *>(gobj())));
    for (GList *l = children; l != nullptr; l = l->next) {
        GtkWidget *child = GTK_WIDGET(l->data);
        if (!GTK_IS_LABEL(child))
            continue;
        guint top = 0;
        guint left = 0;
        gtk_container_child_get(GTK_CONTAINER(const_cast<GtkTable *>(gobj())), child, "top-attach", &top, "left-attach",
                                &left, nullptr);
        // Guards the index below: a label beyond the counted rows is left out.
        if (top >= rows.size())
            continue;
        Row &row = rows[top];
        if (left == 0) {
            row.label = gtk_label_get_text(GTK_LABEL(child));
        } else {
            // The first call returns the string with its markup as it was set, the second the text
            // as displayed, with tags removed and entities resolved.
            row.value_markup = gtk_label_get_label(GTK_LABEL(child));
            row.value_text = gtk_label_get_text(GTK_LABEL(child));
        }
    }
    // Frees the list cells; the widgets still belong to the table.
    g_list_free(children);
    return rows;
}

// An empty region from 0 to 0 removes the highlight but leaves the labels selectable.
void Properties::unselect_text() {
    for (Gtk::Widget *child : get_children())
        if (auto *label = dynamic_cast<Gtk::Label *>(child))
            label->select_region(0, 0);
}

std::string Properties::get_prettyprint_time(const struct tm &time) {
    std::string text = format_calendar(_("%I:%M %p"), time);
    if (!text.empty() && text[0] == '0')
        text.erase(0, 1);
    return text;
}

std::string Properties::get_prettyprint_date(const struct tm &date) {
    // Both sides are compared as local calendar days, by year and day of the year, so the time of
    // day has no influence.
    const struct tm today = local_tm(current_time());
    if (date.tm_year == today.tm_year && date.tm_yday == today.tm_yday)
        return _("Today");
    // Only within one year: 31 December seen on 1 January is a plain date.
    if (date.tm_year == today.tm_year && date.tm_yday == today.tm_yday - 1)
        return _("Yesterday");
    return format_local_date(date);
}

void Properties::update_properties(Page *page) {
    // Without this, rows and field values of the previous selection would mix with the new ones.
    // The closing show_all() is needed because newly made labels start out hidden.
    clear_properties();
    internal_update_properties(page);
    show_all();
}

void Properties::get_single_properties(const std::shared_ptr<DataView> &) {}

void Properties::get_multiple_properties(const std::vector<std::shared_ptr<DataView>> *) {}

namespace {

// The object as a T, sharing its ownership, or none: asked of every item of a
// page, the cast is made once per kind.
template <typename T, typename From> std::shared_ptr<T> shared_as(const std::shared_ptr<From> &object) {
    T *cast = object ? cast_by_kind<T>(*object) : nullptr;
    // The aliasing constructor shares the reference count of the original object while pointing at
    // the cast one, so the object stays alive as long as the result does.
    return cast ? std::shared_ptr<T>(object, cast) : nullptr;
}

} // namespace

// Without a page or a view, or with no views to describe, neither getter runs and the fields keep
// their cleared values.
void Properties::get_properties(Page *page) {
    if (page == nullptr || !page->get_view())
        return;
    const std::shared_ptr<ViewCollection> &view = page->get_view();
    // A selection takes precedence over the page's full contents. One selected photo among fifty
    // gets the single getter; with nothing selected, all fifty go to the multiple one.
    DataSet::View items = view->get_selected_count() > 0 ? view->get_selected() : view->get_all();
    std::vector<std::shared_ptr<DataView>> views;
    for (const std::shared_ptr<DataObject> &object : items)
        if (auto data_view = shared_as<DataView>(object))
            views.push_back(std::move(data_view));
    if (views.empty())
        return;
    if (views.size() == 1)
        get_single_properties(views.front());
    else
        get_multiple_properties(&views);
}

void Properties::clear_properties() {
    // get_children() returns a separate list, so removing widgets inside the loop does not disturb
    // it. The labels are managed, so they are deleted once removed.
    for (Gtk::Widget *child : get_children())
        remove(*child);
    line_count_ = 0;
}

// The base step gathers data without adding rows. Subclasses call it first and then build their
// rows from the fields.
void Properties::internal_update_properties(Page *page) {
    get_properties(page);
}

// ---- BasicProperties ----

std::unique_ptr<BasicProperties> BasicProperties::create() {
    return std::unique_ptr<BasicProperties>(new BasicProperties());
}

void BasicProperties::clear_properties() {
    Properties::clear_properties();
    title_.clear();
    start_time_ = 0;
    end_time_ = 0;
    dimensions_ = Dimensions();
    // For counts, -1 means "does not apply" and hides the row, while 0 is a real count that can be
    // shown as "0 Photos". For times, 0 means unset.
    photo_count_ = -1;
    event_count_ = -1;
    album_count_ = -1;
    video_count_ = -1;
    exposure_.clear();
    aperture_.clear();
    iso_.clear();
    duration_ = 0;
}

void BasicProperties::get_single_properties(const std::shared_ptr<DataView> &view) {
    Properties::get_single_properties(view);
    const std::shared_ptr<DataSource> &source = view->get_source();
    if (!source)
        return;
    title_ = source->get_name();

    std::shared_ptr<PhotoMetadata> metadata;
    auto photo = std::dynamic_pointer_cast<PhotoSource>(source);
    auto camera_photo = std::dynamic_pointer_cast<PhotoImportSource>(source);
    // Library photos and photos still on a camera share the metadata code below; they differ in
    // where the time and the final dimensions come from.
    if (photo) {
        start_time_ = end_time_ = get_effective_exposure_time(photo);
        metadata = photo->get_metadata();
    } else if (camera_photo) {
        start_time_ = end_time_ = camera_photo->get_exposure_time();
        metadata = camera_photo->get_metadata();
    }
    if (photo || camera_photo) {
        if (metadata) {
            exposure_ = value_or_empty(metadata->get_exposure_string());
            aperture_ = value_or_empty(metadata->get_aperture_string(true));
            iso_ = value_or_empty(metadata->get_iso_string());
            const std::optional<Dimensions> pixels = metadata->get_pixel_dimensions();
            // Metadata holds the stored pixel size, so it is turned by the orientation: 4000 by
            // 3000 with a quarter turn is shown as 3000 by 4000.
            dimensions_ = pixels ? orientation::rotate_dimensions(metadata->get_orientation(), *pixels) : Dimensions();
        }
        // A library photo reports its own dimensions, which replace those from the metadata and
        // also work when there is no metadata.
        if (photo)
            dimensions_ = photo->get_dimensions();
        return;
    }
    if (auto event = std::dynamic_pointer_cast<EventSource>(source)) {
        start_time_ = event->get_start_time();
        end_time_ = event->get_end_time();
        photo_count_ = event->get_media_count();
    } else if (auto album = std::dynamic_pointer_cast<Album>(source)) {
        photo_count_ = album->get_sources_count();
    } else if (auto video = std::dynamic_pointer_cast<Video>(source)) {
        duration_ = video->get_clip_duration();
        // The frame size is read for interpretable videos; otherwise the dimensions stay empty and
        // no size row appears.
        if (video->get_is_interpretable())
            dimensions_ = video->get_frame_dimensions();
        start_time_ = end_time_ = get_effective_exposure_time(video);
    } else if (auto camera_video = std::dynamic_pointer_cast<VideoImportSource>(source)) {
        start_time_ = end_time_ = camera_video->get_exposure_time();
    }
}

void BasicProperties::get_multiple_properties(const std::vector<std::shared_ptr<DataView>> *views) {
    Properties::get_multiple_properties(views);
    // Starting from 0 instead of -1 makes the item rows appear for a group, even when it holds no
    // photos.
    photo_count_ = 0;
    video_count_ = 0;
    if (views == nullptr)
        return;
    for (const std::shared_ptr<DataView> &view : *views) {
        const std::shared_ptr<DataSource> &source = view->get_source();
        if (auto photo = shared_as<PhotoSource>(source)) {
            widen(get_effective_exposure_time(photo), start_time_, end_time_);
            ++photo_count_;
        } else if (auto camera_photo = shared_as<PhotoImportSource>(source)) {
            widen(camera_photo->get_exposure_time(), start_time_, end_time_);
            ++photo_count_;
        } else if (auto event = shared_as<EventSource>(source)) {
            // The count goes from -1 straight to 1, so a group without events keeps -1 and gets no
            // "0 Events" row. Albums below are counted the same way.
            event_count_ = event_count_ < 0 ? 1 : event_count_ + 1;
            const int64_t event_start = event->get_start_time();
            const int64_t event_end = event->get_end_time();
            if (event_start != 0 && (start_time_ == 0 || start_time_ > event_start))
                start_time_ = event_start;
            // An event may have a start but no end. With an unset range, start 100 and end 0, the
            // first test fails and the second sets the end to 100, so the range is still complete.
            if (event_end != 0 && (end_time_ == 0 || end_time_ < event_end))
                end_time_ = event_end;
            else if (end_time_ == 0 || end_time_ < event_start)
                end_time_ = event_start;
            photo_count_ += event->get_media_count();
        } else if (auto album = shared_as<Album>(source)) {
            album_count_ = album_count_ < 0 ? 1 : album_count_ + 1;
            // An album adds the dates of its contents to the range. Media without a date is
            // skipped by the cast, but still counts in the total below.
            for (const std::shared_ptr<MediaSource> &media : album->get_sources())
                if (dynamic_cast<Dateable *>(media.get()) != nullptr)
                    widen(get_effective_exposure_time(media), start_time_, end_time_);
            photo_count_ += album->get_sources_count();
        } else if (auto video = shared_as<VideoSource>(source)) {
            widen(get_effective_exposure_time(video), start_time_, end_time_);
            ++video_count_;
        } else if (auto camera_video = shared_as<VideoImportSource>(source)) {
            widen(camera_video->get_exposure_time(), start_time_, end_time_);
            ++video_count_;
        }
    }
}

void BasicProperties::get_properties(Page *page) {
    Properties::get_properties(page);
    // Copies the known end of the range to the missing one, so later code can test start_time_
    // alone. If both are 0, they stay 0 and no date rows appear.
    if (end_time_ == 0)
        end_time_ = start_time_;
    if (start_time_ == 0)
        start_time_ = end_time_;
}

void BasicProperties::internal_update_properties(Page *page) {
    // Must come first: it fills the fields that the rows below read.
    Properties::internal_update_properties(page);

    // A tag page with several items has no single source name, so the tag's name serves as the
    // title.
    if (title_.empty())
        if (auto *tag_page = dynamic_cast<TagPage *>(page); tag_page != nullptr && tag_page->get_tag())
            title_ = tag_page->get_tag()->get_name();
    if (!title_.empty())
        add_line(_("Title:"), guarded_markup_escape_text(title_));

    if (photo_count_ >= 0) {
        const char *label = _("Items:");
        // The heading goes on the first row and is blank after that. Two albums with five photos
        // give "Items: 2 Albums" and, under it, "5 Photos" with no label.
        const auto item_line = [this, &label](const std::string &text) {
            add_line(label, text);
            label = "";
        };
        if (album_count_ >= 0)
            item_line(count_text("%d Album", "%d Albums", album_count_));
        if (event_count_ >= 0)
            item_line(count_text("%d Event", "%d Events", event_count_));
        // Leaves out "0 Photos" when there are videos: 0 and 3 give "3 Videos", 4 and 3 give both
        // rows, and 0 and 0 give "0 Photos".
        if (photo_count_ == 0 && video_count_ > 0) {
            item_line(count_text("%d Video", "%d Videos", video_count_));
        } else {
            item_line(count_text("%d Photo", "%d Photos", photo_count_));
            if (video_count_ > 0)
                item_line(count_text("%d Video", "%d Videos", video_count_));
        }
    }

    if (start_time_ != 0) {
        const struct tm start = local_tm(start_time_);
        const struct tm end = local_tm(end_time_);
        const std::string start_date = get_prettyprint_date(start);
        const std::string end_date = get_prettyprint_date(end);
        const std::string start_clock = get_prettyprint_time(start);
        const std::string end_clock = get_prettyprint_time(end);
        // The formatted texts are compared, not the raw times, so differences too small to be
        // displayed do not split a row. 14:05:10 and 14:05:50 on one day both read "2:05 PM" and
        // give a single time row. A range over several days shows dates without times.
        if (start_date == end_date) {
            add_line(_("Date:"), start_date);
            if (start_clock == end_clock) {
                add_line(_("Time:"), start_clock);
            } else {
                add_line(_("From:"), start_clock);
                add_line(_("To:"), end_clock);
            }
        } else {
            add_line(_("From:"), start_date);
            add_line(_("To:"), end_date);
        }
    }

    if (dimensions_.has_area())
        add_line(_("Size:"), dimensions_text(dimensions_));

    if (duration_ > 0)
        add_line(_("Duration:"), printf_text(_("%.1f seconds"), duration_));

    // The exposure and ISO texts come from the file; only the aperture's italic
    // "f" is markup of our own.
    const std::string exposure = guarded_markup_escape_text(exposure_);
    const std::string iso = guarded_markup_escape_text(iso_);
    if (exposure.empty() && aperture_.empty() && iso.empty())
        return;
    std::string exposure_text = exposure;
    // Joins the two with a comma when both exist, and otherwise keeps whichever one is present.
    if (!aperture_.empty())
        exposure_text = exposure_text.empty() ? aperture_ : exposure_text + ", " + aperture_;
    // With both exposure and aperture the row is already long, so ISO gets a row of its own with a
    // blank label. If one is missing, ISO joins it, as in "f/8, ISO 200"; if both are missing, it
    // stands alone. The early return above ensures that there is something to show here.
    if (!exposure.empty() && !aperture_.empty()) {
        add_line(_("Exposure:"), exposure_text);
        if (!iso.empty())
            add_line("", "ISO " + iso);
    } else if (iso.empty()) {
        add_line(_("Exposure:"), exposure_text);
    } else if (!exposure_text.empty()) {
        add_line(_("Exposure:"), exposure_text + ", ISO " + iso);
    } else {
        add_line(_("Exposure:"), "ISO " + iso);
    }
}

// ---- ExtendedPropertiesWindowExtendedProperties ----

void ExtendedPropertiesWindowExtendedProperties::clear_properties() {
    Properties::clear_properties();
    file_path_.clear();
    filesize_ = 0;
    original_dim_ = Dimensions();
    camera_make_.clear();
    camera_model_.clear();
    flash_.clear();
    focal_length_.clear();
    // -1 marks a coordinate as not read; gps_text() turns it into an empty value.
    gps_lat_ = -1;
    gps_lat_ref_.clear();
    gps_long_ = -1;
    gps_long_ref_.clear();
    gps_alt_ = -1;
    artist_.clear();
    copyright_.clear();
    software_.clear();
    exposure_bias_.clear();
    ocr_text_.clear();
}

void ExtendedPropertiesWindowExtendedProperties::get_single_properties(const std::shared_ptr<DataView> &view) {
    Properties::get_single_properties(view);
    // Sources that are not media, such as events, end here and leave the fields cleared. The rows
    // are still added later, with empty values.
    auto media = std::dynamic_pointer_cast<MediaSource>(view->get_source());
    if (!media)
        return;
    if (Glib::RefPtr<Gio::File> file = media->get_file())
        file_path_ = file->get_path();
    filesize_ = media->get_filesize();

    auto photo = std::dynamic_pointer_cast<Photo>(media);
    if (!photo)
        return;
    if (std::optional<std::string> text = photo->get_ocr_text()) {
        std::string one_line = *text;
        // Line breaks become spaces so that the text fits on one row. "a\nb\n" turns into "a b "
        // and, after trimming, "a b".
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        std::replace(one_line.begin(), one_line.end(), '\r', ' ');
        // g_strstrip trims in place and returns the same pointer, so it needs a writable copy,
        // which take_text() then frees.
        ocr_text_ = take_text(g_strstrip(g_strdup(one_line.c_str())));
    }
    std::shared_ptr<PhotoMetadata> metadata = photo->get_metadata();
    if (!metadata)
        return;
    // These are the stored pixel dimensions without the orientation applied, so width and height
    // can be swapped compared with the size row of BasicProperties.
    original_dim_ = metadata->get_pixel_dimensions().value_or(Dimensions());
    camera_make_ = value_or_empty(metadata->get_camera_make());
    camera_model_ = value_or_empty(metadata->get_camera_model());
    flash_ = value_or_empty(metadata->get_flash_string());
    focal_length_ = value_or_empty(metadata->get_focal_length_string());
    exposure_bias_ = value_or_empty(metadata->get_exposure_bias());
    artist_ = value_or_empty(metadata->get_artist());
    copyright_ = value_or_empty(metadata->get_copyright());
    software_ = value_or_empty(metadata->get_software());
    // Coordinates are read into locals and copied on success, so a failed read leaves the cleared
    // values in the fields.
    double longitude = -1;
    double latitude = -1;
    double altitude = -1;
    std::optional<std::string> longitude_ref;
    std::optional<std::string> latitude_ref;
    if (metadata->get_gps(longitude, longitude_ref, latitude, latitude_ref, altitude)) {
        gps_long_ = longitude;
        gps_long_ref_ = value_or_empty(longitude_ref);
        gps_lat_ = latitude;
        gps_lat_ref_ = value_or_empty(latitude_ref);
        gps_alt_ = altitude;
    }
}

void ExtendedPropertiesWindowExtendedProperties::internal_update_properties(Page *page) {
    Properties::internal_update_properties(page);
    // Every value comes from outside; only the dimensions' sign is our markup.
    const auto gps_text = [](double value, const std::string &ref) {
        return value != -1 && !ref.empty() ? printf_text("%f °%s", value, guarded_markup_escape_text(ref).c_str())
                                           : std::string();
    };
    std::string size_text;
    // A size of 0 counts as unknown and leaves the value blank. The GLib call is deprecated, hence
    // the guards around it; it uses units of 1024, where g_format_size() would use 1000 and show
    // other numbers.
    if (filesize_ != 0) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        size_text = take_text(g_format_size_for_display(filesize_));
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    // All the rows below are added even when their value is empty, so the layout stays the same
    // from one photo to the next.
    add_line(_("Location:"), guarded_markup_escape_text(file_path_));
    add_line(_("File size:"), size_text);
    add_line(_("Original dimensions:"), original_dim_.has_area() ? dimensions_text(original_dim_) : std::string());
    add_line(_("Camera make:"), guarded_markup_escape_text(camera_make_));
    add_line(_("Camera model:"), guarded_markup_escape_text(camera_model_));
    add_line(_("Flash:"), guarded_markup_escape_text(flash_));
    add_line(_("Focal length:"), guarded_markup_escape_text(focal_length_));
    add_line(_("Exposure bias:"), guarded_markup_escape_text(exposure_bias_));
    add_line(_("GPS latitude:"), gps_text(gps_lat_, gps_lat_ref_));
    add_line(_("GPS longitude:"), gps_text(gps_long_, gps_long_ref_));
    add_line(_("Artist:"), guarded_markup_escape_text(artist_));
    add_line(_("Copyright:"), guarded_markup_escape_text(copyright_));
    add_line(_("Software:"), guarded_markup_escape_text(software_));
    add_line(_("Recognized text:"), guarded_markup_escape_text(ocr_text_));
}

// ---- ExtendedPropertiesWindow ----

std::unique_ptr<ExtendedPropertiesWindow> ExtendedPropertiesWindow::create(Gtk::Window *owner) {
    CHECK_OR_RETURN_VAL(owner != nullptr, nullptr);
    return std::unique_ptr<ExtendedPropertiesWindow>(new ExtendedPropertiesWindow(*owner));
}

ExtendedPropertiesWindow::ExtendedPropertiesWindow(Gtk::Window &owner) {
    set_title(_("Extended Information"));
    set_size_request(300, -1);
    set_default_size(520, -1);
    set_position(Gtk::WIN_POS_CENTER);
    set_transient_for(owner);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    set_focus_on_map(true);
    // Needed for grab_focus() in show_all_vfunc(), which puts the focus on the window itself.
    set_can_focus(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);

    auto *alignment = Gtk::manage(new Gtk::Alignment(0.5, 0.5, 1, 1));
    alignment->set_padding(4, 4, 4, 4);
    // The table is a member of the window and not managed, so it lives as long as the window. The
    // alignments and the button are managed and belong to their containers.
    alignment->add(properties_);
    get_vbox()->pack_start(*alignment, true, true);

    close_button_ = Gtk::manage(new Gtk::Button(Gtk::Stock::CLOSE));
    // Closing hides the window and does not destroy it, so the same object can be shown again.
    close_connection_ = close_button_->signal_clicked().connect([this] { hide(); });
    auto *button_alignment = Gtk::manage(new Gtk::Alignment(1.0, 0.5, 0, 0));
    button_alignment->set_padding(0, 0, 0, 8);
    button_alignment->add(*close_button_);
    get_action_area()->add(*button_alignment);
}

ExtendedPropertiesWindow::~ExtendedPropertiesWindow() {
    // The handler captures this, so it is cut off before the window's members are destroyed.
    close_connection_.disconnect();
}

void ExtendedPropertiesWindow::update_properties(Page *page) {
    properties_.update_properties(page);
}

void ExtendedPropertiesWindow::show_all_vfunc() {
    // The base call comes first because showing the window can move the focus to a selectable
    // label, which then selects its text. The selection is cleared after that, and the focus is
    // taken away from the labels.
    Gtk::Dialog::show_all_vfunc();
    // No value shows as selected.
    properties_.unselect_text();
    grab_focus();
}

bool ExtendedPropertiesWindow::on_button_press_event(GdkEventButton *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    // Pressing the left button on the window's background drags the whole window. The drag needs
    // screen coordinates, hence the root values. Other buttons get the default handling, but the
    // event counts as handled either way.
    if (event->button == 1)
        begin_move_drag(static_cast<int>(event->button), static_cast<int>(event->x_root),
                        static_cast<int>(event->y_root), event->time);
    else
        Gtk::Dialog::on_button_press_event(event);
    return true;
}

bool ExtendedPropertiesWindow::on_key_press_event(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const char *name = gdk_keyval_name(event->keyval);
    // gdk_keyval_name returns null for an unknown key value, so that is tested before the string
    // is built.
    if (name != nullptr && std::string(name) == "Escape") {
        hide();
        return true;
    }
    // The main window's keys also work while this dialog has the focus.
    AppWindow *app = AppWindow::get_instance();
    if (app == nullptr)
        return false;
    gboolean handled = FALSE;
    // Passes the same event on to the main window's key handlers and returns their answer, so a
    // key they do not use can still be processed further by GTK.
    g_signal_emit_by_name(app->gobj(), "key-press-event", event, &handled);
    return handled != FALSE;
}

bool ExtendedPropertiesWindow::on_delete_event(GdkEventAny *) {
    hide();
    // Returning true stops GTK's default response to the close request, which would destroy the
    // window.
    return true;
}
