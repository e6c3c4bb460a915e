#include "AppDirs.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <glibmm/datetime.h>
#include <glibmm/miscutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "util/File.h"
#include "util/String.h"
#include "util/System.h"

static constexpr const char LOG_PREFIX[] = "AppDirs";

namespace {

constexpr const char DEFAULT_DATA_DIR[] = ".orvantello";
constexpr const char THUMBNAILER_NAME[] = "orvantello-video-thumbnailer";
constexpr const char DEFAULT_IMPORT_PATTERN[] = "%Y/%m/%d";
constexpr const char CONSOLE_LOG[] = ":console:";

// The state main() sets at start-up; read from any thread afterwards.
std::mutex state_lock;
Glib::RefPtr<Gio::File> exec_dir;
Glib::RefPtr<Gio::File> data_dir;
Glib::RefPtr<Gio::File> install_dir;

[[noreturn]] void panic_with(const char *format, const std::string &path, const std::string &message) {
    gchar *text = g_strdup_printf(format, path.c_str(), message.c_str());
    const Glib::ustring msg(text);
    g_free(text);
    AppWindow::panic(msg);
}

// Creates the folder with its parents unless it is a folder already.
void make_folder(const Glib::RefPtr<Gio::File> &folder, const char *panic_format) {
    if (folder->query_exists())
        return;
    try {
        folder->make_directory_with_parents();
    } catch (const Gio::Error &err) {
        // Another thread or process may have made it in the meantime.
        if (err.code() == Gio::Error::EXISTS && query_is_directory(folder))
            return;
        panic_with(panic_format, folder->get_path(), err.what());
    }
}

// A folder below the home folder unless the path is absolute; "~" is the home folder.
Glib::RefPtr<Gio::File> home_relative(const std::string &path) {
    const std::string stripped = strip_pretty_path(path);
    if (Glib::path_is_absolute(stripped))
        return Gio::File::create_for_path(stripped);
    return AppDirs::get_home_dir()->get_child(stripped);
}

// Makes `path` with mode 0700 when it is missing; returns errno of a failure.
int make_private_folder(const std::string &path) {
    if (g_mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

// Checked without following links: a folder of this user with no access for
// anyone else. Returns the reason it is not, or "".
std::string check_private_folder(const std::string &path) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0)
        return g_strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return _("not a directory");
    if (st.st_uid != getuid())
        return _("owned by another user");
    if ((st.st_mode & 077) != 0)
        return _("accessible to other users");
    return "";
}

} // namespace

void AppDirs::init(const char *arg0) {
    CHECK_OR_RETURN(arg0 != NULL);
    std::string program = Glib::find_program_in_path(arg0);
    // A name with a folder part names the program even when it is not executable.
    if (program.empty() && std::strchr(arg0, '/') != nullptr)
        program = arg0;
    std::lock_guard<std::mutex> guard(state_lock);
    exec_dir = program.empty() ? Glib::RefPtr<Gio::File>() : Gio::File::create_for_path(program)->get_parent();
}

void AppDirs::terminate() {}

Glib::RefPtr<Gio::File> AppDirs::get_exec_dir() {
    std::lock_guard<std::mutex> guard(state_lock);
    return exec_dir;
}

Glib::RefPtr<Gio::File> AppDirs::get_home_dir() {
    return Gio::File::create_for_path(Glib::get_home_dir());
}

Glib::RefPtr<Gio::File> AppDirs::get_install_dir() {
    std::lock_guard<std::mutex> guard(state_lock);
    if (install_dir)
        return install_dir;
    if (!exec_dir)
        return {};
    Glib::RefPtr<Gio::File> prefix = exec_dir->get_parent();
    if (prefix && prefix->get_child("share")->get_child("orvantello")->query_exists())
        install_dir = prefix;
    else
        install_dir = get_sys_install_dir(exec_dir);
    return install_dir;
}

Glib::RefPtr<Gio::File> AppDirs::get_resources_dir() {
    Glib::RefPtr<Gio::File> prefix = get_install_dir();
    return prefix ? prefix->get_child("share")->get_child("orvantello") : get_exec_dir();
}

Glib::RefPtr<Gio::File> AppDirs::get_lib_dir() {
    Glib::RefPtr<Gio::File> prefix = get_install_dir();
    return prefix ? prefix->get_child("lib")->get_child("orvantello") : get_exec_dir();
}

Glib::RefPtr<Gio::File> AppDirs::get_system_plugins_dir() {
    Glib::RefPtr<Gio::File> lib = get_lib_dir();
    return lib ? lib->get_child("plugins") : lib;
}

Glib::RefPtr<Gio::File> AppDirs::get_user_plugins_dir() {
    return get_home_dir()->get_child(".gnome2")->get_child("orvantello")->get_child("plugins");
}

void AppDirs::set_data_dir(const std::string &user_data_dir) {
    CHECK_OR_RETURN(!is_string_empty(user_data_dir));
    Glib::RefPtr<Gio::File> chosen = home_relative(user_data_dir);
    {
        std::lock_guard<std::mutex> guard(state_lock);
        if (G_UNLIKELY(data_dir))
            g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, "data_dir == null");
        data_dir = chosen;
    }
    LOG_MESSAGE("Setting private data directory to %s", chosen->get_path().c_str());
}

