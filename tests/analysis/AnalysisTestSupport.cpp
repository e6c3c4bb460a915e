/*
 * Puts copies of one built module into the plug-in folder of the test's home and talks to them
 * through files in a temporary directory. The environment variable FAKE_ANALYSER_DIR names that
 * directory, where each stem has an .ini file for its orders and a .log file for its calls, next
 * to the FIFOs used as gates. A TempHome must be current before anything here is built, and the
 * constructor must run before start(), which loads what it installed.
 */
#include "analysis/AnalysisTestSupport.h"
#include "support/TestPaths.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Config.h"
#include "analysis/Analysis.h"
#include "plugins/Plugins.h"
#include "support/FileLines.h"

namespace analysistest {

namespace {

std::string fixture_module() {
    return std::string(ORVANTELLO_BUILD_DIR) + "/tests/analysis-fixtures/fake.so";
}

std::string user_plugins_dir() {
    const std::string dir = orvtest::TempHome::current()->path() + "/.gnome2/orvantello/plugins";
    g_mkdir_with_parents(dir.c_str(), 0755);
    return dir;
}

} // namespace

// env_ takes its value from dir_, so dir_ must stay declared first in the class: members are
// initialised in declaration order.
FakeAnalysers::FakeAnalysers(const std::vector<std::string> &stems)
    : dir_(orvtest::make_temp_dir("fake-analysers")), env_("FAKE_ANALYSER_DIR", dir_.c_str()) {
    const std::string plugins_dir = user_plugins_dir();
    const std::string module = orvtest::read_file(fixture_module());
    for (const std::string &stem : stems) {
        orvtest::write_file(plugins_dir + "/" + stem + ".so", module);
        Config::get_instance()->set_plugin_enabled(id(stem), true);
    }
}

FakeAnalysers::~FakeAnalysers() = default;

// The stem "alpha" gives org.orvantello.fake.alpha.analyser, the key under which the constructor
// enables that copy.
std::string FakeAnalysers::id(const std::string &stem) {
    return "org.orvantello.fake." + stem + ".analyser";
}

void FakeAnalysers::start() {
    plugins::init();
    analysis::init();
}

void FakeAnalysers::control(const std::string &stem, const std::string &ini) const {
    orvtest::write_file(dir_ + "/" + stem + ".ini", ini);
}

std::vector<std::string> FakeAnalysers::calls(const std::string &stem) const {
    return orvtest::read_lines(dir_ + "/" + stem + ".log");
}

void FakeAnalysers::clear_calls(const std::string &stem) const {
    // The result is ignored, so clearing a log that does not exist yet is fine.
    g_remove((dir_ + "/" + stem + ".log").c_str());
}

std::string FakeAnalysers::make_gate(const std::string &name) const {
    const std::string path = dir_ + "/" + name + ".fifo";
    mkfifo(path.c_str(), 0600);
    return path;
}

bool FakeAnalysers::release(const std::string &gate) {
    // Without a reader the open fails at once (ENXIO): no analyser waits.
    const int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // No byte is written: opening the writing end lets a reader's blocked open return, and closing
    // it gives a blocked read its end of file.
    close(fd);
    return true;
}

std::shared_ptr<VespMediaAnalysisMediaItem> make_item(int64_t id, bool thorough) {
    // Id 7 gives item-7.jpg in the home folder; the file itself is not created here.
    const std::string path = orvtest::TempHome::current()->path() + "/item-" + std::to_string(id) + ".jpg";
    return VespMediaAnalysisMediaItem::create(Gio::File::create_for_path(path), id, false, 64, 48, std::nullopt, 1,
                                              thorough);
}

} // namespace analysistest
