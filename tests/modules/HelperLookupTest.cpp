// The search for the label and face helpers as one table run for both, and the
// face models folder. Only absolute places are ever tried: a relative variable
// or search-path entry never runs a program from the current folder.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HelperProgram.h"
#include "support/TestSupport.h"

using orvplugin::HelperProgram;

namespace {

// A plug-in tree T/lib/plugins/module.so with the helper's places around it.
struct Tree {
    // Members are initialised in the order they are declared, so root must stay first and
    // module_dir must come before module.
    std::string root = orvtest::make_temp_dir("tree");
    std::string module_dir = root + "/lib/plugins";
    std::string install = root + "/install";
    std::string path_dir = root + "/path";
    std::string cwd = root + "/cwd";
    Glib::RefPtr<Gio::File> module = Gio::File::create_for_path(module_dir + "/module.so");

    // Creates the folders but not module.so itself: the lookups work from the module's path alone.
    Tree() {
        for (const std::string &dir : {module_dir, install, path_dir, cwd})
            g_mkdir_with_parents(dir.c_str(), 0755);
    }

    // Writes a small script and returns its full path. The mode is set by a separate chmod, so the
    // umask cannot alter it; 0644 gives a file that exists but may not be run.
    std::string put(const std::string &dir, const std::string &name, int mode = 0755) const {
        g_mkdir_with_parents(dir.c_str(), 0755);
        const std::string path = dir + "/" + name;
        orvtest::write_file(path, "#!/bin/sh\nexit 0\n");
        g_chmod(path.c_str(), mode);
        return path;
    }
};

// Both callbacks take the tree and the helper, so one row serves both helpers and names no fixed
// path. set_up runs before the environment is changed, expected after the lookup.
struct LookupRow {
    const char *name;
    // Puts files into the tree and returns the environment value (none: unset)
    // and the PATH value; the result expected, relative to the tree.
    std::function<void(const Tree &, const HelperProgram &, std::optional<std::string> &env, std::string &path)> set_up;
    // No value means that the lookup must find nothing.
    std::function<std::optional<std::string>(const Tree &, const HelperProgram &)> expected;
};

std::string in(const std::string &dir, const HelperProgram &helper) {
    return dir + "/" + helper.file_name;
}

// Together the rows fix the order: variable, module folder, helper folder, install folder, search
// path. Where two places compete, set_up fills both, so a lookup in the wrong order returns the
// other path and fails.
const std::vector<LookupRow> LOOKUP_ROWS = {
    {"variable with blanks around an executable",
     [](const Tree &t, const HelperProgram &h, auto &env, auto &) {
         // The blanks around the path must be stripped before it is tested. The second copy,
         // beside the module, shows that the variable wins.
         env = "  " + t.put(t.root + "/elsewhere", h.file_name) + "\t ";
         t.put(t.module_dir, h.file_name);
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.root + "/elsewhere", h)); }},
    {"variable naming a folder",
     [](const Tree &t, const HelperProgram &h, auto &env, auto &) {
         // A folder normally has execute bits too, so a check of permissions alone would accept
         // it. The lookup must pass over it and go on to the module folder.
         env = t.root;
         t.put(t.module_dir, h.file_name);
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.module_dir, h)); }},
    {"variable naming a missing file",
     [](const Tree &t, const HelperProgram &h, auto &env, auto &) {
         env = t.root + "/missing";
         t.put(t.module_dir, h.file_name);
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.module_dir, h)); }},
    {"variable naming a file without execute permission",
     [](const Tree &t, const HelperProgram &h, auto &env, auto &) {
         // The file exists, so a test for existence alone would return it.
         env = t.put(t.root + "/plain", h.file_name, 0644);
         t.put(t.module_dir, h.file_name);
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.module_dir, h)); }},
    {"relative variable with the program in the current folder",
     [](const Tree &t, const HelperProgram &h, auto &env, auto &) {
         // The test runs in t.cwd, so "./" plus the name does point at a runnable file. The lookup
         // must still ignore it and take the copy beside the module.
         t.put(t.cwd, h.file_name);
         env = std::string("./") + h.file_name;
         t.put(t.module_dir, h.file_name);
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.module_dir, h)); }},
    {"helper folder two levels above the module folder",
     [](const Tree &t, const HelperProgram &h, auto &, auto &) { t.put(t.root + "/" + h.subdir, h.file_name); },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.root + "/" + h.subdir, h)); }},
    {"beside the module wins over the helper folder",
     [](const Tree &t, const HelperProgram &h, auto &, auto &) {
         // subdir hangs off the tree root: from T/lib/plugins, two levels up is T, which gives
         // T/subdir/file_name.
         t.put(t.root + "/" + h.subdir, h.file_name);
         t.put(t.module_dir, h.file_name);
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.module_dir, h)); }},
    {"install folder wins over the search path",
     [](const Tree &t, const HelperProgram &h, auto &, auto &path) {
         t.put(t.install, h.file_name);
         t.put(t.path_dir, h.file_name);
         path = t.path_dir;
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.install, h)); }},
    {"search path",
     [](const Tree &t, const HelperProgram &h, auto &, auto &path) {
         t.put(t.path_dir, h.file_name);
         // The first entry does not exist, so the search has to go on to the second.
         path = "/nonexistent:" + t.path_dir;
     },
     [](const Tree &t, const HelperProgram &h) { return std::optional(in(t.path_dir, h)); }},
    {"relative search-path entry with the program in the current folder",
     [](const Tree &t, const HelperProgram &h, auto &, auto &path) {
         t.put(t.cwd, h.file_name);
         // Three relative entries: ".", "bin" and the empty one after the last colon, which by
         // Unix custom also means the current folder. The program lies there, so honouring "." or
         // the empty entry would find it.
         path = ".:bin:";
     },
     [](const Tree &, const HelperProgram &) { return std::optional<std::string>(); }},
    {"nothing anywhere",
     [](const Tree &, const HelperProgram &, auto &env, auto &path) {
         // A variable of nothing but blanks names no program, and the lookup must neither find nor
         // log anything.
         env = "   ";
         path = "/nonexistent";
     },
     [](const Tree &, const HelperProgram &) { return std::optional<std::string>(); }},
};

