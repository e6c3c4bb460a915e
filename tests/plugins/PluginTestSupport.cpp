/*
 * Puts built fixture modules into temporary plug-in folders and reads back the log they write. A
 * test takes a folder from one of the two folder functions, hands it to install() and derives the
 * ids it expects from the same file name. FixtureLog names its path in an environment variable,
 * and its queries read the file anew at each call, so a result is a snapshot that later module
 * activity does not change.
 */
#include "plugins/PluginTestSupport.h"
#include "support/TestPaths.h"

#include <glib/gstdio.h>
#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "AppDirs.h"

namespace plugintest {

namespace {

// Cuts at the first dot, so "fade.so" gives "fade" and "a.b.so" gives "a". Without a dot, find()
// returns npos and the whole name is kept.
std::string fixture_stem(const std::string &file_name) {
    return file_name.substr(0, file_name.find('.'));
}

std::string make_dirs(const std::string &path) {
    g_mkdir_with_parents(path.c_str(), 0755);
    return path;
}

} // namespace

std::string fixture(const std::string &variant) {
    return std::string(ORVANTELLO_BUILD_DIR) + "/tests/plugin-fixtures/" + variant + ".so";
}

std::string user_plugins_dir() {
    return make_dirs(orvtest::TempHome::current()->path() + "/.gnome2/orvantello/plugins");
}

std::string system_plugins_dir() {
    // The folders the program's place leads to are worked out once per process.
    static const std::string program_dir = orvtest::make_temp_dir("program");
    AppDirs::init((program_dir + "/orvantello").c_str());
    return make_dirs(program_dir + "/plugins");
}

std::string install(const std::string &variant, const std::string &dir, const std::string &name) {
    const std::string destination = dir + "/" + name;
    orvtest::write_file(destination, orvtest::read_file(fixture(variant)));
    return destination;
}

std::string module_id(const std::string &file_name) {
    return "org.orvantello.fixture." + fixture_stem(file_name);
}

std::string effect_id(const std::string &file_name) {
    return module_id(file_name) + ".effect";
}

// path_ is declared before env_ in the class, so the path is complete when the variable is set
// from it.
FixtureLog::FixtureLog()
    : path_(orvtest::make_temp_dir("fixture-log") + "/calls.log"), env_("VESP_FIXTURE_LOG", path_.c_str()) {}

std::vector<std::string> FixtureLog::lines() const {
    std::vector<std::string> result;
    // Nothing written yet, or the file removed by clear(), counts as an empty log.
    if (!Glib::file_test(path_, Glib::FILE_TEST_EXISTS))
        return result;
    std::istringstream in(orvtest::read_file(path_));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> FixtureLog::lines_starting(const std::string &prefix) const {
    std::vector<std::string> result;
    for (const std::string &line : lines()) {
        // With position 0, rfind() can match at the start of the line alone, which makes this a
        // starts-with test.
        if (line.rfind(prefix, 0) == 0)
            result.push_back(line);
    }
    return result;
}

size_t FixtureLog::count(const std::string &line) const {
    const std::vector<std::string> all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
}

int FixtureLog::index_of(const std::string &line) const {
    const std::vector<std::string> all = lines();
    auto found = std::find(all.begin(), all.end(), line);
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
}

void FixtureLog::clear() const {
    g_unlink(path_.c_str());
}

} // namespace plugintest
