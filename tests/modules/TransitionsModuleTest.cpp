// The transitions module: its three descriptors, the icon set read once from the
// folder the module file lies in (each case in a process of its own, since the
// set is read once per process), and the shared icon-set loader.
#include "support/TestPaths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "PluginResources.h"
#include "modules/ModuleTestSupport.h"
#include "plugins/TransitionsInterfaces.h"

namespace {

// In a child: the module copied into a folder of its own (with the icon file
// beside it, or not), its entry point called with the copy's file, and what its
// pluggables answer written out, one line each, for the parent to check.
struct Described {
    // Folder the module copy was placed in, kept so that a test can rebuild the icon path it
    // expects in the warning.
    std::string folder;
    orvtest::ChildResult child;
};

// Copies the built module into a fresh folder, then opens and queries it inside a child process.
// The child answers through printed lines and a status: 2 when the module has no entry point, 3
// when the entry returns no module, 0 once everything is printed. Checks on values stay in the
// parent, which searches the text.
Described describe_module_copy(bool with_icon) {
    const std::string folder = orvtest::make_temp_dir(with_icon ? "with-icon" : "without-icon");
    const std::string copy = folder + "/orvantello-transitions.so";
    // Copying the module, rather than opening it in the build folder, is what lets the icon file
    // be absent: the build folder has one beside the module.
    orvtest::write_file(copy, orvtest::read_file(moduletest::built_module("orvantello-transitions")));
    if (with_icon)
        orvtest::write_file(folder + "/slideshow-plugin.png",
                            orvtest::read_file(std::string(ORVANTELLO_BUILD_DIR) + "/plugins/slideshow-plugin.png"));
    return {folder, orvtest::run_in_child([copy] {
                // Capture starts before the module is opened, so warnings logged while it loads
                // and sets itself up are recorded too.
                orvtest::LogCapture log;
                const moduletest::OpenedModule opened = moduletest::open_module_at(copy);
                if (!opened.entry)
                    return 2;
                // Starts at a value the expected output doesn't contain. If the entry left it
                // untouched, the module line would end in -2 instead of 0 and the parent's check
                // would fail.
                int version = -2;
                std::unique_ptr<VespModule> module = moduletest::call_entry(opened, 0, 0, version);
                if (!module)
                    return 3;
                std::printf("module %s|%s|%s|%d\n", module->get_id().c_str(), module->get_module_name().c_str(),
                            module->get_version().c_str(), version);
                // Collects icons by address, not by pixels: three pluggables handing out one
                // shared pixbuf give a size of 1, while three equal but separately loaded pixbufs
                // give 3.
                std::set<GdkPixbuf *> icons;
                for (const std::shared_ptr<VespPluggable> &pluggable : module->get_pluggables()) {
                    // A new info for each pluggable, so a field that one of them leaves unset
                    // can't show the previous one's value.
                    VespPluggableInfo info;
                    pluggable->get_info(info);
                    // Null for a pluggable that is no transitions descriptor. Both effects then
                    // stay null and its line reads "effects not two 0/0", which matches none of
                    // the expected rates.
                    auto descriptor = std::dynamic_pointer_cast<VespTransitionsDescriptor>(pluggable);
                    std::shared_ptr<VespTransitionsEffect> first, second;
                    int desired = 0, minimum = 0;
                    if (descriptor) {
                        std::shared_ptr<VespHostInterface> host = std::make_shared<moduletest::TestHost>();
                        // Two calls with the same host show whether create makes a new effect each
                        // time. A descriptor returning one cached object would print "not two".
                        first = descriptor->create(host);
                        second = descriptor->create(host);
                        if (first)
                            first->get_fps(desired, minimum);
                    }
                    // A missing license turns into empty text and prints "license unnamed other
                    // 0", so it is missing from the parent's count of good notices instead of
                    // stopping the child.
                    const std::string license = info.license.value_or("");
                    // One line per pluggable, with "-" for an absent version or translators. The
                    // two interface numbers are the answers to the ranges 0 to 0 and 1 to 1; the
                    // tests expect 0 for the first and -1 for the second.
                    std::printf("pluggable %s|%s|%d|%d|%s|%s|%d|%s|icons %zu%s|effects %s %d/%d\n",
                                pluggable->get_id().c_str(), pluggable->get_pluggable_name().c_str(),
                                pluggable->get_pluggable_interface(0, 0), pluggable->get_pluggable_interface(1, 1),
                                info.version.value_or("-").c_str(), info.description ? "description" : "no description",
                                info.wrap_license, info.translators.value_or("-").c_str(), info.icons.size(),
                                info.icons.empty() ? ""
                                : info.icons[0]    ? " loaded"
                                                   : " empty",
                                first && second && first != second ? "two" : "not two", desired, minimum);
                    // Null entries are skipped, so a set holding just an empty icon adds nothing
                    // and the count can be 0 although each pluggable lists one icon.
                    for (const Glib::RefPtr<Gdk::Pixbuf> &icon : info.icons)
                        if (icon)
                            icons.insert(icon->gobj());
                    // The notice names the product and keeps its three paragraphs.
                    std::printf(
                        "license %s %s %d\n", license.find("Orvantello is free software") == 0 ? "names" : "unnamed",
                        license.find("GNU Lesser General Public License") != std::string::npos ? "lgpl" : "other",
                        static_cast<int>(license.find("\n\n", license.find("\n\n") + 2) != std::string::npos &&
                                         license.find("\n\n\n") == std::string::npos));
                }
                std::printf("distinct icons %zu\n", icons.size());
                // Warnings are printed last, after all the get_info calls, so those raised by
                // reading the icons are included.
                for (const orvtest::LogCapture::Line &line : log.lines())
                    if (line.level & G_LOG_LEVEL_WARNING)
                        std::printf("warning %s\n", line.text.c_str());
                // Pushes the buffered lines out here, so the parent's text doesn't depend on how
                // the child process ends.
                std::fflush(stdout);
                return 0;
            })};
}

// Each entry stops right before the "icons" field, because that is where the two tests differ: one
// appends "icons 1 loaded|", the other "icons 1 empty|".
const std::vector<std::string> PLUGGABLE_LINES = {
    "pluggable org.mivo.orvantello.transitions.fade|Fade|0|-1|0.1.0|no description|0|translator-credits|",
    "pluggable org.mivo.orvantello.transitions.slide|Slide|0|-1|0.1.0|no description|0|translator-credits|",
    "pluggable org.mivo.orvantello.transitions.crumble|Crumble|0|-1|0.1.0|no description|0|translator-credits|",
};
// Matched by index with PLUGGABLE_LINES, so both lists must keep the same order. The numbers are
// desired and minimum frames per second.
const std::vector<std::string> EFFECT_RATES = {"effects two 30/20\n", "effects two 25/15\n", "effects two 25/15\n"};

} // namespace

