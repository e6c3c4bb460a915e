// Where everything lives: the running program's folder and the install prefix
// found from it, the private data folder and its subfolders, the import
// (library) folder and its dated subfolders, this run's temporary folder, the
// resources and plug-in folders, the log file and the video thumbnailer.
//
// main() sets the state at start-up (init(), then set_data_dir() when the option
// is given); afterwards every operation may be called from any thread. Folders
// the program writes into are made on demand; when that fails the program stops
// through the panic dialog.
#pragma once

#include <giomm/file.h>

#include <cstdint>
#include <optional>
#include <string>

class AppDirs {
public:
    AppDirs() = delete;

    // The program name as started (argv[0]): found on the search path, or taken
    // as a path when it has a folder part.
    static void init(const char *arg0);
    static void terminate();

    static Glib::RefPtr<Gio::File> get_exec_dir();
    static Glib::RefPtr<Gio::File> get_home_dir();
    // The exec folder's parent when it holds share/orvantello (a build tree or a
    // private prefix), else "/usr" when the program lies below it, else none.
    static Glib::RefPtr<Gio::File> get_install_dir();
    static Glib::RefPtr<Gio::File> get_resources_dir();
    static Glib::RefPtr<Gio::File> get_lib_dir();
    static Glib::RefPtr<Gio::File> get_system_plugins_dir();
    static Glib::RefPtr<Gio::File> get_user_plugins_dir();

    // The data-directory option: "~" stands for the home folder, and a relative
    // path is taken below it. Set at most once.
    static void set_data_dir(const std::string &user_data_dir);
    // The folder chosen by set_data_dir(), else ~/.orvantello.
    static Glib::RefPtr<Gio::File> get_data_dir();
    // Creates the data folder when it is missing.
    static void verify_data_dir();
    // data folder/name[/subname], created when missing.
    static Glib::RefPtr<Gio::File> get_data_subdir(const std::string &name,
                                                   const std::optional<std::string> &subname = std::nullopt);
    // <system temporary folder>/orvantello-<uid>/<pid>, private to the user: each
    // level is made with mode 0700, and a per-user folder that is not a real
    // folder of this user closed to everyone else is refused.
    static Glib::RefPtr<Gio::File> get_temp_dir();

    // The import-folder setting, else the desktop's Pictures folder, else
    // ~/Pictures (translated).
    static Glib::RefPtr<Gio::File> get_import_dir();
    static void set_import_dir(const std::string &path);
    static bool is_in_import_dir(const Glib::RefPtr<Gio::File> &file);
    // The import folder plus the directory pattern (default "%Y/%m/%d") applied
    // to the time taken in UTC.
    static Glib::RefPtr<Gio::File> get_baked_import_dir(int64_t time);

    // $ORVANTELLO_LOG_FILE (none for ":console:"), else
    // <user cache folder>/orvantello/orvantello.log.
    static Glib::RefPtr<Gio::File> get_log_file();
    // exec dir/thumbnailer/orvantello-video-thumbnailer when it exists, else the
    // program beside the main program.
    static Glib::RefPtr<Gio::File> get_thumbnailer_bin();
};
