// The frame every module shares: the entry point's negotiation, the module and
// pluggable constants, and loading by the program's loader from the build folder
// and from an installed prefix.
#include "support/TestPaths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "analysis/Analysis.h"
#include "library/Library.h"
#include "modules/ModuleTestSupport.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"

namespace {

// Expected constants of a module that offers one pluggable, an analyser. Both tests below read
// these rows, so a new row also needs the module built in plugins/ and installed with the
// orvantello-plugins component.
struct ModuleRow {
    std::string file;
    std::string id;
    std::string name;
    std::string pluggable_id;
    std::string pluggable_name;
    // The full value of get_capabilities() cast to int. It is compared for equality, so a
    // capability gained or lost in the module makes its row fail.
    int capabilities;
    std::string description;
    // Whether the pluggable also implements VespConfigurable, which is found out with a
    // dynamic_cast.
    bool configurable;
    // Only the presence of a website address is compared, not its text.
    bool has_website;
};

const std::vector<ModuleRow> MODULES = {
    {"orvantello-ocr", "org.mivo.orvantello.ocr", "Tesseract OCR", "org.mivo.orvantello.ocr.tesseract", "Tesseract OCR",
     1, "Recognize text in photos with the local Tesseract executable.", true, false},
    {"example-media-analysis", "org.mivo.orvantello.example.media-analysis", "Example Media Analysis",
     "org.mivo.orvantello.example.media-analysis.filename", "Filename Insights (example)", 34,
     "Example analysis plugin: turns filename words into labels and a caption.", false, true},
    {"orvantello-label-analysis", "org.mivo.orvantello.label-analysis", "Label Analysis",
     "org.mivo.orvantello.label-analysis.clip", "Label Analysis", 6,
     "Local CLIP-style image embeddings and text query matching.", false, false},
    {"orvantello-face-analysis", "org.mivo.orvantello.face-analysis", "Face Analysis",
     "org.mivo.orvantello.face-analysis.detector", "Face Analysis", 8,
     "Detect faces and create local embeddings for the People view.", false, false},
};

// The modules whose pluggables are no analysers: a view and the transitions.
struct OtherModuleRow {
    // The file name without folder or ".so"; it also serves to build the expected path in the
    // child's output.
    std::string file;
    std::string id;
    // Each id is looked up on its own, so the order here need not match the order in which the
    // module lists them.
    std::vector<std::string> pluggable_ids;
    // What the About record's icon set holds: "icons 0", or "icons 1 loaded" for
    // the icon file read from beside the module.
    std::string icons;
};

// These modules are checked only through the program's loader, in the second test, because the
// first one requires exactly one pluggable that is an analyser.
const std::vector<OtherModuleRow> OTHER_MODULES = {
    {"orvantello-find-duplicates",
     "org.mivo.orvantello.find-duplicates",
     {"org.mivo.orvantello.find-duplicates.view"},
     "icons 0"},
    {"orvantello-transitions",
     "org.mivo.orvantello.transitions",
     {"org.mivo.orvantello.transitions.fade", "org.mivo.orvantello.transitions.slide",
      "org.mivo.orvantello.transitions.crumble"},
     "icons 1 loaded"},
};

} // namespace

