#include "Startup.h"

#include <giomm/init.h>
#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Album.h"
#include "AppDirs.h"
#include "AppWindow.h"
#include "Application.h"
#include "BackupManager.h"
#include "BatchImport.h"
#include "CommandlineOptions.h"
#include "Config.h"
#include "Debug.h"
#include "DesktopIntegration.h"
#include "Dialogs.h"
#include "Event.h"
#include "ImportUI.h"
#include "LibraryFiles.h"
#include "LibraryMonitor.h"
#include "MediaDataRepresentation.h"
#include "MetadataWriter.h"
#include "Photo.h"
#include "Resources.h"
#include "Tag.h"
#include "ThumbnailCache.h"
#include "Tombstone.h"
#include "UniqueApp.h"
#include "UnitChain.h"
#include "VideoSupport.h"
#include "db/AlbumTable.h"
#include "db/DatabaseTable.h"
#include "db/Db.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"
#include "db/TagTable.h"
#include "db/VideoTable.h"
#include "direct/Direct.h"
#include "direct/DirectWindow.h"
#include "library/Library.h"
#include "library/LibraryWindow.h"
#include "util/HeapPages.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "main";

namespace startup {

bool was_already_running = false;
bool do_system_pictures_import = false;
GTimer *startup_timer = nullptr;

namespace {

// The main heap's one growth at a large start (see library_exec), from this many
// rows on, at most the maximum: about what the main heap takes for each row of
// the start-up count by the time the grid first paints (a photo's two rows: its
// Library tile and view, its "no event" view, the collections' indexes and
// tables of places, and its own object where the main thread reads it; 100,000
// photos take about 166 MB there). Most photos are made on the loading threads,
// in heaps of their own. Room short of what the main heap takes is mapped in by
// the main thread itself, a small page at a time, while it makes the window;
// room beyond it would still be written ahead, and count as resident memory for
// nothing.
constexpr uint64_t HEAP_RESERVE_MIN_ROWS = 40000;
constexpr uint64_t HEAP_BYTES_PER_ROW = 800;
// Of that, what a photo's Library tile takes (its item and its title's text,
// about 36 MB for 100,000 photos) where its thread makes the tiles ahead, in a
// heap of its own.
constexpr uint64_t HEAP_BYTES_PER_TILE_MADE_AHEAD = 360;
constexpr uint64_t HEAP_RESERVE_MAX = uint64_t(1) << 30;

// The page the upgrade-error message sends the user to.
constexpr const char WIKI_URL[] = "https://orvantello.org/wiki/UpgradingTheLibrary";

// Whether this run's verification of the catalogue answered OK: only then is the
// catalogue copied to ".bak" at exit.
bool verified_ok = false;

// The program's arguments as it was started, for starting it again.
std::vector<std::string> program_args;
// Set in the environment of a start made again after the library was found
// damaged while it loaded, so that it is made once.
constexpr char STARTED_AGAIN_ENV[] = "ORVANTELLO_STARTED_AGAIN";
bool started_again = false;

// Every descriptor but the standard three ends with this program image.
void close_descriptors_on_exec() {
    GDir *fds = g_dir_open("/proc/self/fd", 0, nullptr);
    if (fds == nullptr)
        return;
    while (const char *name = g_dir_read_name(fds)) {
        const int fd = atoi(name);
        if (fd > 2) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0)
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    g_dir_close(fds);
}

// The catalogue was found damaged while the library loaded, after its open had
// passed it: the load cannot go on, and what it made so far cannot be taken
// back. The damage is marked, and the next open checks the file and sets it
// aside, so the program starts again in its own place (the same process, the
// same arguments) and does that now, once, instead of ending this start.
void start_again_over_damage() {
    if (started_again)
        return;
    LOG_WARNING("The photo library was found damaged while it was loading: starting again to set it aside");
    std::vector<char *> argv;
    for (std::string &arg : program_args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string marker = std::string(STARTED_AGAIN_ENV) + "=1";
    std::vector<char *> envp;
    for (char **entry = environ; *entry != nullptr; ++entry)
        envp.push_back(*entry);
    envp.push_back(marker.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);
    close_descriptors_on_exec();
    execve("/proc/self/exe", argv.data(), envp.data());
    LOG_WARNING("Unable to start again: %s", g_strerror(errno));
}

void show_startup_message(const Glib::ustring &message) {
    LOG_WARNING("%s", message.c_str());
    Gtk::MessageDialog dialog(message, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    dialog.set_title(PRODUCT_NAME);
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.run();
}

// The verification's refusal for the user, or none for OK.
std::optional<std::string> verify_result_message(DbVerifyResult result, const std::optional<std::string> &app_version,
                                                 int schema_version) {
    const char *stored = app_version ? app_version->c_str() : "";
    switch (result) {
    case DbVerifyResult::OK:
        return std::nullopt;
    case DbVerifyResult::FUTURE_VERSION:
        return printf_text(_("Your photo library is not compatible with this version of Orvantello.  It appears it "
                             "was created by Orvantello %s (schema %d).  This version is %s (schema %d).  Please use "
                             "the latest version of Orvantello."),
                           stored, schema_version, PRODUCT_VERSION, DatabaseTable::SCHEMA_VERSION);
    case DbVerifyResult::UPGRADE_ERROR:
        return printf_text(_("Orvantello was unable to upgrade your photo library from version %s (schema %d) to %s "
                             "(schema %d).  For more information please check the Orvantello Wiki at %s"),
                           stored, schema_version, PRODUCT_VERSION, DatabaseTable::SCHEMA_VERSION, WIKI_URL);
    case DbVerifyResult::NO_UPGRADE_AVAILABLE:
        return printf_text(_("Your photo library is not compatible with this version of Orvantello.  It appears it "
                             "was created by Orvantello %s (schema %d).  This version is %s (schema %d).  Please clear "
                             "your library by deleting %s and re-import your photos."),
                           stored, schema_version, PRODUCT_VERSION, DatabaseTable::SCHEMA_VERSION,
                           AppDirs::get_data_dir()->get_path().c_str());
    }
    return printf_text(_("Unknown error attempting to verify Orvantello's database: %s"),
                       db_verify_result::to_string(result));
}

// The catalogue's keepsake at exit. ".bak" is the last good copy that recovery
// restores, so it is only replaced by a catalogue known to be sound: verified in
// this run, not marked damaged, and passing a check of every page.
void back_up_catalogue(const std::string &db_path) {
    if (!g_file_test(db_path.c_str(), G_FILE_TEST_EXISTS))
        return;
    std::optional<std::string> reason;
    if (!verified_ok)
        reason = "the catalogue did not pass this run's verification";
    else if (g_file_test((db_path + ".damaged").c_str(), G_FILE_TEST_EXISTS))
        reason = "the catalogue is marked as damaged";
    else if (std::optional<std::string> problem = Backup::quick_check(db_path))
        reason = "the catalogue's check found: " + *problem;
    if (!reason) {
        Backup::ErrorMessage error;
        if (Backup::copy_file(Gio::File::create_for_path(db_path), Gio::File::create_for_path(db_path + ".bak"), error))
            return;
        reason = error;
    }
    LOG_WARNING("Unable to back up the photo database: %s", reason.value_or("").c_str());
}

} // namespace

namespace {

// The start-up count of a catalogue of photo_rows photos.
uint64_t count_startup_rows(uint64_t photo_rows) {
    return 2 * photo_rows + EventTable::get_instance()->get_row_count() + TagTable::get_instance()->get_row_count() +
           AlbumTable::get_instance()->get_row_count() + VideoTable::get_instance()->get_row_count();
}

} // namespace

uint64_t count_startup_rows() {
    return count_startup_rows(static_cast<uint64_t>(PhotoTable::get_instance()->get_row_count()));
}

namespace {

void on_commandline_import_completed(const std::shared_ptr<ImportManifest> &manifest) {
    // Failed are the results the import report lists as failures: files already
    // in the library are duplicates, and unsupported or skipped files are skipped.
    const size_t failed =
        manifest ? manifest->camera_failures.size() + manifest->other_failures.size() + manifest->write_failures.size()
                 : 0;
    LOG_DEBUG("Command-line import finished: %d imported, %d failed",
              static_cast<int>(manifest ? manifest->imported_sources.size() : 0), static_cast<int>(failed));
    Application::get_instance()->exit();
}

void report_system_pictures_import(const std::shared_ptr<ImportManifest> &manifest) {
    if (manifest)
        ImportUI::report_manifest(manifest, true);
}

// One batch over one folder, imported in place, on the window's import queue.
void queue_folder_import(const Glib::RefPtr<Gio::File> &folder, const std::string &name,
                         void (*completed)(const std::shared_ptr<ImportManifest> &)) {
    LibraryWindow *window = LibraryWindow::get_app();
    CHECK_OR_RETURN(window != nullptr);
    BatchImportJobList jobs{FileImportJob::create(folder, false)};
    std::shared_ptr<BatchImport> batch =
        BatchImport::create(std::move(jobs), name,
                            [completed](const std::shared_ptr<ImportManifest> &manifest,
                                        const std::shared_ptr<BatchImportRoll> &) { completed(manifest); });
    window->enqueue_batch_import(batch, true);
    window->switch_to_import_queue_page();
}

} // namespace

std::optional<std::string> commandline_import_problem(const std::string &path) {
    try {
        Gio::File::create_for_commandline_arg(path)->query_info(G_FILE_ATTRIBUTE_STANDARD_TYPE);
    } catch (const Glib::Error &err) {
        return printf_text(_("Unable to import %s: %s"), path.c_str(), err.what().c_str());
    }
    return std::nullopt;
}

void run_commandline_import(const std::string &path) {
    queue_folder_import(Gio::File::create_for_commandline_arg(path), "commandline_import",
                        &on_commandline_import_completed);
}

void run_system_pictures_import() {
    if (!do_system_pictures_import)
        return;
    queue_folder_import(AppDirs::get_import_dir(), "startup_import", &report_system_pictures_import);
}

void library_exec(const std::vector<std::string> &mounts) {
    if (instance_lock::take() == instance_lock::Result::HELD_ELSEWHERE) {
        std::fputs(_("Orvantello is already running.\n"), stderr);
        was_already_running = true;
        return;
    }

    std::shared_ptr<UniqueApp> unique_app = UniqueApp::create("org.mivo.orvantello");
    unique_app->add_command("MOUNTED_CAMERA", static_cast<int>(OrvantelloCommand::MOUNTED_CAMERA));
    unique_app->signal_message_received().connect(&on_orvantello_message);
    if (unique_app->get_is_running())
        return;

    // Before anything reads the catalogue or the settings: the settings store reads
    // its file once.
    Backup::apply_pending_restore();
    db::preconfigure(Backup::get_photo_db_file());
    // Damage that only the load meets is recovered from at once, until the main
    // loop runs.
    DatabaseTable::set_damage_handler(&start_again_over_damage);

    try {
        unit_chain::library_app_init();
    } catch (const Glib::Error &err) {
        AppWindow::panic(err.what());
    }

    LOG_MESSAGE("Verifying database ...");
    std::optional<std::string> app_version;
    int schema_version = 0;
    const DbVerifyResult verdict = db::verify_database(&app_version, &schema_version);
    if (std::optional<std::string> message = verify_result_message(verdict, app_version, schema_version)) {
        show_startup_message(*message);
        DatabaseTable::terminate();
        return;
    }
    verified_ok = true;

    // A large library's objects fill the main heap in one go: it grows once, by
    // about what they take there (photos count twice among the rows), its pages
    // mapped in ahead.
    // The Library page's tiles made ahead take their room in their thread's heap.
    const bool tiles_ahead = LibraryMainPage::makes_tiles_ahead();
    const auto photo_rows = static_cast<uint64_t>(PhotoTable::get_instance()->get_row_count());
    const uint64_t total = count_startup_rows(photo_rows);
    const uint64_t main_heap_bytes =
        total * HEAP_BYTES_PER_ROW - (tiles_ahead ? photo_rows * HEAP_BYTES_PER_TILE_MADE_AHEAD : 0);
    if (total >= HEAP_RESERVE_MIN_ROWS &&
        heap_pages::reserve_main_heap(std::min<uint64_t>(main_heap_bytes, HEAP_RESERVE_MAX)))
        LOG_DEBUG("Main heap reserved ahead for %llu weighted rows", static_cast<unsigned long long>(total));
    // GStreamer reads its registry on a thread of its own while the photos load.
    Video::begin_init();

    std::shared_ptr<ProgressDialog> progress_dialog;
    std::shared_ptr<AggregateProgressMonitor> aggregate;
    if (!commandline_options::no_startup_progress) {
        if (total > STARTUP_PROGRESS_THRESHOLD) {
            progress_dialog = ProgressDialog::create(nullptr, _("Loading Orvantello"));
            progress_dialog->update_display_every(100);
            progress_dialog->set_minimum_on_screen_time_msec(250);
            std::weak_ptr<ProgressDialog> weak_dialog = progress_dialog;
            aggregate = AggregateProgressMonitor::create(total, [weak_dialog](uint64_t count, uint64_t all) {
                std::shared_ptr<ProgressDialog> dialog = weak_dialog.lock();
                return dialog ? dialog->monitor(count, all) : true;
            });
        }
    }
    ProgressMonitor monitor;
    if (aggregate)
        monitor = [aggregate](uint64_t current, uint64_t total) { return aggregate->monitor(current, total); };
    auto next_step = [&aggregate](const char *name) {
        if (aggregate)
            aggregate->next_step(name);
    };

    ThumbnailCache::init();
    Tombstone::init();
    // Copies an ended run left half written never become photos.
    LibraryFiles::clear_staging();
    next_step("LibraryPhoto.init");
    LibraryPhoto::init(monitor);
    // The Library page's tiles of the photos are made meanwhile.
    if (tiles_ahead)
        LibraryMainPage::make_tiles_ahead();
    next_step("Video.init");
    Video::init(monitor);
    LibraryMonitorPool::init();
    MediaCollectionRegistry::init();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
    // The containers' loaders take a monitor without an answer.
    Event::InitMonitor container_monitor;
    if (monitor)
        container_monitor = [&monitor](uint64_t current, uint64_t total) { monitor(current, total); };
    next_step("Event.init");
    Event::init(container_monitor);
    next_step("Tag.init");
    Tag::init(container_monitor);
    next_step("Album.init");
    Album::init(container_monitor);
    MetadataWriter::init();
    DesktopIntegration::init();
    next_step("LibraryWindow");
    std::unique_ptr<LibraryWindow> window = LibraryWindow::create(monitor);
    LibraryMainPage::drop_tiles_made_ahead();
    next_step("done");

    if (progress_dialog)
        progress_dialog->close();
    progress_dialog.reset();

    for (const std::string &mount : mounts)
        window->mounted_camera_shell_notification(mount, true);

    window->show_all();
    // On screen now, not at the loop's first turn: the camera table's first
    // detection may be due by then and holds the loop while it loads.
    gdk_flush();
    // What the catalogue's recovery did at this start, shown once over the window.
    if (std::optional<std::string> recovery = DatabaseTable::take_recovery_message())
        AppWindow::error_message(*recovery, window.get());

    if (commandline_options::import_dir) {
        run_commandline_import(*commandline_options::import_dir);
    } else {
        Config *config = Config::get_instance();
        if (config->get_show_welcome_dialog() && library_photo_global->get_count() == 0) {
            WelcomeDialog welcome(window.get());
            config->set_show_welcome_dialog(welcome.execute(do_system_pictures_import));
        } else {
            config->set_show_welcome_dialog(false);
        }
    }

    run_system_pictures_import();

    LOG_DEBUG("%lf seconds to Gtk.main()", g_timer_elapsed(startup_timer, nullptr));
    heap_pages::end_main_heap_reserve();
    DatabaseTable::set_damage_handler(nullptr);
    Application::get_instance()->start();

    DesktopIntegration::terminate();
    MetadataWriter::terminate();
    Album::terminate();
    Tag::terminate();
    Event::terminate();
    LibraryPhoto::terminate();
    MediaCollectionRegistry::terminate();
    LibraryMonitorPool::terminate();
    Tombstone::terminate();
    ThumbnailCache::terminate();
    Video::terminate();
    unit_chain::library_app_terminate();
    window.reset();
}

void editing_exec(const std::string &filename) {
    direct::preconfigure(Gio::File::create_for_commandline_arg(filename));
    db::preconfigure(Glib::RefPtr<Gio::File>());

    try {
        unit_chain::direct_app_init();
    } catch (const Glib::Error &err) {
        AppWindow::panic(err.what());
    }

    DesktopIntegration::init();
    std::unique_ptr<DirectWindow> window(DirectWindow::create(direct::get_initial_file()));
    window->show_all();

    LOG_DEBUG("%lf seconds to Gtk.main()", g_timer_elapsed(startup_timer, nullptr));
    Application::get_instance()->start();

    DesktopIntegration::terminate();
    unit_chain::direct_app_terminate();
    window.reset();
}

int main(int argc, char **argv) {
    program_args.assign(argv, argv + argc);
    started_again = g_getenv(STARTED_AGAIN_ENV) != nullptr;
    g_unsetenv(STARTED_AGAIN_ENV);
    // The file objects below need giomm's types from the first step on.
    Gio::init();
    AppDirs::init(argc > 0 ? argv[0] : "orvantello");
    const char *program = argc > 0 ? argv[0] : "orvantello";

    // GTK's options are parsed with the program's, without opening the display, so
    // that the version option works without one; the display is opened after it.
    GOptionContext *context = g_option_context_new(_("[FILE]"));
    g_option_context_add_main_entries(context, commandline_options::get_entries(), GETTEXT_PACKAGE);
    g_option_context_add_group(context, gtk_get_option_group(FALSE));
    GError *error = nullptr;
    const bool parsed = g_option_context_parse(context, &argc, &argv, &error);
    g_option_context_free(context);
    commandline_options::take_parsed_values();
    std::optional<std::string> parse_error;
    if (!parsed) {
        parse_error = error ? error->message : "";
        g_clear_error(&error);
    } else if (commandline_options::show_version) {
        std::printf("%s %s\n", PRODUCT_NAME, PRODUCT_VERSION);
        AppDirs::terminate();
        return 0;
    } else if (!gdk_display_open_default_libgtk_only()) {
        const char *display = gdk_get_display_arg_name();
        parse_error = printf_text(_("Cannot open display: %s"), display ? display : "");
    }
    if (parse_error) {
        std::printf("%s\n", parse_error->c_str());
        std::printf(_("Run '%s --help' to see a full list of available command line options.\n"), program);
        AppDirs::terminate();
        return 0;
    }
    Gtk::Main::init_gtkmm_internals();

    std::vector<std::string> mounts;
    std::string filename;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (LibraryWindow::is_mount_uri_supported(arg))
            mounts.push_back(arg);
        else if (filename.empty() && arg.find("://") == std::string::npos)
            filename = arg;
    }
    const bool library_mode = filename.empty();
    // A folder to import that cannot be reached is said before anything starts.
    if (library_mode && commandline_options::import_dir) {
        if (std::optional<std::string> problem = commandline_import_problem(*commandline_options::import_dir)) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            AppDirs::terminate();
            return 1;
        }
    }

    debug_init(library_mode ? "L" : "V");
    LOG_MESSAGE("Orvantello %s %s", library_mode ? _("Photo Manager") : _("Photo Viewer"), PRODUCT_VERSION);

    Application::init();
    if (commandline_options::data_dir)
        AppDirs::set_data_dir(*commandline_options::data_dir);
    AppDirs::verify_data_dir();
    InternationalSupport::init(GETTEXT_PACKAGE, args, "");

    if (startup_timer)
        g_timer_destroy(startup_timer);
    startup_timer = g_timer_new();
    g_timer_start(startup_timer);

    g_set_application_name(PRODUCT_NAME);
    Resources::init();

    if (library_mode)
        library_exec(mounts);
    else
        editing_exec(filename);

    const std::string db_path = AppDirs::get_data_dir()->get_child("data")->get_child("photo.db")->get_path();
    Resources::terminate();
    Application::terminate();
    debug_terminate();
    AppDirs::terminate();

    if (library_mode && !was_already_running)
        back_up_catalogue(db_path);
    return 0;
}

} // namespace startup
