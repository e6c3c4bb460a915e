/*
 * Checks the settings store against the key file it writes, and the GSettings adapter against the
 * desktop background schema. Store tests work in the folder of the current temporary home: they
 * write through one store, then look at the file directly or through a second store, so that a
 * value held only in memory cannot pass for a saved one. Log captures tell failures that are
 * reported from those that are thrown. The adapter tests run on the memory backend and are skipped
 * where the schema is not installed.
 */
#include <glib/gstdio.h>
#include <glibmm/keyfile.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "support/TestSupport.h"

namespace {

// The whole path, slashes included, is the key's name inside the single group [orvantello]; the
// path does not become nested groups.
const std::string KEY = "/apps/orvantello/preferences/ui/show_sidebar";

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = orvtest::TempHome::current()->config_dir() + "/orvantello";
        file_ = folder_ + "/settings.ini";
        // The store finds its file through the user configuration folder.
        ASSERT_EQ(std::string(g_get_user_config_dir()), orvtest::TempHome::current()->config_dir());
    }

    // Returns the permission bits together with set-id and sticky bits, or -1 when the path cannot
    // be examined, which equals none of the expected modes.
    static int mode_of(const std::string &path) {
        struct stat st = {};
        if (g_stat(path.c_str(), &st) != 0)
            return -1;
        return st.st_mode & 07777;
    }
    bool file_exists() const { return g_file_test(file_.c_str(), G_FILE_TEST_EXISTS); }
    // The settings file as another reader sees it.
    Glib::KeyFile on_disk() const {
        // Parses the file afresh at each call, so it shows what has been saved so far. Loading
        // throws when the file is missing or malformed, which fails the test.
        Glib::KeyFile kf;
        kf.load_from_file(file_);
        return kf;
    }

    std::string folder_;
    std::string file_;
};

} // namespace

TEST_F(SettingsStoreTest, FirstWriteCreatesPrivateFolderAndFile) {
    // Not even the configuration folder exists yet.
    orvtest::remove_tree(orvtest::TempHome::current()->config_dir());
    auto store = SettingsStore::create();
    {
        orvtest::LogCapture capture;
        EXPECT_FALSE(store->has(KEY));
        // Nothing was ever written, so the group is missing: reported, not thrown.
        EXPECT_TRUE(capture.contains("uncaught error", G_LOG_LEVEL_CRITICAL)) << capture.dump();
    }
    // Asking for a key must not create the file as a side effect.
    EXPECT_FALSE(file_exists());

    store->set_bool(KEY, true);
    // The modes are compared exactly: the owner alone may enter the folders (0700) and read or
    // write the file (0600).
    EXPECT_EQ(mode_of(orvtest::TempHome::current()->config_dir()), 0700);
    EXPECT_EQ(mode_of(folder_), 0700);
    EXPECT_EQ(mode_of(file_), 0600);
    EXPECT_EQ(orvtest::read_file(file_), "[orvantello]\n" + KEY + "=true\n");
    EXPECT_TRUE(store->has(KEY));
    // False although KEY was just stored below this path.
    EXPECT_FALSE(store->dir_exists("/apps/orvantello/preferences"));
}

TEST_F(SettingsStoreTest, TypedValuesSurviveAReload) {
    // The number form of the file never follows the user's locale.
    orvtest::ScopedLocale de("de_DE.UTF-8");
    ASSERT_TRUE(de.ok());
    {
        auto store = SettingsStore::create();
        store->set_bool("/apps/orvantello/b", false);
        store->set_int("/apps/orvantello/i", -42);
        store->set_double("/apps/orvantello/d", 2.5);
        // The string holds a newline, a tab, a backslash, the = and [ ] of the file's own syntax
        // and a two-byte UTF-8 letter, which must come back unchanged after the file has been
        // written and parsed.
        store->set_string("/apps/orvantello/s", "line one\nline two\t\\ = [x] \xc3\xa4");
        store->set_string("/apps/orvantello/empty", "");
    }
    Glib::KeyFile kf = on_disk();
    EXPECT_EQ(kf.get_value("orvantello", "/apps/orvantello/d"), "2.5");
    EXPECT_EQ(kf.get_value("orvantello", "/apps/orvantello/i"), "-42");

    // A new store has nothing in memory from the writes above, so these values must come from the
    // file.
    auto store = SettingsStore::create();
    EXPECT_FALSE(store->get_bool("/apps/orvantello/b"));
    EXPECT_EQ(store->get_int("/apps/orvantello/i"), -42);
    EXPECT_DOUBLE_EQ(store->get_double("/apps/orvantello/d"), 2.5);
    EXPECT_EQ(store->get_string("/apps/orvantello/s"), "line one\nline two\t\\ = [x] \xc3\xa4");
    EXPECT_EQ(store->get_string("/apps/orvantello/empty"), "");
}

