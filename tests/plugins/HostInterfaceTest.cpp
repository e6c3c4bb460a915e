// The host interface a pluggable receives: where its settings live, how zero and
// empty values read back, its module's file; the neutral answers of the core
// interface's empty slots; version negotiation and the information record.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/checkbutton.h>

#include <glibmm/keyfile.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/CoreInterfaces.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/Plugins.h"
#include "plugins/StandardHostInterface.h"
#include "plugins/TransitionsInterfaces.h"

using plugintest::effect_id;
using plugintest::install;

namespace {

// A pluggable built into the program (no module holds it).
class BuiltInPluggable : public VespPluggable {
public:
    // The id comes back from get_id() exactly as given, so a test can hand the host padded,
    // slashed or blank ids and see how the host itself cleans them.
    explicit BuiltInPluggable(std::string id) : id_(std::move(id)) {}
    std::string get_id() const override { return id_; }

private:
    std::string id_;
};

// The value stored under the full key path, as another reader of the settings file sees it.
std::optional<std::string> stored(const std::string &path) {
    // Loads the file afresh on each call, so the answer is what has reached the disk by then. A
    // file, group or key that is missing throws, and each of these cases reads back as nullopt.
    Glib::KeyFile kf;
    try {
        kf.load_from_file(orvtest::TempHome::current()->config_dir() + "/orvantello/settings.ini");
        // The whole path, slashes included, is one key in the group "orvantello". get_value()
        // gives the raw text, which is why the tests compare with "5" or "true".
        return std::string(kf.get_value("orvantello", path));
    } catch (const Glib::Error &) {
        return std::nullopt;
    }
}

} // namespace

TEST(HostInterface, SettingsLiveUnderTheCleanedIdAndReadZeroAsTheDefault) {
    // Pairs of a pluggable id and the path segment it must become. A slash turns into an
    // underscore, blanks and tabs around the id are dropped, and an id with nothing left becomes
    // "default", so the path never has an empty segment.
    const std::vector<std::pair<std::string, std::string>> ids = {
        {"org.example.plain", "org.example.plain"},
        {"org.example/with/slashes", "org.example_with_slashes"},
        {"  org.example.padded \t", "org.example.padded"},
        {"   ", "default"},
    };
    for (const auto &[id, segment] : ids) {
        SCOPED_TRACE(id);
        // The second argument is the settings domain. It forms the part of the path before the
        // cleaned id, as in /apps/orvantello/analysis/org.example_with_slashes/count.
        auto host = PluginsStandardHostInterface::create(std::make_shared<BuiltInPluggable>(id), "analysis");
        ASSERT_NE(host, nullptr);
        const std::string root = "/apps/orvantello/analysis/" + segment + "/";

        host->set_config_int("count", 5);
        EXPECT_EQ(stored(root + "count"), "5");
        EXPECT_EQ(host->get_config_int("count", 7), 5);
        // A stored zero cannot be told from an unset number: after 5 is replaced by 0 the reader
        // gets its own default, 7. Code that needs a real zero must pass zero as the default.
        host->set_config_int("count", 0);
        EXPECT_EQ(host->get_config_int("count", 7), 7);

        // 0.25 has an exact binary form, so it can be compared for equality after being stored.
        // The 0.0 below falls back to 1.5 in the same way as the integer.
        host->set_config_double("ratio", 0.25);
        EXPECT_EQ(host->get_config_double("ratio", 1.5), 0.25);
        host->set_config_double("ratio", 0.0);
        EXPECT_EQ(host->get_config_double("ratio", 1.5), 1.5);

        host->set_config_bool("flag", true);
        EXPECT_EQ(stored(root + "flag"), "true");
        // The default here is the opposite of the stored value, so only a value really read from
        // the settings can pass.
        EXPECT_TRUE(host->get_config_bool("flag", false));

        EXPECT_EQ(host->get_config_string("text", std::string("fallback")), "fallback");
        host->set_config_string("text", "value");
        EXPECT_EQ(stored(root + "text"), "value");
        EXPECT_EQ(host->get_config_string("text", std::string("fallback")), "value");
        // Text has three outcomes: an unset key gives the fallback, "value" gives itself, and a
        // stored empty string gives nullopt and not the fallback.
        host->set_config_string("text", "");
        EXPECT_EQ(host->get_config_string("text", std::string("fallback")), std::nullopt);
        // Unsetting removes the key from the file, and this is what brings the fallback back after
        // the empty string hid it.
        host->unset_config_key("text");
        EXPECT_EQ(stored(root + "text"), std::nullopt);
        EXPECT_EQ(host->get_config_string("text", std::string("fallback")), "fallback");
    }
}