TEST(TransitionsModule, TheIconSetIsReadOnceFromTheModulesFolder) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    const orvtest::ChildResult child = describe_module_copy(true).child;
    ASSERT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("module org.mivo.orvantello.transitions|Core Slideshow Transitions|0.1.0|0\n"),
              std::string::npos)
        << child.output;
    // Each search starts at the previous match, which makes the order of the pluggables part of
    // the check. After a miss the position is npos, so the remaining searches fail as well.
    size_t at = 0;
    for (size_t i = 0; i < PLUGGABLE_LINES.size(); i++) {
        // In this order: fade, slide, crumble.
        at = child.output.find(PLUGGABLE_LINES[i] + "icons 1 loaded|" + EFFECT_RATES[i], at);
        EXPECT_NE(at, std::string::npos) << PLUGGABLE_LINES[i] << "\n" << child.output;
    }
    EXPECT_NE(child.output.find("distinct icons 1\n"), std::string::npos) << "one set for all three\n" << child.output;
    size_t notices = 0;
    for (size_t pos = child.output.find("license names lgpl 1\n"); pos != std::string::npos;
         pos = child.output.find("license names lgpl 1\n", pos + 1))
        notices++;
    // One good notice per pluggable: it starts with the product name, mentions the license, has at
    // least two blank-line breaks and no doubled ones.
    EXPECT_EQ(notices, 3u) << child.output;
    EXPECT_EQ(child.output.find("warning"), std::string::npos) << child.output;
}