TEST_F(SettingsStoreTest, ReadErrorsAreTheKeyFilesErrors) {
    auto store = SettingsStore::create();
    try {
        store->get_int(KEY);
        // ADD_FAILURE records the failure without throwing, so the handler below still sees only
        // errors from the store.
        ADD_FAILURE() << "no error before anything was written";
    } catch (const Glib::KeyFileError &err) {
        // Before the first write the group itself is missing. Once another key has been stored, a
        // missing key gives KEY_NOT_FOUND instead, as the end of this test shows.
        EXPECT_EQ(err.code(), Glib::KeyFileError::GROUP_NOT_FOUND);
    }
    store->set_string(KEY, "abc");
    const std::pair<const char *, std::function<void()>> reads[] = {
        {"int", [&] { store->get_int(KEY); }},
        {"bool", [&] { store->get_bool(KEY); }},
        {"double", [&] { store->get_double(KEY); }},
    };
    // The same stored text, abc, is read as three types, and each read must fail on the value
    // instead of returning a default.
    for (const auto &[type, read] : reads) {
        try {
            read();
            ADD_FAILURE() << "abc read as " << type;
        } catch (const Glib::KeyFileError &err) {
            EXPECT_EQ(err.code(), Glib::KeyFileError::INVALID_VALUE) << type;
        }
    }
    try {
        store->get_string("/apps/orvantello/missing");
        ADD_FAILURE() << "no error for a missing key";
    } catch (const Glib::KeyFileError &err) {
        EXPECT_EQ(err.code(), Glib::KeyFileError::KEY_NOT_FOUND);
    }
}

