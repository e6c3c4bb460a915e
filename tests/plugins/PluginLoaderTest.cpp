// Finding and loading plug-in modules: which files are tried, each refusal with
// its message and log level, shadowing, duplicate pluggables, missing and looping
// folders. Each case runs in a process of its own (fresh registry, Config and
// program folder).
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "plugins/PluginTestSupport.h"
#include "plugins/Plugins.h"
#include "plugins/TransitionsInterfaces.h"

using plugintest::effect_id;
using plugintest::FixtureLog;
using plugintest::install;
using plugintest::module_id;

namespace {

// Makes every loaded fixture pluggable visible to the queries.
void register_fixture_point() {
    // Must run after init(): the modules are loaded there, but their pluggables stay hidden from
    // get_pluggable() until their type is registered here. No ids are listed as core, so the
    // fixtures are registered but stay disabled.
    plugins::register_extension_point(PluggableType::of<VespTransitionsDescriptor>(), "Fixtures", "fixture-icon", {},
                                      std::nullopt, std::nullopt);
}

std::string module_path_of(const std::string &pluggable_id) {
    // An id that is not registered gives a null pluggable, whose module file is null as well, so
    // "" means that no module provides it.
    Glib::RefPtr<Gio::File> file = plugins::get_pluggable_module_file(plugins::get_pluggable(pluggable_id));
    return file ? file->get_path() : "";
}

std::map<std::string, std::string> load_errors_by_path() {
    std::map<std::string, std::string> errors;
    // Keyed by path, so a second error for the same file would replace the first. LoadOutcomes
    // therefore checks the total number of errors separately.
    for (const std::shared_ptr<PluginsLoadError> &error : plugins::get_load_errors())
        errors[error->get_file()->get_path()] = error->get_message();
    return errors;
}

} // namespace

TEST(PluginLoader, LoadOutcomes) {
    FixtureLog log;
    const std::string dir = plugintest::user_plugins_dir();
    // This file has no fixture variant and no entry point to log, so it stays out of the table and
    // is checked by itself further down.
    orvtest::write_file(dir + "/text.so", "not a library\n");

    struct Row {
        std::string name;
        std::string variant;
        bool tried;        // the entry point ran
        bool loaded;       // its pluggable is registered
        std::string error; // the load error's message (its beginning), "" for none
        std::string log;   // the critical line's beginning, "" for none
    };
    // The names that are not tried leave neither an error nor a registered pluggable. missing.so
    // is not tried either, but for another reason: its library cannot be opened, so it does leave
    // an error. The log line can say more than the error: for none.so it adds "module reports",
    // and once a version is agreed it adds "(VESP 0)".
    const std::vector<Row> rows = {
        {"libx.so.1", "good", true, true, "", ""},
        {"lt.la", "good", true, true, "", ""},
        {"tilde.so~", "good", false, false, "", ""},
        {"upper.SO", "good", false, false, "", ""},
        {".hidden.so", "good", false, false, "", ""},
        {"noentry.so", "no-entry", false, false, "Well-known entry point vesp_entry_point not found",
         "Unable to load module " + dir + "/noentry.so: Well-known entry point vesp_entry_point not found"},
        {"none.so", "version-none", true, false, "No support for VESP interfaces 0 to 0",
         "Unable to load module " + dir + "/none.so: module reports No support for VESP interfaces 0 to 0"},
        {"one.so", "version-one", true, false, "Unsupported VESP version 1 (out of range 0 to 0)",
         "Unable to load module " + dir + "/one.so: Unsupported VESP version 1 (out of range 0 to 0)"},
        {"nothing.so", "null-module", true, false, "No vesp module returned",
         "Unable to load module " + dir + "/nothing.so (VESP 0): No vesp module returned"},
        {"blank.so", "blank-id", true, false, "Invalid or empty module name",
         "Unable to load module " + dir + "/blank.so (VESP 0): Invalid or empty module name"},
        {"missing.so", "missing-function", false, false, "Unable to load module: ", "Unable to load module: "},
    };
    for (const Row &row : rows)
        install(row.variant, dir, row.name);

    // Starts just before init(), since the critical lines are written while the modules load.
    orvtest::LogCapture capture;
    plugins::init();
    register_fixture_point();

    const std::map<std::string, std::string> errors = load_errors_by_path();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + "/" + row.name;
        // The fixtures log their entry under the part of the file name before the first dot, so
        // "libx.so.1" is looked up as "libx".
        const std::string stem = row.name.substr(0, row.name.find('.'));
        EXPECT_EQ(log.count("entry " + stem), row.tried ? 1u : 0u);
        // A refused module must leave no pluggable behind, even if its entry point ran.
        EXPECT_EQ(module_path_of(effect_id(row.name)), row.loaded ? path : "");
        auto error = errors.find(path);
        if (row.error.empty()) {
            EXPECT_EQ(error, errors.end());
        } else {
            ASSERT_NE(error, errors.end());
            // rfind() from position 0 tests for a prefix. The full text is not compared because
            // the message for missing.so goes on with words from the system's library loader.
            EXPECT_EQ(error->second.rfind(row.error, 0), 0u) << error->second;
            EXPECT_TRUE(capture.contains(row.log, G_LOG_LEVEL_CRITICAL)) << capture.dump();
        }
    }

    // Bound at once: the function the core lacks is named, and the module never ran.
    const std::string missing = errors.at(dir + "/missing.so");
    EXPECT_NE(missing.find("orvantello_function_the_core_lacks"), std::string::npos) << missing;
    // When the library cannot be opened, the log line puts the path in parentheses after the
    // message. The other refusals put it in front.
    EXPECT_TRUE(capture.contains(missing + " (" + dir + "/missing.so)", G_LOG_LEVEL_CRITICAL));
    // A file that is no library at all is refused the same way.
    ASSERT_EQ(errors.count(dir + "/text.so"), 1u);
    EXPECT_EQ(errors.at(dir + "/text.so").rfind("Unable to load module: ", 0), 0u);
    // A refused module that had answered with an object was released again.
    EXPECT_EQ(log.count("module one destroyed, pluggables held 0"), 1u);
    // Six rows of the table expect an error, and text.so adds the seventh. A skipped name that
    // wrongly left an error would show up here.
    EXPECT_EQ(plugins::get_load_errors().size(), 7u);

    plugins::terminate();
    // The errors belong to the running registry, and terminate() clears them with it.
    EXPECT_TRUE(plugins::get_load_errors().empty());
}

