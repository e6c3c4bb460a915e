// The registry after loading: activation at registration (core or not, stored
// setting or not), enabling and disabling, the queries, and the order of release
// at termination.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Config.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/Plugins.h"
#include "plugins/TransitionsInterfaces.h"

using plugintest::effect_id;
using plugintest::FixtureLog;
using plugintest::install;

namespace {

// Records every "pluggable-activation" as "<id> <0|1>".
struct ActivationLog {
    ActivationLog() {
        // The slot keeps a pointer to this object, so the object must stay where it is for as long
        // as the connection lasts.
        connection = PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
            [this](const std::shared_ptr<VespPluggable> &pluggable, bool enabled) {
                events.push_back(pluggable->get_id() + (enabled ? " 1" : " 0"));
            });
    }
    // The notifier is a shared instance that can outlive the log. Without this, a later signal
    // would call into a destroyed object.
    ~ActivationLog() { connection.disconnect(); }
    // Hands over the events and leaves the list empty, so each check sees only what happened since
    // the one before.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    std::vector<std::string> events;
    sigc::connection connection;
};

std::string settings_text() {
    return orvtest::read_file(orvtest::TempHome::current()->config_dir() + "/orvantello/settings.ini");
}

std::string enabled_key(const std::string &id) {
    return "/apps/orvantello/plugins/" + id + "/enabled";
}

const PluggableType TRANSITIONS = PluggableType::of<VespTransitionsDescriptor>();

} // namespace

TEST(PluginRegistry, ActivationFollowsCoreFlagAndStoredSetting) {
    FixtureLog log;
    const std::string dir = plugintest::user_plugins_dir();
    struct Row {
        std::string file;
        bool core;
        std::optional<bool> stored;
        bool enabled;
    };
    // A stored setting wins over the core flag, and the flag decides only where nothing is stored.
    // So coreoff.so is core but stays off, while plainon.so is not core but comes on.
    const std::vector<Row> rows = {
        {"plain.so", false, std::nullopt, false},
        {"core.so", true, std::nullopt, true},
        {"plainon.so", false, true, true},
        {"coreoff.so", true, false, false},
    };
    // Core ids are collected here because they are passed along when the extension point is
    // registered, which is when the first activation is decided.
    std::vector<std::string> core_ids;
    for (const Row &row : rows) {
        install("good", dir, row.file);
        if (row.core)
            core_ids.push_back(effect_id(row.file));
        if (row.stored)
            Config::get_instance()->set_plugin_enabled(effect_id(row.file), *row.stored);
    }

    plugins::init();
    // Loaded but not activated: invisible to every query.
    EXPECT_EQ(plugins::get_pluggable(effect_id("plain.so")), nullptr);
    // Passing true asks for disabled pluggables too, so an empty answer means that nothing is
    // visible yet, not merely that nothing is enabled.
    EXPECT_TRUE(plugins::get_pluggables(true).empty());
    EXPECT_TRUE(log.lines_starting("activation").empty());

    // Connected before the registration, which already sends one activation signal for each
    // pluggable.
    ActivationLog activations;
    plugins::register_extension_point(TRANSITIONS, "Fixtures", "fixture-icon", core_ids, std::string("For tests"),
                                      std::string("fixtures"));

    std::vector<std::string> expected_events;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const std::string id = effect_id(row.file);
        // A pluggable is told its first state exactly once, even when that state is disabled. The
        // first check looks for the right state, the second rules out any further call.
        EXPECT_EQ(log.count("activation " + id + (row.enabled ? " 1" : " 0")), 1u);
        EXPECT_EQ(log.lines_starting("activation " + id).size(), 1u);
        // Starts as the opposite of the expected state, so the check passes only if the call
        // really writes its result.
        bool enabled = !row.enabled;
        EXPECT_TRUE(plugins::get_pluggable_enabled(id, enabled));
        EXPECT_EQ(enabled, row.enabled);
        EXPECT_EQ(plugins::is_core_pluggable(plugins::get_pluggable(id)), row.core);
        expected_events.push_back(id + (row.enabled ? " 1" : " 0"));
    }
    std::vector<std::string> events = activations.take();
    // Both lists are sorted because the order in which pluggables are activated is not part of
    // what is tested.
    std::sort(events.begin(), events.end());
    std::sort(expected_events.begin(), expected_events.end());
    EXPECT_EQ(events, expected_events);

    // The queries: enabled ones only unless asked, sorted by name when asked.
    EXPECT_EQ(plugins::get_pluggables(false).size(), 2u);
    // Two are enabled, core.so and plainon.so. With the disabled plain.so and coreoff.so there are
    // four.
    EXPECT_EQ(plugins::get_pluggables(true).size(), 4u);
    std::vector<std::string> names;
    for (const auto &pluggable : plugins::get_pluggables_for_type(TRANSITIONS, plugins::compare_pluggable_names, true))
        names.push_back(pluggable->get_pluggable_name());
    EXPECT_EQ(names, (std::vector<std::string>{"core", "coreoff", "plain", "plainon"}));
    EXPECT_EQ(plugins::get_pluggables_for_type(TRANSITIONS, plugins::compare_pluggable_names, false).size(), 2u);
    EXPECT_EQ(plugins::get_pluggable_name(effect_id("core.so")), "core");
    EXPECT_EQ(plugins::get_pluggable_name("org.nowhere"), std::nullopt);
    VespPluggableInfo info;
    // A leftover value shows that the record is really filled: "stale" becomes "1.0" for a known
    // id, and an unknown id clears the record as well as returning false.
    info.version = "stale";
    EXPECT_TRUE(plugins::get_pluggable_info(effect_id("core.so"), info));
    EXPECT_EQ(info.version, "1.0");
    EXPECT_FALSE(plugins::get_pluggable_info("org.nowhere", info));
    EXPECT_EQ(info.version, std::nullopt);
    // For an unknown id the out parameter is also written: it goes from true to false.
    bool enabled = true;
    EXPECT_FALSE(plugins::get_pluggable_enabled("org.nowhere", enabled));
    EXPECT_FALSE(enabled);

    std::shared_ptr<PluginsExtensionPoint> point = plugins::get_extension_point(TRANSITIONS);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->get_config_domain(), "fixtures");
    EXPECT_EQ(plugins::get_extension_point_for_pluggable(plugins::get_pluggable(effect_id("core.so"))), point);
    // Points are looked up by the exact type: VespPluggable has none, although a type of pluggable
    // has. An unknown type gives null here, whereas get_pluggables_for_type() stops the program.
    EXPECT_EQ(plugins::get_extension_point(PluggableType::of<VespPluggable>()), nullptr);

    // The same state again: nothing called, stored or announced.
    log.clear();
    plugins::set_pluggable_enabled(effect_id("core.so"), true);
    plugins::set_pluggable_enabled(effect_id("plain.so"), false);
    plugins::set_pluggable_enabled("org.nowhere", true);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(activations.take().empty());
    // core.so is enabled by the core flag alone, and this must not leave a stored setting behind.
    EXPECT_EQ(settings_text().find(enabled_key(effect_id("core.so"))), std::string::npos);

    // A change: the pluggable is told, the setting written, the change announced.
    plugins::set_pluggable_enabled(effect_id("plain.so"), true);
    // The log was cleared above, so comparing the whole list also shows that no other pluggable
    // was told anything.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"activation " + effect_id("plain.so") + " 1"}));
    EXPECT_EQ(activations.take(), (std::vector<std::string>{effect_id("plain.so") + " 1"}));
    EXPECT_NE(settings_text().find(enabled_key(effect_id("plain.so")) + "=true"), std::string::npos) << settings_text();
    // plain.so joins the two that were enabled from the start.
    EXPECT_EQ(plugins::get_pluggables(false).size(), 3u);

    plugins::terminate();
    EXPECT_EQ(plugins::get_pluggable(effect_id("plain.so")), nullptr);
}

