// The plug-in tests' fixture modules (tests/plugins/fixtures), the folders they
// are copied into, and the log the modules write.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace plugintest {

// The built fixture module of that variant ("good", "twin", ...).
std::string fixture(const std::string &variant);
// The user's plug-in folder of the running test's home, created.
std::string user_plugins_dir();
// The system plug-in folder: the program is placed in a temporary folder of its
// own (AppDirs::init, once per test process), whose plugins/ this is, created.
std::string system_plugins_dir();
// Copies the variant's module into the folder under the name; returns its path.
std::string install(const std::string &variant, const std::string &dir, const std::string &name);

// The id the fixture module gives itself for a file name ("fade.so" gives
// "org.orvantello.fixture.fade"), and the id of its effect pluggable.
std::string module_id(const std::string &file_name);
std::string effect_id(const std::string &file_name);

// Points the fixture modules' log at a fresh file while it lives.
class FixtureLog {
public:
    FixtureLog();
    std::vector<std::string> lines() const;
    // The lines that begin with the prefix, in order.
    std::vector<std::string> lines_starting(const std::string &prefix) const;
    size_t count(const std::string &line) const;
    // The position of the first line equal to `line`, or -1.
    int index_of(const std::string &line) const;
    void clear() const;

private:
    std::string path_;
    orvtest::ScopedEnv env_;
};

} // namespace plugintest