TEST(TransitionsModule, WithoutTheIconFileOneWarningAndAnEmptyIcon) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    const Described described = describe_module_copy(false);
    const orvtest::ChildResult &child = described.child;
    ASSERT_EQ(child.status, 0) << child.output;
    // Still one icon each: a failed read leaves a null entry in the set, not an empty set. Order
    // isn't checked here.
    for (const std::string &line : PLUGGABLE_LINES)
        EXPECT_NE(child.output.find(line + "icons 1 empty|"), std::string::npos) << line << "\n" << child.output;
    EXPECT_NE(child.output.find("distinct icons 0\n"), std::string::npos) << child.output;
    const size_t warning = child.output.find("warning Resources:");
    ASSERT_NE(warning, std::string::npos) << child.output;
    EXPECT_NE(child.output.find("couldn't load icon set from ", warning), std::string::npos);
    EXPECT_NE(
        child.output.find("couldn't load icon set from " + described.folder + "/slideshow-plugin.png.\n", warning),
        std::string::npos)
        << child.output;
    // Three pluggables but a single warning shows that the failed read isn't repeated for each of
    // them.
    EXPECT_EQ(child.output.find("warning", warning + 1), std::string::npos) << "one warning only\n" << child.output;
}

TEST(TransitionsModule, TheIconFileLiesBesideTheBuiltModule) {
    const std::string built = std::string(ORVANTELLO_BUILD_DIR) + "/plugins/slideshow-plugin.png";
    GError *error = nullptr;
    // Returns null and fills error when the file is missing or can't be decoded; otherwise the
    // caller owns the reference, dropped at the end.
    GdkPixbuf *icon = gdk_pixbuf_new_from_file(built.c_str(), &error);
    ASSERT_TRUE(icon) << (error ? error->message : "");
    EXPECT_GT(gdk_pixbuf_get_width(icon), 0);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);
}

TEST(ResourcesLoadIconSet, NoFileAFileAndAnUnreadableOne) {
    // No file at all gives an empty set, unlike an unreadable file, which gives a set with one
    // null entry.
    EXPECT_TRUE(orvplugin::resources_load_icon_set({}).empty());

    const std::string folder = orvtest::make_temp_dir("icons");
    // Width and height differ so that swapped dimensions would be noticed.
    const std::string png = orvtest::make_image_file(folder + "/icon.png", 16, 12, "png");
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> set = orvplugin::resources_load_icon_set(Gio::File::create_for_path(png));
    ASSERT_EQ(set.size(), 1u);
    ASSERT_TRUE(set[0]);
    EXPECT_EQ(set[0]->get_width(), 16);
    EXPECT_EQ(set[0]->get_height(), 12);

    struct Case {
        const char *name;
        std::string path;
    };
    // The name ends in .png but the content is text, so the file exists and opens, and the failure
    // comes from decoding.
    orvtest::write_file(folder + "/text.png", "not a picture");
    for (const Case &c :
         std::vector<Case>{{"missing", folder + "/missing.png"}, {"not an image", folder + "/text.png"}}) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the expected count at one warning per case.
        orvtest::LogCapture log;
        set = orvplugin::resources_load_icon_set(Gio::File::create_for_path(c.path));
        ASSERT_EQ(set.size(), 1u);
        EXPECT_FALSE(set[0]);
        ASSERT_EQ(log.count("", G_LOG_LEVEL_WARNING), 1u) << log.dump();
        const std::string line = log.lines()[0].text;
        // rfind with position 0 can match just at the start, so this checks the prefix.
        EXPECT_EQ(line.rfind("Resources:", 0), 0u) << line;
        EXPECT_NE(line.find(": couldn't load icon set from " + c.path + "."), std::string::npos) << line;
    }
}