// Opens each module directly with dlopen, without the program's loader, so the constants are
// checked with no extension points registered. The checks on the pluggable run once before and
// once after it is told to deactivate.
TEST(ModuleFrame, NegotiationConstantsAndPluggables) {
    for (const ModuleRow &row : MODULES) {
        SCOPED_TRACE(row.file);
        const moduletest::OpenedModule opened = moduletest::open_module(row.file);
        ASSERT_TRUE(opened.entry);

        // A start value that neither call below expects, so -1 and 0 can only come from the entry
        // point writing them.
        int version = 99;
        // A host range of 1 to 5 leaves out the module's version 0: no module is made and the
        // version reads -1. The next call offers 0 to 0, which matches.
        EXPECT_FALSE(moduletest::call_entry(opened, 1, 5, version));
        EXPECT_EQ(version, -1);
        std::unique_ptr<VespModule> module = moduletest::call_entry(opened, 0, 0, version);
        EXPECT_EQ(version, 0);
        ASSERT_TRUE(module);

        EXPECT_EQ(module->get_id(), row.id);
        EXPECT_EQ(module->get_module_name(), row.name);
        EXPECT_EQ(module->get_version(), "0.1.0");
        const auto pluggables = module->get_pluggables();
        // Fatal on a mismatch, because the first element is read right after.
        ASSERT_EQ(pluggables.size(), 1u);
        // Comparing shared pointers compares addresses, so equality means that the module hands
        // out the same pluggable objects on each call instead of making new ones.
        EXPECT_EQ(module->get_pluggables(), pluggables);

        const std::shared_ptr<VespPluggable> &pluggable = pluggables[0];
        // An ASSERT inside this lambda leaves only the lambda: if the cast to an analyser fails,
        // the rest of this check is skipped but the loop goes on.
        auto check = [&] {
            EXPECT_EQ(pluggable->get_id(), row.pluggable_id);
            EXPECT_EQ(pluggable->get_pluggable_name(), row.pluggable_name);
            // The pluggable negotiates its interface version by the same rule as the entry point:
            // 0 for a range holding 0, -1 for 1 to 5.
            EXPECT_EQ(pluggable->get_pluggable_interface(0, 0), 0);
            EXPECT_EQ(pluggable->get_pluggable_interface(1, 5), -1);
            auto analyser = std::dynamic_pointer_cast<VespMediaAnalysisDescriptor>(pluggable);
            ASSERT_TRUE(analyser);
            EXPECT_EQ(static_cast<int>(analyser->get_capabilities()), row.capabilities);
            EXPECT_EQ(dynamic_cast<VespConfigurable *>(pluggable.get()) != nullptr, row.configurable);
            // Only the label analyser embeds texts.
            EXPECT_EQ(dynamic_cast<VespMediaAnalysisTextQuery *>(pluggable.get()) != nullptr,
                      row.file == "orvantello-label-analysis");
            VespPluggableInfo info;
            // Filled in beforehand to show that get_info clears a field the module has no value
            // for; has_value() must be false afterwards.
            info.translators = "stale";
            pluggable->get_info(info);
            EXPECT_EQ(info.version.value_or(""), "0.1.0");
            EXPECT_EQ(info.description.value_or(""), row.description);
            EXPECT_EQ(info.license.value_or(""), "LGPL-2.1-or-later");
            EXPECT_FALSE(info.wrap_license);
            EXPECT_FALSE(info.authors.value_or("").empty());
            EXPECT_FALSE(info.copyright.value_or("").empty());
            EXPECT_EQ(info.website_name.value_or(""), "Orvantello");
            EXPECT_EQ(info.website_url.has_value(), row.has_website);
            EXPECT_FALSE(info.translators.has_value());
            EXPECT_TRUE(info.icons.empty());
            info.destroy();
        };
        check();
        // Deactivation must neither change the constants nor make the module replace its
        // pluggable, which the comparison after the second check confirms.
        pluggable->activation(false);
        check();
        EXPECT_EQ(module->get_pluggables(), pluggables);
    }
}

namespace {

// In a child: the program placed at `program`, the loader run, and the ids of
// the modules it accepted written to standard output with their files.
orvtest::ChildResult load_with_program_at(const std::string &program) {
    // The directories and the plugin registry are set up in the child, so the test process keeps
    // its own state and the function can be called again with another program path.
    return orvtest::run_in_child([program] {
        // Only the path counts here: the folders searched for modules follow from where the
        // program is said to be.
        AppDirs::init(program.c_str());
        plugins::init();
        // Pluggables are activated once their extension point is registered.
        analysis::init();
        library::init();
        slideshow::init();
        // A pluggable that was not loaded prints nothing. The parent then misses its line and
        // fails with the whole output, instead of the child crashing on a null pointer.
        for (const ModuleRow &row : MODULES)
            if (std::shared_ptr<VespPluggable> pluggable = plugins::get_pluggable(row.pluggable_id))
                std::printf("%s %s %s\n", plugins::get_pluggable_module_id(pluggable).value_or("?").c_str(),
                            pluggable->get_id().c_str(),
                            plugins::get_pluggable_module_file(pluggable)->get_path().c_str());
        // Ends each line with the icon count and the state of the first icon: "icons 0", "icons 1
        // loaded", or "icons 1 empty" when the record has an entry but its pointer is null.
        for (const OtherModuleRow &row : OTHER_MODULES)
            for (const std::string &id : row.pluggable_ids)
                if (std::shared_ptr<VespPluggable> pluggable = plugins::get_pluggable(id)) {
                    VespPluggableInfo info;
                    pluggable->get_info(info);
                    std::printf("%s %s %s icons %zu%s\n",
                                plugins::get_pluggable_module_id(pluggable).value_or("?").c_str(),
                                pluggable->get_id().c_str(),
                                plugins::get_pluggable_module_file(pluggable)->get_path().c_str(), info.icons.size(),
                                info.icons.empty() ? ""
                                : info.icons[0]    ? " loaded"
                                                   : " empty");
                }
        // Output to a pipe is buffered, so the lines could be lost if the child ends without the
        // usual stdio cleanup.
        std::fflush(stdout);
        // Status 3 reports that the loader recorded an error, even if all expected modules were
        // found.
        return plugins::get_load_errors().empty() ? 0 : 3;
    });
}

} // namespace