TEST(HostInterface, ModuleFileOfBuiltInAndModulePluggables) {
    const std::string path = install("configurable", plugintest::user_plugins_dir(), "conf.so");
    plugins::init();
    // A loaded pluggable can be looked up only after its type has an extension point, so this
    // comes before get_pluggable() below.
    plugins::register_extension_point(PluggableType::of<VespTransitionsDescriptor>(), "Fixtures", "fixture-icon", {},
                                      std::nullopt, std::nullopt);

    auto built_in = PluginsStandardHostInterface::create(std::make_shared<BuiltInPluggable>("org.example"), "views");
    EXPECT_FALSE(built_in->get_module_file());

    std::shared_ptr<VespPluggable> pluggable = plugins::get_pluggable(effect_id("conf.so"));
    ASSERT_NE(pluggable, nullptr);
    auto host = PluginsStandardHostInterface::create(pluggable, "transitions");
    ASSERT_TRUE(host->get_module_file());
    EXPECT_EQ(host->get_module_file()->get_path(), path);
    // This id has nothing to clean, so the config id equals the pluggable's own id.
    EXPECT_EQ(host->get_config_id(), effect_id("conf.so"));

    {
        // The capture lives only for this block. A null pluggable fails a precondition check,
        // which logs the failed condition as critical and returns null without stopping the
        // program.
        orvtest::LogCapture capture;
        EXPECT_EQ(PluginsStandardHostInterface::create(nullptr, "views"), nullptr);
        EXPECT_TRUE(capture.contains("pluggable != NULL", G_LOG_LEVEL_CRITICAL));
    }
    plugins::terminate();
}

TEST(HostInterface, SettingsPageOfAModulePluggableUsesItsHost) {
    // Widgets need an initialised GTK. The test ends here without a display, before any module is
    // loaded, so nothing is left to terminate.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    install("configurable", plugintest::user_plugins_dir(), "conf.so");
    install("good", plugintest::user_plugins_dir(), "plain.so");
    plugins::init();
    plugins::register_extension_point(PluggableType::of<VespTransitionsDescriptor>(), "Fixtures", "fixture-icon", {},
                                      std::nullopt, std::string("transitions"));
    // A pluggable without a settings page is not configurable.
    EXPECT_EQ(std::dynamic_pointer_cast<VespConfigurable>(plugins::get_pluggable(effect_id("plain.so"))), nullptr);

    std::shared_ptr<VespPluggable> pluggable = plugins::get_pluggable(effect_id("conf.so"));
    ASSERT_NE(pluggable, nullptr);
    auto configurable = std::dynamic_pointer_cast<VespConfigurable>(pluggable);
    ASSERT_NE(configurable, nullptr);

    auto host = PluginsStandardHostInterface::create(pluggable, "transitions");
    // Stored before the page is built, so the active check button below shows that the page took
    // its first state through the host.
    host->set_config_bool("flag", true);
    // The caller owns the widget that create_settings_widget() returns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<Gtk::Widget> page(configurable->create_settings_widget(host));
    auto *button = dynamic_cast<Gtk::CheckButton *>(page.get());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->get_active());
    // Toggling the button writes the setting at once, with no separate step to apply it. The key
    // lies under the domain and id of the host passed to the page.
    button->set_active(false);
    EXPECT_EQ(stored("/apps/orvantello/transitions/" + effect_id("conf.so") + "/flag"), "false");

    // The page was made by the module's code, so it is destroyed before terminate() lets go of the
    // modules.
    page.reset();
    plugins::terminate();
}