TEST_F(SettingsStoreTest, ContainsAnswersQuietlyWhateverTheFileHolds) {
    auto store = SettingsStore::create();
    {
        // No group yet: absent, and not reported (has() reports it).
        orvtest::LogCapture capture;
        EXPECT_FALSE(store->contains(KEY));
        EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    }
    store->set_string(KEY, "abc");
    store->set_bool("/apps/orvantello/a", false);
    // The last case extends an existing key by one more path part: a stored key must not make
    // paths below it look present.
    const std::pair<std::string, bool> cases[] = {
        {KEY, true},
        {"/apps/orvantello/a", true},
        {"/apps/orvantello/missing", false},
        {KEY + "/below", false},
    };
    // Starts after the writes, so the captured lines can come only from the look-ups. With the
    // group in place has() must be as quiet as contains(), even for missing keys.
    orvtest::LogCapture capture;
    for (const auto &[path, present] : cases) {
        EXPECT_EQ(store->contains(path), present) << path;
        EXPECT_EQ(store->has(path), present) << path;
    }
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

TEST_F(SettingsStoreTest, UnsetRemovesAndSavesOnlyWhatExists) {
    auto store = SettingsStore::create();
    EXPECT_THROW(store->unset(KEY), Glib::KeyFileError); // no group yet
    EXPECT_FALSE(file_exists());

    store->set_int(KEY, 1);
    store->set_int("/apps/orvantello/other", 2);
    EXPECT_TRUE(store->unset(KEY));
    // Read from the file and not from the store, which shows that unset() also saved the removal.
    EXPECT_FALSE(on_disk().has_key("orvantello", KEY));
    EXPECT_TRUE(on_disk().has_key("orvantello", "/apps/orvantello/other"));

    // A second unset finds nothing and writes nothing: the removed file stays away.
    ASSERT_EQ(g_unlink(file_.c_str()), 0);
    EXPECT_FALSE(store->unset(KEY));
    EXPECT_FALSE(file_exists());
}

TEST_F(SettingsStoreTest, RecursiveUnsetRemovesTheSubtreeOnly) {
    const std::string p = "/apps/orvantello/plugins/builtin";
    auto store = SettingsStore::create();
    // Nothing stored yet: no error, nothing saved.
    store->recursive_unset(p);
    EXPECT_FALSE(file_exists());

    // The first three keys are the path itself and two below it, at different depths. The fourth,
    // builtiny/enabled, begins with the same letters but is a sibling, so removal has to match
    // whole path parts and not just a string prefix.
    for (const std::string &key : {p, p + "/enabled", p + "/x/y", p + "y/enabled", std::string("/apps/orvantello/a")})
        store->set_bool(key, true);
    store->recursive_unset(p);

    // Reloaded from disk, so the test also covers the save that follows the removal.
    auto reloaded = SettingsStore::create();
    orvtest::LogCapture capture;
    EXPECT_FALSE(reloaded->has(p));
    EXPECT_FALSE(reloaded->has(p + "/enabled"));
    EXPECT_FALSE(reloaded->has(p + "/x/y"));
    EXPECT_TRUE(reloaded->has(p + "y/enabled"));
    EXPECT_TRUE(reloaded->has("/apps/orvantello/a"));
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

TEST_F(SettingsStoreTest, FailedSaveKeepsTheValueInMemory) {
    // A plain file where the folder must be: neither the folder nor the file can be made.
    orvtest::write_file(folder_, "in the way");
    auto store = SettingsStore::create();
    orvtest::LogCapture capture;
    store->set_string(KEY, "kept");
    // A save that fails is logged as a warning and set_string() returns normally, so the caller
    // gets no exception.
    EXPECT_TRUE(capture.contains("Config:", G_LOG_LEVEL_WARNING)) << capture.dump();
    EXPECT_TRUE(capture.contains(": Unable to save Orvantello settings: ")) << capture.dump();
    EXPECT_EQ(store->get_string(KEY), "kept");

    // Once the obstacle is gone, the next save writes every value.
    ASSERT_EQ(g_unlink(folder_.c_str()), 0);
    // Storing a different key is enough to bring the earlier value to disk, because a save writes
    // the full set held in memory.
    store->set_int("/apps/orvantello/next", 3);
    EXPECT_EQ(on_disk().get_string("orvantello", KEY), "kept");
    EXPECT_EQ(on_disk().get_integer("orvantello", "/apps/orvantello/next"), 3);
}

TEST_F(SettingsStoreTest, UnreadableFileIsIgnoredAndReplaced) {
    g_mkdir_with_parents(folder_.c_str(), 0700);
    // The group header is not closed and control bytes follow, so the text cannot be parsed as a
    // key file.
    orvtest::write_file(file_, "this is [not a key file\n\x01\x02");
    auto store = SettingsStore::create();
    // The store can be created despite the bad file and then behaves as an empty one, so the read
    // throws.
    EXPECT_THROW(store->get_bool(KEY), Glib::KeyFileError);
    store->set_bool(KEY, true);
    // Comparing the full text shows that nothing of the old content survives the first save.
    EXPECT_EQ(orvtest::read_file(file_), "[orvantello]\n" + KEY + "=true\n");
}

TEST_F(SettingsStoreTest, CommentsAreDroppedOnSave) {
    g_mkdir_with_parents(folder_.c_str(), 0700);
    orvtest::write_file(file_, "# hand-written note\n[orvantello]\n# about the key\n" + KEY + "=false\n");
    auto store = SettingsStore::create();
    EXPECT_FALSE(store->get_bool(KEY));
    // Loading alone does not rewrite the file; this write makes the store save what it has loaded,
    // without the two comments but with the old value intact.
    store->set_int("/apps/orvantello/n", 5);
    EXPECT_EQ(orvtest::read_file(file_).find('#'), std::string::npos) << orvtest::read_file(file_);
    EXPECT_FALSE(on_disk().get_boolean("orvantello", KEY));
}

TEST_F(SettingsStoreTest, ConcurrentWritersNeverInterleaveInTheFile) {
    auto store = SettingsStore::create();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++) {
        // The store pointer is copied into each thread, and t is copied too because the loop
        // changes it while earlier threads may still be running.
        writers.emplace_back([store, t] {
            for (int i = 0; i < 25; i++) {
                // Each thread writes under its own prefix, such as /apps/orvantello/t2/k7, so the
                // threads compete for the store and its file but not for a key.
                std::string key = "/apps/orvantello/t" + std::to_string(t) + "/k" + std::to_string(i);
                store->set_int(key, i);
                store->get_int(key);
            }
        });
    }
    for (std::thread &w : writers)
        w.join();
    // Loaded after all writers have been joined. The file must parse and hold 4 * 25 = 100 values;
    // a save that overwrote the file with an older state could lose some of them.
    Glib::KeyFile kf = on_disk();
    for (int t = 0; t < 4; t++) {
        for (int i = 0; i < 25; i++)
            EXPECT_EQ(kf.get_integer("orvantello", "/apps/orvantello/t" + std::to_string(t) + "/k" + std::to_string(i)),
                      i);
    }
}

namespace {

class GSettingsAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp() keeps the test body from running, so the tests below can take
        // the schema for granted.
        if (!GSettingsAdapter::get_instance()->is_schema_available(GSettingsAdapter::DESKTOP_BACKGROUND_SCHEMA_NAME))
            GTEST_SKIP() << "the desktop background schema is not installed";
    }
    // A member is constructed before SetUp() runs, so the variable is set before the fixture first
    // asks the adapter for anything. The memory backend keeps the writes below out of the user's
    // real desktop settings.
    orvtest::ScopedEnv backend_{"GSETTINGS_BACKEND", "memory"};
};