TEST(ModuleFrame, LoadedFromTheBuildFolderAndAnInstalledPrefix) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    const std::string build = ORVANTELLO_BUILD_DIR;
    // For a program in the build folder the modules are expected in plugins/ right beside it.
    orvtest::ChildResult built = load_with_program_at(build + "/orvantello");
    EXPECT_EQ(built.status, 0) << built.output;
    // The path is part of the searched text because the built and the installed copies carry the
    // same ids; only the path tells which copy was loaded.
    for (const ModuleRow &row : MODULES)
        EXPECT_NE(built.output.find(row.id + " " + row.pluggable_id + " " + build + "/plugins/" + row.file + ".so"),
                  std::string::npos)
            << built.output << "status " << built.status;
    // The closing newline pins the end of the line, so any text after the expected icon state
    // makes the search fail.
    for (const OtherModuleRow &row : OTHER_MODULES)
        for (const std::string &id : row.pluggable_ids)
            EXPECT_NE(
                built.output.find(row.id + " " + id + " " + build + "/plugins/" + row.file + ".so " + row.icons + "\n"),
                std::string::npos)
                << built.output;

    // Installed: the modules go into lib/orvantello/plugins/ with a run path to
    // the core in lib/orvantello/.
    const std::string prefix = orvtest::make_temp_dir("prefix");
    // Error output is joined to standard output so that a failed install shows its message in the
    // assertion below.
    const orvtest::ChildResult install = orvtest::run_command("cmake --install '" + build + "' --prefix '" + prefix +
                                                              "' --component orvantello-plugins 2>&1");
    ASSERT_EQ(install.status, 0) << install.output;
    std::vector<std::string> files;
    for (const ModuleRow &row : MODULES)
        files.push_back(row.file);
    for (const OtherModuleRow &row : OTHER_MODULES)
        files.push_back(row.file);
    // The transitions' icon lies beside the installed module.
    EXPECT_TRUE(g_file_test((prefix + "/lib/orvantello/plugins/slideshow-plugin.png").c_str(), G_FILE_TEST_IS_REGULAR));
    for (const std::string &file : files) {
        const std::string installed = prefix + "/lib/orvantello/plugins/" + file + ".so";
        ASSERT_TRUE(g_file_test(installed.c_str(), G_FILE_TEST_IS_REGULAR)) << installed;
        // $ORIGIN stands for the folder of the module itself, so "$ORIGIN/.." leads from
        // lib/orvantello/plugins to lib/orvantello. The brackets belong to readelf's output and
        // make the match cover the whole run path, so a further entry in it would fail.
        const orvtest::ChildResult dynamic = orvtest::run_command("readelf -d '" + installed + "'");
        EXPECT_NE(dynamic.output.find("[$ORIGIN/..]"), std::string::npos) << dynamic.output;
    }
    // g_mkdir_with_parents also succeeds for a folder that exists, so it makes no difference
    // whether the install step created it.
    g_mkdir_with_parents((prefix + "/share/orvantello").c_str(), 0755);
    g_mkdir_with_parents((prefix + "/bin").c_str(), 0755);
    // From bin/ the loader has to reach ../lib/orvantello/plugins, a different layout from the
    // build folder's.
    orvtest::ChildResult installed = load_with_program_at(prefix + "/bin/orvantello");
    EXPECT_EQ(installed.status, 0) << installed.output;
    for (const ModuleRow &row : MODULES)
        EXPECT_NE(installed.output.find(row.id + " " + row.pluggable_id + " " + prefix + "/lib/orvantello/plugins/" +
                                        row.file + ".so"),
                  std::string::npos)
            << installed.output;
    for (const OtherModuleRow &row : OTHER_MODULES)
        for (const std::string &id : row.pluggable_ids)
            EXPECT_NE(installed.output.find(row.id + " " + id + " " + prefix + "/lib/orvantello/plugins/" + row.file +
                                            ".so " + row.icons + "\n"),
                      std::string::npos)
                << installed.output;
}