TEST(PluginRegistry, ExtensionPointsSortByName) {
    plugins::init();
    // Registered in reverse order of name, so the sorted result cannot come from the order of
    // registration.
    plugins::register_extension_point(PluggableType::of<VespTransitionsDescriptor>(), "Zebra", "z", {}, std::nullopt,
                                      std::nullopt);
    plugins::register_extension_point(PluggableType::of<VespPluggable>(), "Antelope", "a", {}, std::nullopt,
                                      std::nullopt);
    std::vector<std::string> names;
    for (const auto &point : plugins::get_extension_points(plugins::compare_extension_point_names))
        names.push_back(point->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"Antelope", "Zebra"}));
    // A null domain is the plug-ins' own.
    EXPECT_EQ(plugins::get_extension_point(PluggableType::of<VespPluggable>())->get_config_domain(), "plugins");
    plugins::terminate();
}

TEST(PluginRegistryDeathTest, RegisteringATypeTwiceStopsTheProgram) {
    // The block runs in a child process, so the two registrations never reach this one and need no
    // terminate(). The pattern is a regular expression matched against the error output, hence the
    // escaped parentheses.
    EXPECT_DEATH(
        {
            plugins::init();
            plugins::register_extension_point(TRANSITIONS, "One", "a", {}, std::nullopt, std::nullopt);
            plugins::register_extension_point(TRANSITIONS, "Two", "b", {}, std::nullopt, std::nullopt);
        },
        "!extension_points.has_key\\(type\\)");
}

TEST(PluginRegistryDeathTest, QueryingAnUnregisteredTypeStopsTheProgram) {
    // A query needs its type registered first: an unregistered type is treated as a programming
    // error, not as an empty list. The failed condition is the reverse of the one above, without
    // the "!".
    EXPECT_DEATH(
        {
            plugins::init();
            plugins::get_pluggables_for_type(TRANSITIONS, nullptr, true);
        },
        "extension_points.has_key\\(type\\)");
}

TEST(PluginRegistry, PluggablesAreReleasedBeforeTheirModule) {
    FixtureLog log;
    install("good", plugintest::user_plugins_dir(), "first.so");
    plugins::init();
    plugins::register_extension_point(TRANSITIONS, "Fixtures", "fixture-icon", {}, std::nullopt, std::nullopt);
    // The objects are gone after this, so the order of release can be read only from the positions
    // of their lines in the log.
    plugins::terminate();

    // The module saw none of its pluggables held by the host any more; its own
    // reference was the last.
    const int module_gone = log.index_of("module first destroyed, pluggables held 0");
    const int pluggable_gone = log.index_of("pluggable " + effect_id("first.so") + " destroyed");
    // The module's line must exist before the positions are compared. If a missing line had a
    // negative index, any pluggable line would pass the comparison below.
    ASSERT_GE(module_gone, 0);
    EXPECT_GT(pluggable_gone, module_gone);
}