TEST(CoreInterface, NegotiatesWithinTheRange) {
    struct Row {
        int lowest, highest, wanted, expected;
    };
    // A wanted version inside the range comes back unchanged, any other gives -1: 1..3 wanting 3
    // gives 3, wanting 0 gives -1. The reversed range 2..1 holds no version, so wanting 1 fails
    // there too.
    for (const Row &row : std::vector<Row>{
             {0, 0, 0, 0}, {0, 0, 1, -1}, {1, 3, 3, 3}, {1, 3, 1, 1}, {1, 3, 0, -1}, {2, 1, 1, -1}, {0, 0, -1, -1}})
        EXPECT_EQ(vesp_negotiate_interfaces(row.lowest, row.highest, row.wanted), row.expected)
            << row.lowest << ".." << row.highest << " wanting " << row.wanted;
}

TEST(CoreInterface, EmptySlotsAnswerTheNeutralValues) {
    // These types override nothing, so each call below reaches the answer of the base class. That
    // they can be created at all shows that no slot is pure virtual.
    struct BarePluggable : VespPluggable {};
    struct BareHost : VespHostInterface {};
    struct BareModule : VespModule {};
    struct BareEffect : VespTransitionsEffect {};

    BarePluggable pluggable;
    EXPECT_EQ(pluggable.get_pluggable_interface(0, 0), -1);
    EXPECT_EQ(pluggable.get_id(), "");
    BareHost host;
    // The base host ignores the caller's default: 7 is passed and -1 returned. The same holds for
    // the double, the bool and the string below.
    EXPECT_EQ(host.get_config_int("k", 7), -1);
    EXPECT_EQ(host.get_config_double("k", 7.0), -1.0);
    EXPECT_FALSE(host.get_config_bool("k", true));
    EXPECT_EQ(host.get_config_string("k", std::string("d")), std::nullopt);
    EXPECT_FALSE(host.get_module_file());
    EXPECT_TRUE(BareModule().get_pluggables().empty());
    BareEffect effect;
    // Both start at 5, so the zeros must have been written by get_fps() itself.
    int desired = 5, minimum = 5;
    effect.get_fps(desired, minimum);
    EXPECT_EQ(desired, 0);
    EXPECT_EQ(minimum, 0);
    EXPECT_FALSE(effect.needs_clear_background());
}

TEST(CoreInterface, CopiedInformationSharesNothingWithItsSource) {
    Glib::RefPtr<Gdk::Pixbuf> icon = Glib::wrap(orvtest::make_pixbuf(16, 16));
    // Later counts are compared with this one, so the references already held at this point do not
    // matter.
    const int refs_before = G_OBJECT(icon->gobj())->ref_count;
    VespPluggableInfo source;
    source.version = "1.2";
    source.authors = "Ann, Bob";
    source.license = std::string(200, 'L');
    source.wrap_license = true;
    source.icons = {icon};

    VespPluggableInfo copy = source;
    EXPECT_NE(copy.version->data(), source.version->data());
    EXPECT_NE(copy.license->data(), source.license->data());
    // The icon is shared and not cloned: the source and the copy each add one reference, hence two
    // more than before.
    EXPECT_EQ(G_OBJECT(icon->gobj())->ref_count, refs_before + 2);

    // Destroying the source resets its fields and gives up its own icon reference only. The copy
    // keeps its text and its icon, so the count falls from two extra to one.
    source.destroy();
    EXPECT_EQ(source.version, std::nullopt);
    EXPECT_FALSE(source.wrap_license);
    EXPECT_TRUE(source.icons.empty());
    EXPECT_EQ(copy.license, std::string(200, 'L'));
    EXPECT_TRUE(copy.wrap_license);
    ASSERT_EQ(copy.icons.size(), 1u);
    EXPECT_EQ(copy.icons[0], icon);
    EXPECT_EQ(G_OBJECT(icon->gobj())->ref_count, refs_before + 1);

    // Destroying an empty record leaves it empty.
    VespPluggableInfo empty;
    empty.destroy();
    EXPECT_EQ(empty.authors, std::nullopt);
    EXPECT_TRUE(empty.icons.empty());
}