TEST(PluginLoader, RecognisesModuleFileNames) {
    // The folder does not exist, so the answer must come from the name alone. Case matters, and
    // anything may follow ".so.", even nothing, as in "x.so.". "x.sox" fails because the extra
    // letter follows without a dot, and ".so" fails although it ends the right way.
    const std::vector<std::pair<std::string, bool>> names = {
        {"libx.so", true}, {"x.la", true},  {"libx.so.1", true}, {"libx.so.1.2", true}, {"x.so~", false},
        {"x.SO", false},   {"x.lA", false}, {"so", false},       {".so", false},        {"x.sox", false},
        {"x.dll", false},  {"x.so.", true}, {"x", false},
    };
    for (const auto &[name, expected] : names)
        EXPECT_EQ(plugins::is_shared_library(Gio::File::create_for_path("/nowhere/" + name)), expected) << name;
}

TEST(PluginLoader, UserModuleShadowsTheSystemOne) {
    FixtureLog log;
    // Both copies come from one variant and report the same module id, so it is the id that
    // clashes and not the path.
    const std::string user = install("twin", plugintest::user_plugins_dir(), "twin.so");
    const std::string system = install("twin", plugintest::system_plugins_dir(), "twin.so");

    orvtest::LogCapture capture;
    plugins::init();
    register_fixture_point();

    // Both entry points run, because the id is known only once a module has returned its object.
    // The second copy is therefore started first and turned down afterwards.
    EXPECT_EQ(log.count("entry twin"), 2u);
    // The user folder is searched before the system one, so its copy is the first to claim the id.
    EXPECT_EQ(module_path_of("org.orvantello.fixture.twin.effect"), user);
    EXPECT_TRUE(capture.contains("Not loading module " + system +
                                     " (VESP 0): module with name \"org.orvantello.fixture.twin\" already loaded",
                                 G_LOG_LEVEL_CRITICAL))
        << capture.dump();
    // A shadowed module is logged as critical but does not count as a load error.
    EXPECT_TRUE(plugins::get_load_errors().empty());
    // The second copy's objects went before its library was closed.
    EXPECT_EQ(log.count("module twin destroyed, pluggables held 0"), 1u);
    plugins::terminate();
}

TEST(PluginLoader, DuplicatePluggableIsIgnoredAndItsModuleKept) {
    FixtureLog log;
    // Each copy offers the same shared id, an id made from its file name and an empty id. The
    // module ids differ, so both modules load and only their pluggables collide.
    const std::string first = install("shared-pluggable", plugintest::user_plugins_dir(), "first.so");
    const std::string second = install("shared-pluggable", plugintest::system_plugins_dir(), "second.so");

    orvtest::LogCapture capture;
    plugins::init();
    register_fixture_point();

    EXPECT_EQ(module_path_of("org.orvantello.fixture.shared"), first);
    // Refusal works on single pluggables: the second module loses the shared id but keeps its own
    // effect, and so stays loaded.
    EXPECT_EQ(module_path_of(effect_id("second.so")), second);
    EXPECT_TRUE(capture.contains("Ignoring plugin in module org.orvantello.fixture.second: duplicate pluggable ID "
                                 "org.orvantello.fixture.shared",
                                 G_LOG_LEVEL_WARNING));
    EXPECT_TRUE(capture.contains("Ignoring plugin in module org.orvantello.fixture.first: empty pluggable ID",
                                 G_LOG_LEVEL_WARNING));
    // The shared pluggable is credited to the module that registered it first, the one from the
    // user folder.
    EXPECT_EQ(plugins::get_pluggable_module_id(plugins::get_pluggable("org.orvantello.fixture.shared")),
              module_id("first.so"));
    EXPECT_TRUE(plugins::get_load_errors().empty());
    plugins::terminate();
}