Glib::RefPtr<Gio::File> AppDirs::get_data_dir() {
    {
        std::lock_guard<std::mutex> guard(state_lock);
        if (data_dir)
            return data_dir;
    }
    return get_home_dir()->get_child(DEFAULT_DATA_DIR);
}

void AppDirs::verify_data_dir() {
    make_folder(get_data_dir(), _("Unable to create data directory %s: %s"));
}

Glib::RefPtr<Gio::File> AppDirs::get_data_subdir(const std::string &name, const std::optional<std::string> &subname) {
    Glib::RefPtr<Gio::File> subdir = get_data_dir()->get_child(name);
    if (subname)
        subdir = subdir->get_child(*subname);
    make_folder(subdir, _("Unable to create data subdirectory %s: %s"));
    return subdir;
}

Glib::RefPtr<Gio::File> AppDirs::get_temp_dir() {
    const char *panic_format = _("Unable to create temporary directory %s: %s");
    const std::string system_tmp = g_get_tmp_dir();
    gchar *user_name = g_strdup_printf("orvantello-%d", static_cast<int>(getuid()));
    const std::string user_folder = Glib::build_filename(system_tmp, user_name);
    g_free(user_name);
    const std::string run_folder = Glib::build_filename(user_folder, std::to_string(static_cast<int>(getpid())));

    // The shared temporary folder is normally there; anything missing is made private.
    if (!g_file_test(system_tmp.c_str(), G_FILE_TEST_IS_DIR) && g_mkdir_with_parents(system_tmp.c_str(), 0700) != 0)
        panic_with(panic_format, run_folder, g_strerror(errno));
    // The per-user folder has a name anyone can predict: it must be a real folder
    // of this user that no one else can enter, or another user could see or
    // replace what the program keeps there.
    if (int err = make_private_folder(user_folder))
        panic_with(panic_format, run_folder, g_strerror(err));
    const std::string problem = check_private_folder(user_folder);
    if (!problem.empty())
        panic_with(panic_format, user_folder, problem);
    if (int err = make_private_folder(run_folder))
        panic_with(panic_format, run_folder, g_strerror(err));
    struct stat st = {};
    if (lstat(run_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        panic_with(panic_format, run_folder, _("not a directory"));
    return Gio::File::create_for_path(run_folder);
}

Glib::RefPtr<Gio::File> AppDirs::get_import_dir() {
    std::optional<std::string> path = Config::get_instance()->get_import_dir();
    if (is_string_empty(path)) {
        const std::string pictures = Glib::get_user_special_dir(G_USER_DIRECTORY_PICTURES);
        if (!pictures.empty())
            return Gio::File::create_for_path(pictures);
        return get_home_dir()->get_child(_("Pictures"));
    }
    return home_relative(*path);
}

void AppDirs::set_import_dir(const std::string &path) {
    Config::get_instance()->set_import_dir(path);
}

bool AppDirs::is_in_import_dir(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    Glib::RefPtr<Gio::File> import_dir = get_import_dir();
    return file->equal(import_dir) || file->has_prefix(import_dir);
}

Glib::RefPtr<Gio::File> AppDirs::get_baked_import_dir(int64_t time) {
    Config *config = Config::get_instance();
    std::optional<std::string> pattern = config->get_directory_pattern();
    if (is_string_empty(pattern))
        pattern = config->get_directory_pattern_custom();
    if (is_string_empty(pattern))
        pattern = DEFAULT_IMPORT_PATTERN;
    std::string dated;
    GDateTime *date_time = g_date_time_new_from_unix_utc(time);
    if (date_time) {
        gchar *text = g_date_time_format(date_time, pattern->c_str());
        dated = text ? text : "";
        g_free(text);
        g_date_time_unref(date_time);
    }
    return Gio::File::create_for_path(get_import_dir()->get_path() + "/" + dated);
}

Glib::RefPtr<Gio::File> AppDirs::get_log_file() {
    const char *log_file = g_getenv("ORVANTELLO_LOG_FILE");
    if (log_file != nullptr) {
        if (std::strcmp(log_file, CONSOLE_LOG) == 0)
            return {};
        return Gio::File::create_for_path(log_file);
    }
    return Gio::File::create_for_path(Glib::get_user_cache_dir())->get_child("orvantello")->get_child("orvantello.log");
}

Glib::RefPtr<Gio::File> AppDirs::get_thumbnailer_bin() {
    Glib::RefPtr<Gio::File> dir = get_exec_dir();
    CHECK_OR_RETURN_VAL(dir, Glib::RefPtr<Gio::File>());
    Glib::RefPtr<Gio::File> in_subfolder =
        Gio::File::create_for_path(dir->get_path() + "/thumbnailer/" + THUMBNAILER_NAME);
    if (in_subfolder->query_exists())
        return in_subfolder;
    return Gio::File::create_for_path(dir->get_path() + "/" + THUMBNAILER_NAME);
}
