/*
 * Hands photos and videos to nautilus-sendto and turns photos into the desktop background. Sending
 * and the slideshow both work in two halves: a start function puts an exporter in a slot of the
 * shared State, and a completion callback empties the slot and uses the exported files. While a
 * slot is full, a new request of that kind returns without doing anything. The slideshow exports
 * into a staging folder, describes the photos in a temporary XML file, moves them into place and
 * then swaps the XML, so the old background stays usable until the new one is complete. init() has
 * to come first, as it finds the program and the umask used later.
 */
#include "DesktopIntegration.h"

#include <gio/gio.h>
#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unordered_set>

#include "AppDirs.h"
#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Exporter.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "util/File.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "DesktopIntegration";

namespace DesktopIntegration {

namespace {

// State shared by the functions here. An exporter slot is filled while its export runs and empty
// otherwise. The two slideshow times are kept here because the completion callback, which needs
// them, receives nothing but the exporter.
struct State {
    int init_count = 0;
    bool send_to_installed = false;
    mode_t umask = 022;
    std::shared_ptr<ExporterUI> send_to_exporter;
    std::shared_ptr<ExporterUI> desktop_slideshow_exporter;
    double desktop_slideshow_duration = 0;
    double desktop_slideshow_transition = 0;
};

// Allocated once and never deleted, so a callback that arrives during program exit still finds it.
State &state() {
    static auto *instance = new State();
    return *instance;
}

// The umask without changing it: the kernel reports it in the process status, so
// no thread can ever create a file under a wrong one.
mode_t read_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number after the six characters of the label is octal, and strtoul() skips the blank
        // before it: "0022" is read as 022, which is 18 in decimal.
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    // Without that line (an old kernel), read it the classic way; init runs on the
    // main thread before any export job.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

Glib::RefPtr<Gio::File> wallpaper_dir() {
    return AppDirs::get_data_subdir("wallpaper");
}

// A failure is only logged, so the caller goes on and still uses the file.
void set_background_mode(const Glib::RefPtr<Gio::File> &file) {
    if (g_chmod(file->get_path().c_str(), get_background_file_mode()) != 0)
        LOG_WARNING("Unable to set the mode of %s: %s", file->get_path().c_str(), g_strerror(errno));
}

} // namespace

void init() {
    State &s = state();
    // Calls are counted, and just the one that raises the count from 0 does the lookups. Once
    // terminate() has balanced the calls, the next init() looks again.
    if (s.init_count++ > 0)
        return;
    gchar *found = g_find_program_in_path("nautilus-sendto");
    s.send_to_installed = found != nullptr;
    g_free(found);
    s.umask = read_umask();
}

void terminate() {
    State &s = state();
    if (s.init_count > 0)
        s.init_count--;
}

// The usual 0644 less what the user's umask forbids: 022 leaves 0644, 027 gives 0640 and 077 gives
// 0600.
mode_t get_background_file_mode() {
    return 0644 & ~state().umask;
}

// Starts the program without waiting for it; a failed start is thrown as Glib::Error. The first
// element names the program and is searched for in PATH. The child runs in "/", so file arguments
// need absolute paths.
void spawn_async(const std::vector<std::string> &argv) {
    // These pointers borrow the strings of argv, which outlive the call. The const_cast only
    // satisfies the C signature, and the null marks the end of the list.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    GError *error = nullptr;
    if (!g_spawn_async("/", args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
        Glib::Error::throw_exception(error);
}

std::vector<Glib::RefPtr<Gio::AppInfo>> get_apps_for_mime_types(const std::vector<std::string> &mime_types) {
    std::vector<Glib::RefPtr<Gio::AppInfo>> apps;
    for (const std::string &mime_type : mime_types) {
        gchar *content_type = g_content_type_from_mime_type(mime_type.c_str());
        if (content_type == nullptr)
            break;
        GList *list = g_app_info_get_all_for_type(content_type);
        g_free(content_type);
        for (GList *item = list; item != nullptr; item = item->next) {
            // Take ownership of the list's reference.
            Glib::RefPtr<Gio::AppInfo> app = Glib::wrap(G_APP_INFO(item->data), false);
            // The display name is the key for both tests below. An application that handles
            // several of the types is kept once, from the first type that lists it.
            const std::string name = app->get_name();
            // The program never offers itself.
            if (name.find("Orvantello") != std::string::npos)
                continue;
            const bool known = std::any_of(apps.begin(), apps.end(), [&](const Glib::RefPtr<Gio::AppInfo> &other) {
                return other->get_name() == name;
            });
            if (!known)
                apps.push_back(app);
        }
        // Frees just the links, since each wrapper above has taken over the reference of its
        // element.
        g_list_free(list);
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const Glib::RefPtr<Gio::AppInfo> &a, const Glib::RefPtr<Gio::AppInfo> &b) {
                         return utf8_ci_compare(a->get_name(), b->get_name()) < 0;
                     });
    return apps;
}

// Picks by the caller's preferences and does not ask for the system's default. The order of
// preferred_apps decides before the order of the applications, and a name matches if it contains
// the preferred text, with case counting: "Edit" finds "Photo Editor". The result is empty when
// nothing matches.
Glib::RefPtr<Gio::AppInfo> get_default_app_for_mime_types(const std::vector<std::string> &mime_types,
                                                          const std::vector<std::string> &preferred_apps) {
    const std::vector<Glib::RefPtr<Gio::AppInfo>> apps = get_apps_for_mime_types(mime_types);
    for (const std::string &preferred : preferred_apps) {
        for (const Glib::RefPtr<Gio::AppInfo> &app : apps) {
            if (app->get_name().find(preferred) != std::string::npos)
                return app;
        }
    }
    return {};
}

std::string get_app_open_command(const Glib::RefPtr<Gio::AppInfo> &app_info) {
    CHECK_OR_RETURN_VAL(app_info, "");
    // GLib may have no command line for an application, and the bare executable name then stands
    // in. The string belongs to app_info and is copied on return.
    const char *command_line = g_app_info_get_commandline(app_info->gobj());
    return command_line ? command_line : app_info->get_executable();
}

bool is_send_to_installed() {
    return state().send_to_installed;
}

std::shared_ptr<ExporterUI> get_send_to_exporter() {
    return state().send_to_exporter;
}

std::shared_ptr<ExporterUI> get_desktop_slideshow_exporter() {
    return state().desktop_slideshow_exporter;
}

namespace {
void on_send_to_export_completed(Exporter &exporter) {
    // The slot's object is released only after the files went out.
    std::shared_ptr<ExporterUI> finished = std::move(state().send_to_exporter);
    files_send_to(exporter.get_exported_files());
}
} // namespace

// Does nothing for an empty selection or while an earlier send is still exporting.
void send_to(const MediaSourceList &media) {
    State &s = state();
    if (media.empty() || s.send_to_exporter)
        return;
    std::vector<std::shared_ptr<Video>> videos;
    for (const std::shared_ptr<MediaSource> &item : media) {
        if (auto video = std::dynamic_pointer_cast<Video>(item))
            videos.push_back(video);
    }
    // Anything besides videos needs the dialog for size and format: two photos and one video give
    // 1 < 3. A selection of videos alone skips it.
    if (videos.size() < media.size() || videos.empty()) {
        ExportDialog dialog(_("Send To"));
        int scale = 0;
        ScaleConstraint constraint = ScaleConstraint::ORIGINAL;
        ExportFormatParameters parameters = ExportFormatParameters::current();
        // The slot is not filled yet, so leaving the dialog without accepting does not block later
        // sends.
        if (!dialog.execute(scale, constraint, parameters))
            return;
        const Scaling scaling = Scaling::for_constraint(constraint, scale, false);
        s.send_to_exporter = ExporterUI::create(Exporter::create_for_temp_file(media, scaling, parameters, true));
        // Kept for the call: the completion may come before start_export returns.
        std::shared_ptr<ExporterUI> running = s.send_to_exporter;
        running->start_export(on_send_to_export_completed);
    } else {
        // The videos' own export; handed over in place, it has ended when the
        // call returns, and the slot stays empty.
        std::shared_ptr<ExporterUI> running = Video::export_many(videos, on_send_to_export_completed, true);
        // An export that has ended has already called the completion, which found the slot empty.
        // Storing it now would leave the slot full for good and turn away later sends.
        if (running && !running->is_completed())
            s.send_to_exporter = running;
    }
}

void files_send_to(const std::vector<Glib::RefPtr<Gio::File>> &files) {
    if (files.empty())
        return;
    std::vector<std::string> argv = {"nautilus-sendto"};
    // Each path is an argument of its own and no shell is involved, so blanks and quotes in file
    // names need no care.
    for (const Glib::RefPtr<Gio::File> &file : files)
        argv.push_back(file->get_path());
    AppWindow *window = AppWindow::get_instance();
    // The busy cursor covers the launch alone, as spawn_async() does not wait for the program to
    // finish. Both ways out below restore it.
    if (window != nullptr)
        window->set_busy_cursor();
    try {
        spawn_async(argv);
    } catch (const Glib::Error &err) {
        if (window != nullptr)
            window->set_normal_cursor();
        AppWindow::error_message(printf_text(_("Unable to launch Nautilus Send-To: %s"), err.what().c_str()));
        return;
    }
    if (window != nullptr)
        window->set_normal_cursor();
}

// ---- The desktop background

void set_background(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN(photo);
    const PhotoFileFormat format = photo->get_best_export_file_format();
    const Glib::RefPtr<Gio::File> dir = wallpaper_dir();
    Glib::RefPtr<Gio::File> target = dir->get_child(photo_file_format::get_default_basename(format, "wallpaper"));
    const std::optional<std::string> current = Config::get_instance()->get_background();
    // Two names take turns. If the setting points at "wallpaper", the export goes to
    // "wallpaper_alt", and the time after that to "wallpaper" again. The picture on show is thus
    // never the one being overwritten, and the setting's value changes with every new picture.
    if (current && *current == target->get_path())
        target = dir->get_child(photo_file_format::get_default_basename(format, "wallpaper_alt"));
    try {
        photo->export_to_file(target, Scaling::for_original(), JpegQuality::HIGH, format);
    } catch (const Glib::Error &err) {
        AppWindow::error_message(
            printf_text(_("Unable to export background to %s: %s"), target->get_path().c_str(), err.what().c_str()));
        return;
    }
    // The setting changes last, after the file is complete and has its mode. A failed export
    // returns earlier and leaves the old background in force.
    set_background_mode(target);
    Config::get_instance()->set_background(target->get_path());
}

namespace {

// The folder the slideshow's photos are written to before they take their place.
Glib::RefPtr<Gio::File> staging_dir() {
    return wallpaper_dir()->get_child(".staging");
}

// g_rmdir() removes only an empty folder, so the files go first. Its result is not checked: a
// folder left behind is used again by set_background_slideshow().
void remove_staging() {
    const Glib::RefPtr<Gio::File> staging = staging_dir();
    delete_all_files(staging);
    g_rmdir(staging->get_path().c_str());
}

// Runs when the slideshow's export ends. Names are reserved first, then the description is
// written, then the photos are moved, and the swap of the XML in close() makes the new set valid.
void on_desktop_slideshow_exported(Exporter &exporter) {
    State &s = state();
    std::shared_ptr<ExporterUI> finished = std::move(s.desktop_slideshow_exporter);
    const std::vector<Glib::RefPtr<Gio::File>> &exported = exporter.get_exported_files();
    // A cancelled export, or one that wrote nothing, leaves the background alone.
    if (exporter.get_cancellable()->is_cancelled() || exported.empty()) {
        remove_staging();
        return;
    }

    const Glib::RefPtr<Gio::File> dir = wallpaper_dir();
    // Each photo's place in the folder: a name no file there has, so that the
    // files of the background still shown stay as they are until the new
    // description replaces the old.
    std::vector<Glib::RefPtr<Gio::File>> placed;
    // Serves twice: while names are chosen it holds those already given out, whose files do not
    // exist yet, and at the end it lists what the clean-up must spare.
    std::unordered_set<std::string> keep = {"wallpaper.xml"};
    std::shared_ptr<BackgroundSlideshowXMLBuilder> builder = BackgroundSlideshowXMLBuilder::create(
        dir->get_child("wallpaper.xml"), s.desktop_slideshow_duration, s.desktop_slideshow_transition);
    try {
        for (const Glib::RefPtr<Gio::File> &file : exported) {
            bool collision = false;
            Glib::RefPtr<Gio::File> place = find_unique_name(
                dir, file->get_basename(),
                [&keep](const Glib::RefPtr<Gio::File> &candidate) {
                    // The temporary XML name is refused as well, because open() creates that file
                    // only after the names are chosen.
                    return keep.count(candidate->get_basename()) == 0 && !candidate->query_exists() &&
                           candidate->get_basename() != "wallpaper.xml.tmp";
                },
                collision);
            if (!place)
                throw Gio::Error(Gio::Error::EXISTS, file->get_basename());
            keep.insert(place->get_basename());
            placed.push_back(place);
        }
        builder->open();
        // The description is written before the photos are moved and already names their final
        // places. This is harmless, as it stays in the temporary file until close().
        for (const Glib::RefPtr<Gio::File> &place : placed)
            builder->add_photo(place);
        // Both lists were filled in the same order, so index i means the same photo in each.
        for (size_t i = 0; i < exported.size(); i++) {
            exported[i]->move(placed[i], Gio::FILE_COPY_NONE);
            set_background_mode(placed[i]);
        }
        builder->close();
    } catch (const Glib::Error &err) {
        // Some of these may not have been moved yet, and removing a missing file simply fails. The
        // names were unused before, so no file of the old background is touched.
        for (const Glib::RefPtr<Gio::File> &place : placed)
            g_remove(place->get_path().c_str());
        g_remove(builder->get_tmp_file()->get_path().c_str());
        remove_staging();
        AppWindow::error_message(printf_text(_("Unable to prepare desktop slideshow: %s"), err.what().c_str()));
        return;
    }
    // Only now the earlier background files go.
    try {
        // The new set is complete by now, so a failed clean-up costs only disk space and is logged
        // rather than shown.
        delete_all_files(dir, &keep);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Error attempting to clear wallpaper directory: %s", err.what().c_str());
    }
    remove_staging();
    Config::get_instance()->set_background(dir->get_child("wallpaper.xml")->get_path());
}

} // namespace

// Starts the export and returns; on_desktop_slideshow_exported() does the rest. The request is
// ignored while another slideshow is being exported or when there are no photos.
void set_background_slideshow(const std::vector<std::shared_ptr<Photo>> &photos, double duration, double transition) {
    State &s = state();
    if (s.desktop_slideshow_exporter || photos.empty())
        return;
    const Glib::RefPtr<Gio::File> staging = staging_dir();
    try {
        // make_directory() creates one level only, so the wallpaper folder itself must already
        // exist.
        if (!staging->query_exists())
            staging->make_directory();
        // Files left by an interrupted export would otherwise occupy names in the staging folder.
        delete_all_files(staging);
    } catch (const Glib::Error &err) {
        AppWindow::error_message(printf_text(_("Unable to prepare desktop slideshow: %s"), err.what().c_str()));
        return;
    }
    // Stored before the export starts, since the completion reads them and may run before
    // start_export() returns.
    s.desktop_slideshow_duration = duration;
    s.desktop_slideshow_transition = transition;

    AppWindow *window = AppWindow::get_instance();
    // Without a main window there is no screen to measure, so the photos keep their original size.
    const Scaling scaling = window != nullptr ? Scaling::to_fill_screen(*window) : Scaling::for_original();
    const MediaSourceList media(photos.begin(), photos.end());
    s.desktop_slideshow_exporter =
        ExporterUI::create(Exporter::create(media, staging, scaling, ExportFormatParameters::current(), false, true));
    // A second reference, because the completion empties the slot and could otherwise destroy the
    // exporter inside its own start_export().
    std::shared_ptr<ExporterUI> running = s.desktop_slideshow_exporter;
    running->start_export(on_desktop_slideshow_exported);
}

// ---- wallpaper.xml

std::shared_ptr<BackgroundSlideshowXMLBuilder>
BackgroundSlideshowXMLBuilder::create(const Glib::RefPtr<Gio::File> &destination, double duration, double transition) {
    CHECK_OR_RETURN_VAL(destination, nullptr);
    return std::shared_ptr<BackgroundSlideshowXMLBuilder>(
        new BackgroundSlideshowXMLBuilder(destination, duration, transition));
}

// The temporary file lies beside the destination, "wallpaper.xml.tmp" for "wallpaper.xml". The
// name check in on_desktop_slideshow_exported() relies on exactly this suffix.
BackgroundSlideshowXMLBuilder::BackgroundSlideshowXMLBuilder(const Glib::RefPtr<Gio::File> &destination,
                                                             double duration, double transition)
    : destination_(destination), duration_(duration), transition_(transition),
      tmp_file_(destination->get_parent()->get_child(destination->get_basename() + ".tmp")) {}

namespace {
// "%2.2f" whatever the numeric locale.
std::string seconds_text(double seconds) {
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    // Gives 5 as "5.00" and 0.5 as "0.50". Plain printf would write "5,00" under some locales,
    // which a reader of the XML could not take as a number.
    g_ascii_formatd(buffer, sizeof buffer, "%2.2f", seconds);
    return buffer;
}

// Paths are escaped because an ampersand or angle bracket in a file name would break the XML.
std::string path_text(const Glib::RefPtr<Gio::File> &file) {
    return guarded_markup_escape_text(file->get_path());
}
} // namespace

// Must come before add_photo(), which asserts that the stream exists. replace() also discards the
// content of a temporary file left from an earlier run.
void BackgroundSlideshowXMLBuilder::open() {
    outs_ = Gio::DataOutputStream::create(tmp_file_->replace("", false, Gio::FILE_CREATE_NONE));
    outs_->put_string("<background>\n");
}

void BackgroundSlideshowXMLBuilder::write_transition(const Glib::RefPtr<Gio::File> &from,
                                                     const Glib::RefPtr<Gio::File> &to) {
    outs_->put_string("  <transition>\n");
    outs_->put_string("    <duration>" + seconds_text(transition_) + "</duration>\n");
    outs_->put_string("    <from>" + path_text(from) + "</from>\n");
    outs_->put_string("    <to>" + path_text(to) + "</to>\n");
    outs_->put_string("  </transition>\n");
}

void BackgroundSlideshowXMLBuilder::write_static(const Glib::RefPtr<Gio::File> &file) {
    outs_->put_string("  <static>\n");
    outs_->put_string("    <duration>" + seconds_text(duration_) + "</duration>\n");
    outs_->put_string("    <file>" + path_text(file) + "</file>\n");
    outs_->put_string("  </static>\n");
}

// Writes the change from the previous photo, then the photo itself. For A, B and C the file holds
// A, A to B, B, B to C, C, and close() adds C to A.
void BackgroundSlideshowXMLBuilder::add_photo(const Glib::RefPtr<Gio::File> &file) {
    ORV_ASSERT_TEXT(outs_, "outs != null");
    CHECK_OR_RETURN(file);
    // Remembered for close(), which leads the last photo back to the first.
    if (!first_file_)
        first_file_ = file;
    if (last_file_)
        write_transition(last_file_, file);
    write_static(file);
    last_file_ = file;
}

// Finishes the loop and puts the file in place. Without an open stream, as on a second call, it
// returns an empty reference and changes nothing.
Glib::RefPtr<Gio::File> BackgroundSlideshowXMLBuilder::close() {
    if (!outs_)
        return {};
    // A single photo is both first and last and gets a transition to itself. With no photos the
    // file holds just the outer element.
    if (first_file_ && last_file_)
        write_transition(last_file_, first_file_);
    outs_->put_string("</background>\n");
    // The stream is closed before the move so that buffered text is in the file when it takes the
    // place of the old description.
    outs_->close();
    outs_.reset();
    tmp_file_->move(destination_, Gio::FILE_COPY_OVERWRITE);
    set_background_mode(destination_);
    return destination_;
}

} // namespace DesktopIntegration