TEST(PluginLoader, MissingUserFolderStillSearchesTheSystemOne) {
    FixtureLog log;
    const std::string system = install("good", plugintest::system_plugins_dir(), "sys.so");
    // Only the path is built here and the folder is not created, so searching it must fail.
    const std::string user = orvtest::TempHome::current()->path() + "/.gnome2/orvantello/plugins";

    orvtest::LogCapture capture;
    plugins::init();
    register_fixture_point();

    EXPECT_EQ(module_path_of(effect_id("sys.so")), system);
    // A folder that does not exist is noted at debug level only, whereas one that cannot be read
    // gets a warning.
    EXPECT_TRUE(capture.contains("Unable to search directory " + user + " for plugins: ", G_LOG_LEVEL_DEBUG))
        << capture.dump();
    EXPECT_TRUE(plugins::get_load_errors().empty());
    plugins::terminate();
}

TEST(PluginLoader, LinkedFoldersAreSearchedOnce) {
    FixtureLog log;
    const std::string dir = plugintest::user_plugins_dir();
    install("good", dir, "top.so");
    g_mkdir((dir + "/nested").c_str(), 0755);
    install("good", dir + "/nested", "deep.so");
    // Back to the folder above, and a second way into the nested folder.
    ASSERT_EQ(symlink("..", (dir + "/up").c_str()), 0);
    ASSERT_EQ(symlink("nested", (dir + "/again").c_str()), 0);
    // The system folder is reached from the user's too.
    const std::string system = plugintest::system_plugins_dir();
    install("good", system, "sys.so");
    // The system folder can now be met twice, through this link and as a search folder in its own
    // right.
    ASSERT_EQ(symlink(system.c_str(), (dir + "/system").c_str()), 0);

    orvtest::LogCapture capture;
    plugins::init();
    register_fixture_point();

    // One entry line for each module, whichever way the search got there first. Loading a file
    // again would also log "already loaded", which is ruled out below.
    EXPECT_EQ(log.count("entry top"), 1u);
    EXPECT_EQ(log.count("entry deep"), 1u);
    EXPECT_EQ(log.count("entry sys"), 1u);
    EXPECT_FALSE(capture.contains("already loaded")) << capture.dump();
    // A folder met again is recognised and skipped, with a note at debug level.
    EXPECT_TRUE(capture.contains("already searched", G_LOG_LEVEL_DEBUG));
    EXPECT_NE(plugins::get_pluggable(effect_id("deep.so")), nullptr);
    plugins::terminate();
}

TEST(PluginLoader, UnreadableSubfolderIsSkippedWithAWarning) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    FixtureLog log;
    const std::string dir = plugintest::user_plugins_dir();
    install("good", dir, "top.so");
    g_mkdir((dir + "/closed").c_str(), 0755);
    install("good", dir + "/closed", "inner.so");
    // Closed only after inner.so is in place, since the file could not be written into it later by
    // an ordinary user.
    chmod((dir + "/closed").c_str(), 0);

    // Root reads every folder: the search runs as nobody, over a home it can reach.
    chmod(orvtest::TempHome::current()->path().c_str(), 0755);
    // Every folder on the way down needs the search permission for other users. If one lacked it,
    // the whole plug-in folder would be out of reach and top.so would not load either.
    for (const std::string sub : {"/.gnome2", "/.gnome2/orvantello", "/.gnome2/orvantello/plugins"})
        chmod((orvtest::TempHome::current()->path() + sub).c_str(), 0755);
    // The plug-ins are started in the child only, so the parent has nothing to terminate. The
    // checks are folded into one exit status, because a failed expectation inside the child would
    // not be counted by the parent's test.
    orvtest::ChildResult result = orvtest::run_as_nobody([&] {
        orvtest::LogCapture capture;
        plugins::init();
        register_fixture_point();
        // The closed folder costs only its own content: top.so beside it must still load.
        const bool ok =
            plugins::get_pluggable(effect_id("top.so")) != nullptr &&
            plugins::get_pluggable(effect_id("inner.so")) == nullptr &&
            capture.contains("Unable to search directory " + dir + "/closed for plugins: ", G_LOG_LEVEL_WARNING);
        plugins::terminate();
        return ok ? 0 : 1;
    });
    EXPECT_EQ(result.status, 0) << result.output;
}