class HelperLookupTest : public testing::Test {
protected:
    // The install folders are set through a free function and so outlive a test; clearing the
    // override here keeps one test's tree out of the next.
    void TearDown() override { orvplugin::set_helper_install_dirs(std::nullopt); }
};

} // namespace

TEST_F(HelperLookupTest, SearchOrderForBothHelpers) {
    // GLib allocates this string, hence the g_free at the end. It is the folder to return to after
    // each row.
    char *old_cwd = g_get_current_dir();
    for (const HelperProgram &helper : {orvplugin::LABEL_HELPER, orvplugin::FACE_HELPER}) {
        for (const LookupRow &row : LOOKUP_ROWS) {
            SCOPED_TRACE(std::string(helper.file_name) + ": " + row.name);
            Tree tree;
            // The first folder does not exist, so the install row also shows that the search goes
            // on to the next one in the list.
            orvplugin::set_helper_install_dirs(std::vector<std::string>{tree.root + "/no-such-folder", tree.install});
            std::optional<std::string> env;
            // Rows that leave the search path alone get one that leads nowhere, so a helper
            // installed on the machine cannot turn up.
            std::string path = "/nonexistent";
            // Must run before the two ScopedEnv lines, which take the values it fills in.
            row.set_up(tree, helper, env, path);
            orvtest::ScopedEnv env_var(helper.env_var, env ? env->c_str() : nullptr);
            orvtest::ScopedEnv path_var("PATH", path.c_str());
            // The relative rows prove something only from the folder that holds their program.
            ASSERT_EQ(g_chdir(tree.cwd.c_str()), 0);
            orvtest::LogCapture log;
            EXPECT_EQ(orvplugin::find_helper(helper, tree.module), row.expected(tree, helper));
            // Passing over an unusable place is normal, so the lookup stays silent even when it
            // finds nothing.
            EXPECT_TRUE(log.lines().empty()) << log.dump();
            ASSERT_EQ(g_chdir(old_cwd), 0);
        }
    }
    g_free(old_cwd);
}

TEST_F(HelperLookupTest, ExecutableTestAndModuleFolder) {
    Tree tree;
    EXPECT_TRUE(orvplugin::is_executable(tree.put(tree.root, "run").c_str()));
    EXPECT_FALSE(orvplugin::is_executable(tree.put(tree.root, "plain", 0644).c_str()));
    // A folder can carry execute bits and is still not a program.
    EXPECT_FALSE(orvplugin::is_executable(tree.root.c_str()));
    const std::string link = tree.root + "/link";
    ASSERT_EQ(symlink((tree.root + "/run").c_str(), link.c_str()), 0);
    // The link is followed: what counts is the file it leads to.
    EXPECT_TRUE(orvplugin::is_executable(link.c_str()));
    {
        orvtest::LogCapture log;
        // Null is a caller's mistake: it is answered with false and a critical log message, not a
        // crash. The capture takes that message so the test can check it.
        EXPECT_FALSE(orvplugin::is_executable(nullptr));
        EXPECT_TRUE(log.contains("path != NULL", G_LOG_LEVEL_CRITICAL)) << log.dump();
    }

    EXPECT_EQ(orvplugin::module_directory(tree.module), std::optional(tree.module_dir));
    // The root has no parent, and the http address on the next line has no local folder; both give
    // no value.
    EXPECT_EQ(orvplugin::module_directory(Gio::File::create_for_path("/")), std::nullopt);
    EXPECT_EQ(orvplugin::module_directory(Gio::File::create_for_uri("http://example.invalid/m.so")), std::nullopt);
    EXPECT_EQ(orvplugin::helper_tree_root(tree.module_dir), tree.root);
    // Going up two levels from "/a" stops at the root after the first.
    EXPECT_EQ(orvplugin::helper_tree_root("/a"), "/");
}

TEST_F(HelperLookupTest, ModelsFolder) {
    Tree tree;
    const std::string home_default = std::string(g_get_home_dir()) + "/.local/share/orvantello/models/faces";
    {
        orvtest::ScopedEnv env(orvplugin::FACE_MODELS_ENV, "  /does/not/exist ");
        // The variable is taken at its word: blanks are stripped, but the folder need not exist,
        // unlike the program lookup, which goes on to the next place.
        EXPECT_EQ(orvplugin::find_face_models_dir(tree.module), "/does/not/exist");
    }
    // An unset variable and one of blanks must behave alike, so both run the same steps.
    for (const char *blank : {static_cast<const char *>(nullptr), " \t"}) {
        orvtest::ScopedEnv env(orvplugin::FACE_MODELS_ENV, blank);
        EXPECT_EQ(orvplugin::find_face_models_dir(tree.module), home_default);
        // With no module there is no tree to look in, which leaves the folder under the home
        // directory.
        EXPECT_EQ(orvplugin::find_face_models_dir(Glib::RefPtr<Gio::File>()), home_default);
        // The tree's own models folder comes before the home default, but only once it exists: the
        // same call gave the default just above.
        g_mkdir_with_parents((tree.root + "/faced/models").c_str(), 0755);
        EXPECT_EQ(orvplugin::find_face_models_dir(tree.module), tree.root + "/faced/models");
        // Removed so that the second pass starts without the folder and can check the home default
        // again.
        orvtest::remove_tree(tree.root + "/faced");
    }
}