// Runs the call and compares the error's code, text and domain. A call that returns normally is
// recorded as a failure, and an exception of another type is not caught here, so it fails the test
// by itself.
template <typename F> void expect_configuration_error(F &&call, int code, const std::string &message) {
    try {
        call();
        ADD_FAILURE() << "no error; expected " << message;
    } catch (const ConfigurationError &err) {
        EXPECT_EQ(err.code(), code);
        EXPECT_EQ(err.what(), message);
        // GLib gives the same quark for the same string, so looking the name up again yields a
        // number that can be compared with the error's domain.
        EXPECT_EQ(err.domain(), g_quark_from_string("configuration-error-quark"));
    }
}

} // namespace

TEST_F(GSettingsAdapterTest, ReadsAndWritesDesktopKeys) {
    GSettingsAdapter *adapter = GSettingsAdapter::get_instance();
    EXPECT_EQ(adapter, GSettingsAdapter::get_instance());
    const std::string schema = GSettingsAdapter::DESKTOP_BACKGROUND_SCHEMA_NAME;
    EXPECT_TRUE(adapter->does_schema_have_key(schema, GSettingsAdapter::DESKTOP_BACKGROUND_URI_KEY_NAME));
    EXPECT_TRUE(adapter->does_schema_have_key(schema, GSettingsAdapter::DESKTOP_BACKGROUND_MODE_KEY_NAME));
    EXPECT_FALSE(adapter->does_schema_have_key(schema, "no-such-key"));

    // The escaped space must come back as %20, since the adapter is expected to pass the string
    // through without decoding it.
    adapter->set_string(schema, GSettingsAdapter::DESKTOP_BACKGROUND_URI_KEY_NAME, "file:///tmp/a%20b.jpg");
    EXPECT_EQ(adapter->get_string(schema, GSettingsAdapter::DESKTOP_BACKGROUND_URI_KEY_NAME), "file:///tmp/a%20b.jpg");
}

TEST_F(GSettingsAdapterTest, MissingSchemasAndKeysAreErrors) {
    GSettingsAdapter *adapter = GSettingsAdapter::get_instance();
    const std::string schema = GSettingsAdapter::DESKTOP_BACKGROUND_SCHEMA_NAME;
    EXPECT_FALSE(adapter->is_schema_available("org.example.not.installed"));
    const std::string not_installed = "schema 'org.example.not.installed' is not available";
    expect_configuration_error([&] { adapter->get_string("org.example.not.installed", "picture-uri"); },
                               ConfigurationError::SCHEMA_NOT_AVAILABLE, not_installed);
    // does_schema_have_key() answers false for a missing key but throws for a missing schema, so
    // callers that are unsure of the schema have to ask is_schema_available() first.
    expect_configuration_error([&] { adapter->does_schema_have_key("org.example.not.installed", "picture-uri"); },
                               ConfigurationError::SCHEMA_NOT_AVAILABLE, not_installed);
    expect_configuration_error([&] { adapter->set_string("org.example.not.installed", "picture-uri", "x"); },
                               ConfigurationError::SCHEMA_NOT_AVAILABLE, not_installed);
    const std::string no_key = "key 'no-such-key' in schema 'org.gnome.desktop.background' is not available";
    expect_configuration_error([&] { adapter->get_string(schema, "no-such-key"); },
                               ConfigurationError::KEY_NOT_AVAILABLE, no_key);
    // Writing a key the schema lacks is an error too, not the end of the program.
    expect_configuration_error([&] { adapter->set_string(schema, "no-such-key", "x"); },
                               ConfigurationError::KEY_NOT_AVAILABLE, no_key);
}
