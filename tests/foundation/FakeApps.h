// Fake desktop applications for the tests of the default editors: desktop files
// in the temporary XDG_DATA_HOME, with a program each and the MIME cache.
#pragma once

#include <glib/gstdio.h>

#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace fakeapps {

struct App {
    std::string id;
    std::string name;
    std::vector<std::string> mime_types;
};

// Desktop files for fake applications, each with a program of its id (the
// desktop hides applications whose program is missing), and the MIME cache that
// the desktop's installer would write beside them. Returns the programs' paths.
inline std::vector<std::string> install_apps(const std::vector<App> &apps) {
    const std::string bin = orvtest::TempHome::current()->path() + "/bin";
    const std::string dir = orvtest::TempHome::current()->data_dir() + "/applications";
    g_mkdir_with_parents(bin.c_str(), 0700);
    g_mkdir_with_parents(dir.c_str(), 0700);
    std::vector<std::string> programs;
    std::map<std::string, std::string> cache;
    for (const App &app : apps) {
        const std::string program = bin + "/" + app.id;
        orvtest::write_file(program, "#!/bin/sh\nexit 0\n");
        g_chmod(program.c_str(), 0755);
        std::string types;
        for (const std::string &type : app.mime_types) {
            types += type + ";";
            cache[type] += app.id + ".desktop;";
        }
        orvtest::write_file(dir + "/" + app.id + ".desktop", "[Desktop Entry]\nType=Application\nName=" + app.name +
                                                                 "\nExec=" + program + " %U\nMimeType=" + types + "\n");
        programs.push_back(program);
    }
    std::string mimeinfo = "[MIME Cache]\n";
    for (const auto &[type, ids] : cache)
        mimeinfo += type + "=" + ids + "\n";
    orvtest::write_file(dir + "/mimeinfo.cache", mimeinfo);
    return programs;
}

// Only the applications of the test's own data folder are seen while it lives.
struct OnlyTestApplications {
    OnlyTestApplications() : dirs("XDG_DATA_DIRS", orvtest::make_temp_dir("system-data").c_str()) {}
    orvtest::ScopedEnv dirs;
};

} // namespace fakeapps
