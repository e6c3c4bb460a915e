// Config: every key with its path, default, encoding, clamp and signal, the list
// settings, plug-in keys, colours, default editors and the desktop background.
// Each test case runs in a process of its own (run alone when others share its
// process), so each sees a fresh Config over the empty settings folder of its
// temporary home.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <glibmm/keyfile.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Config.h"
#include "core/ViewFilter.h"
#include "foundation/FakeApps.h"
#include "support/TestSupport.h"

namespace {

// The trailing slashes count: keys are built by plain concatenation, so PREFS + "ui/show_sidebar"
// gives "/apps/orvantello/preferences/ui/show_sidebar". That whole string, slashes included, is
// one key in the file's single "orvantello" group.
const std::string ROOT = "/apps/orvantello/";
const std::string PREFS = ROOT + "preferences/";

// The settings file as another reader sees it.
std::optional<std::string> stored(const std::string &key) {
    // The file is loaded anew on each call, so a value shows up here once a setter has written it
    // to disk; one that Config merely holds in memory gives nullopt.
    const std::string file = orvtest::TempHome::current()->config_dir() + "/orvantello/settings.ini";
    Glib::KeyFile kf;
    try {
        kf.load_from_file(file);
        // get_value() returns the raw text with its escapes left in, which matters for values with
        // line breaks. A key stored with an empty value gives "", not nullopt.
        return std::string(kf.get_value("orvantello", key));
    } catch (const Glib::Error &) {
        // A missing file, a missing group and a missing key all throw a Glib::Error, so the three
        // cases look alike to the caller.
        return std::nullopt;
    }
}

// Records the bool-changed and string-changed emissions as "path=value".
struct ChangeLog {
    // Both handlers capture this and append to the same vector, so the order between bool and
    // string changes is kept. The log must stay at the address where it was built.
    explicit ChangeLog(Config *config) {
        bool_conn = config->signal_bool_changed().connect(
            [this](const std::string &path, bool value) { events.push_back(path + "=" + (value ? "true" : "false")); });
        string_conn = config->signal_string_changed().connect(
            [this](const std::string &path, const std::string &value) { events.push_back(path + "=" + value); });
    }
    // The log is a local of the test while Config lives on, so handlers left connected would write
    // into a destroyed vector at the next change.
    ~ChangeLog() {
        bool_conn.disconnect();
        string_conn.disconnect();
    }
    // Hands over the events and leaves the vector empty, so an expectation covers just what
    // happened since the previous take(). Events a test does not care about must be taken and
    // dropped, or they turn up in the next comparison.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    std::vector<std::string> events;
    sigc::connection bool_conn;
    sigc::connection string_conn;
};

using Strings = std::vector<std::string>;

// One row of the key table: def is what the getter must give while nothing is stored, and get and
// set wrap the key's own named accessors.
struct BoolKey {
    std::string path;
    bool def;
    std::function<bool(Config &)> get;
    std::function<bool(Config &, bool)> set;
};

struct IntKey {
    std::string path;
    int def;
    std::function<int(Config &)> get;
    std::function<bool(Config &, int)> set;
    bool plus_one; // stored one above the value
    int sample;    // a value within the key's clamp
};

struct DoubleKey {
    std::string path;
    double def;
    std::function<double(Config &)> get;
    std::function<bool(Config &, double)> set;
};

struct StringKey {
    std::string path;
    // nullopt means that the getter reports no value for a missing key, which differs from a
    // default of "".
    std::optional<std::string> def;
    // Because std::function converts the result, a getter returning a plain std::string fits this
    // column as well as one returning an optional.
    std::function<std::optional<std::string>(Config &)> get;
    std::function<bool(Config &, const std::string &)> set;
};

// The name argument is pasted onto get_ and set_, so a row with show_sidebar calls
// get_show_sidebar() and set_show_sidebar(), and a misspelt name does not compile. The lambdas
// capture nothing and take the Config as an argument, so the rows can be built without one.
#define BOOL_ROW(key, def, name)                                                                                       \
    BoolKey {                                                                                                          \
        key, def, [](Config &c) { return c.get_##name(); }, [](Config &c, bool v) { return c.set_##name(v); }          \
    }
#define INT_ROW(key, def, name, plus_one, sample)                                                                      \
    IntKey {                                                                                                           \
        key, def, [](Config &c) { return c.get_##name(); }, [](Config &c, int v) { return c.set_##name(v); },          \
            plus_one, sample                                                                                           \
    }
#define DOUBLE_ROW(key, def, name)                                                                                     \
    DoubleKey {                                                                                                        \
        key, def, [](Config &c) { return c.get_##name(); }, [](Config &c, double v) { return c.set_##name(v); }        \
    }
#define STRING_ROW(key, def, name)                                                                                     \
    StringKey {                                                                                                        \
        key, def, [](Config &c) { return c.get_##name(); },                                                            \
            [](Config &c, const std::string &v) { return c.set_##name(v); }                                            \
    }

} // namespace

// The whole key table: each key's path, default, stored form and signal.
TEST(Config, KeyTable) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    ChangeLog changes(config);

    // Order within the table is free, since a row looks at its own key alone and takes its events
    // before the next row starts.
    const std::vector<BoolKey> bools = {
        BOOL_ROW(PREFS + "files/commit_metadata", false, commit_metadata_to_masters),
        BOOL_ROW(PREFS + "files/auto_import", false, auto_import_from_library),
        BOOL_ROW(PREFS + "files/use_file_date_for_undated", false, use_file_date_for_undated),
        BOOL_ROW(PREFS + "files/user_lowercase_filenames", false, use_lowercase_filenames),
        BOOL_ROW(PREFS + "ui/search_bar_visible", true, display_search_bar),
        BOOL_ROW(PREFS + "ui/display_basic_properties", true, display_basic_properties),
        BOOL_ROW(PREFS + "ui/display_extended_properties", false, display_extended_properties),
        BOOL_ROW(PREFS + "ui/display_ocr_panel", false, display_ocr_panel),
        BOOL_ROW(PREFS + "ui/display_photo_titles", false, display_photo_titles),
        BOOL_ROW(PREFS + "ui/display_photo_tags", true, display_photo_tags),
        BOOL_ROW(PREFS + "ui/display_photo_ratings", true, display_photo_ratings),
        BOOL_ROW(PREFS + "ui/show_sidebar", true, show_sidebar),
        BOOL_ROW(PREFS + "ui/show_bottom_bar", true, show_bottom_bar),
        BOOL_ROW(PREFS + "ui/events_sort_ascending", false, events_sort_ascending),
        BOOL_ROW(PREFS + "ui/show_face_boxes", false, show_face_boxes),
        BOOL_ROW(PREFS + "ui/albums_show_multiple_images", true, albums_show_multiple_images),
        BOOL_ROW(PREFS + "ui/keep_relativity", true, keep_relativity),
        BOOL_ROW(PREFS + "ui/modify_originals", false, modify_originals),
        BOOL_ROW(PREFS + "ui/show_welcome_dialog", true, show_welcome_dialog),
        BOOL_ROW(PREFS + "search/categories/show_hidden", false, content_search_show_hidden_categories),
        BOOL_ROW(ROOT + "printing/match_aspect_ratio", true, printing_match_aspect_ratio),
        BOOL_ROW(ROOT + "printing/print_titles", true, printing_print_titles),
        BOOL_ROW(ROOT + "people/show_hidden", false, people_show_hidden),
    };
    for (const BoolKey &row : bools) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(row.get(*config), row.def);
        // Writing the opposite of the default is what makes the next reading meaningful: a getter
        // that ignored the file would still return the default and fail.
        EXPECT_TRUE(row.set(*config, !row.def));
        EXPECT_EQ(row.get(*config), !row.def);
        EXPECT_EQ(stored(row.path), !row.def ? "true" : "false");
        // The whole list is compared, so a second announcement of the same write, or one for
        // another path, fails too.
        EXPECT_EQ(changes.take(), Strings{row.path + "=" + (!row.def ? "true" : "false")});
    }

    // A sample has to differ from the row's default, or reading it back would prove nothing, and
    // has to lie within the clamp, or the getter would return the bound instead. For example, 200
    // for the thumbnail scale lies between 72 and 360 and is not 128.
    const std::vector<IntKey> ints = {
        INT_ROW(PREFS + "ui/photo_thumbnail_scale", 128, photo_thumbnail_scale, false, 200),
        INT_ROW(PREFS + "window/pane_position", 180, sidebar_position, false, 300),
        INT_ROW(ROOT + "printing/content_layout", 0, printing_content_layout, true, 2),
        INT_ROW(ROOT + "printing/content_ppi", 600, printing_content_ppi, false, 300),
        INT_ROW(ROOT + "printing/content_units", 0, printing_content_units, true, 1),
        INT_ROW(ROOT + "printing/size_selection", 0, printing_size_selection, true, 5),
        INT_ROW(ROOT + "printing/image_per_page_selection", 0, image_per_page_selection, true, 3),
        INT_ROW(ROOT + "sharing/flickr/default_size", 1, flickr_default_size, true, 3),
        INT_ROW(ROOT + "sharing/flickr/visibility", 0, flickr_visibility, true, 2),
        INT_ROW(ROOT + "sharing/picasa/default_size", 2, picasa_default_size, true, 1),
        INT_ROW(ROOT + "video/interpreter_state_cookie", -1, video_interpreter_state_cookie, false, 42),
    };
    for (const IntKey &row : ints) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(row.get(*config), row.def);
        const int value = row.sample;
        EXPECT_TRUE(row.set(*config, value));
        EXPECT_EQ(row.get(*config), value);
        // With printing_content_layout the sample 2 must appear as "3" in the file and still read
        // as 2, so setter and getter have to shift by the same one.
        EXPECT_EQ(stored(row.path), std::to_string(row.plus_one ? value + 1 : value));
        // The row with default 1, flickr_default_size, shows the need: a bare 0 in the file would
        // read as 1, while the stored 1 is shifted back to 0.
        if (row.plus_one) {
            // The value 0 is stored as 1, so that it does not read as the default.
            EXPECT_TRUE(row.set(*config, 0));
            EXPECT_EQ(stored(row.path), "1");
            EXPECT_EQ(row.get(*config), 0);
        }
        // Integer writes announce nothing.
        EXPECT_TRUE(changes.take().empty());
    }

    const std::vector<DoubleKey> doubles = {
        DOUBLE_ROW(PREFS + "slideshow/delay", 3.0, slideshow_delay),
        DOUBLE_ROW(PREFS + "slideshow_transition/delay", 0.3, slideshow_transition_delay),
        DOUBLE_ROW(ROOT + "printing/content_width", 7.0, printing_content_width),
        DOUBLE_ROW(ROOT + "printing/content_height", 5.0, printing_content_height),
    };
    for (const DoubleKey &row : doubles) {
        SCOPED_TRACE(row.path);
        EXPECT_DOUBLE_EQ(row.get(*config), row.def);
        // Both values are exact in binary, so their text in the file is predictable. The choice
        // also keeps to the clamps: 0.5 suits the transition delay, whose default is 0.3 and whose
        // upper bound is 1, and 2.5 suits the others.
        const double value = row.def < 1.0 ? 0.5 : 2.5;
        EXPECT_TRUE(row.set(*config, value));
        EXPECT_DOUBLE_EQ(row.get(*config), value);
        EXPECT_EQ(stored(row.path), value == 0.5 ? "0.5" : "2.5");
        // Like the integers, these writes cause neither a bool-changed nor a string-changed
        // emission.
        EXPECT_TRUE(changes.take().empty());
    }

    const std::vector<StringKey> strings = {
        STRING_ROW(PREFS + "files/import_dir", std::nullopt, import_dir),
        STRING_ROW(PREFS + "files/directory_pattern", std::nullopt, directory_pattern),
        STRING_ROW(PREFS + "files/directory_pattern_custom", "", directory_pattern_custom),
        STRING_ROW(PREFS + "slideshow_transition/name", "org.mivo.orvantello.transitions.null",
                   slideshow_transition_effect_id),
        STRING_ROW(ROOT + "printing/print_titles_font", "Sans Bold 12", printing_print_titles_font),
        STRING_ROW(ROOT + "sharing/flickr/auth_token", std::nullopt, flickr_auth_token),
        STRING_ROW(ROOT + "sharing/flickr/username", std::nullopt, flickr_username),
        STRING_ROW(ROOT + "sharing/last_used_service", std::nullopt, last_used_service),
    };
    for (const StringKey &row : strings) {
        SCOPED_TRACE(row.path);
        // This must come before the first write of the row, since afterwards the key exists and
        // its default no longer applies.
        EXPECT_EQ(row.get(*config), row.def);
        EXPECT_TRUE(row.set(*config, "some value"));
        EXPECT_EQ(row.get(*config), "some value");
        EXPECT_EQ(stored(row.path), "some value");
        EXPECT_EQ(changes.take(), Strings{row.path + "=some value"});
        // A stored empty text reads as absent, not as the default.
        EXPECT_TRUE(row.set(*config, ""));
        // This holds even for directory_pattern_custom, whose default is itself "": it reads as ""
        // while the key is missing and as nullopt once an empty text is stored.
        EXPECT_EQ(row.get(*config), std::nullopt);
        // Drops the announcement of the empty write, which would otherwise be the first entry in
        // the next row's list.
        changes.take();
    }

    // Keys whose accessors take more than one value.
    bool flag = true;
    // The out parameters start at true and 0, unlike the expected false and 2, so a getter that
    // left them untouched would be noticed.
    int sort_by = 0;
    config->get_library_photos_sort(flag, sort_by);
    EXPECT_FALSE(flag);
    EXPECT_EQ(sort_by, 2);
    config->get_event_photos_sort(flag, sort_by);
    // The flag still held false from the library call, so true here shows that the two sort
    // settings have defaults of their own.
    EXPECT_TRUE(flag);
    EXPECT_EQ(sort_by, 2);
    EXPECT_TRUE(config->set_library_photos_sort(true, 3));
    EXPECT_EQ(stored(PREFS + "ui/library_photos_sort_ascending"), "true");
    // The sort column is stored as it is, 3 as "3", without the shift by one that some integer
    // keys in the table use.
    EXPECT_EQ(stored(PREFS + "ui/library_photos_sort_by"), "3");
    EXPECT_TRUE(config->set_event_photos_sort(false, 4));
    config->get_event_photos_sort(flag, sort_by);
    EXPECT_FALSE(flag);
    EXPECT_EQ(sort_by, 4);
    // Two calls wrote four keys but announced two changes: the ascending flag is a bool and is
    // announced, the sort column is an integer and is not.
    EXPECT_EQ(changes.take(), (Strings{PREFS + "ui/library_photos_sort_ascending=true",
                                       PREFS + "ui/event_photos_sort_ascending=false"}));

    Dimensions dims;
    config->get_library_window_state(flag, dims);
    EXPECT_FALSE(flag);
    // Library and direct windows share the same defaults but not their keys, which the different
    // sizes written below would show if they mixed.
    EXPECT_EQ(dims, Dimensions(1024, 768));
    config->get_direct_window_state(flag, dims);
    EXPECT_FALSE(flag);
    EXPECT_EQ(dims, Dimensions(1024, 768));
    EXPECT_TRUE(config->set_direct_window_state(true, Dimensions(800, 600)));
    // One call spreads over three keys. They are read from the file one by one, so a width and
    // height written the wrong way round would be caught here.
    EXPECT_EQ(stored(PREFS + "window/direct_maximize"), "true");
    EXPECT_EQ(stored(PREFS + "window/direct_width"), "800");
    EXPECT_EQ(stored(PREFS + "window/direct_height"), "600");
    EXPECT_TRUE(config->set_library_window_state(true, Dimensions(1280, 720)));
    config->get_library_window_state(flag, dims);
    EXPECT_TRUE(flag);
    EXPECT_EQ(dims, Dimensions(1280, 720));
    // The window writes are not checked for their announcements, so these are dropped before the
    // next comparison.
    changes.take();

    EXPECT_FALSE(config->get_content_search_category_hidden("animals"));
    // The category name becomes a segment of the path, so "animals" ends up under
    // search/categories/animals/hidden.
    EXPECT_TRUE(config->set_content_search_category_hidden("animals", true));
    EXPECT_TRUE(config->get_content_search_category_hidden("animals"));
    EXPECT_EQ(changes.take(), Strings{PREFS + "search/categories/animals/hidden=true"});

    // The sensitivity announces its change twice.
    EXPECT_EQ(config->get_content_search_sensitivity(), "balanced");
    EXPECT_TRUE(config->set_content_search_sensitivity("strict"));
    EXPECT_EQ(config->get_content_search_sensitivity(), "strict");
    // Strings(2, x) is the constructor that takes a count, giving two equal entries. One emission
    // or three would both fail.
    EXPECT_EQ(changes.take(), Strings(2, PREFS + "search/content_sensitivity=strict"));

    // Clearing the sharing account writes the empty text, which reads as absent.
    config->set_flickr_auth_token("t0ken");
    config->set_flickr_username("ann");
    changes.take();
    EXPECT_TRUE(config->clear_flickr_auth_token());
    EXPECT_TRUE(config->clear_flickr_username());
    // Clearing leaves the key in the file with an empty value; had it been removed, stored() would
    // give nullopt instead of "".
    EXPECT_EQ(stored(ROOT + "sharing/flickr/auth_token"), "");
    EXPECT_EQ(config->get_flickr_auth_token(), std::nullopt);
    EXPECT_EQ(config->get_flickr_username(), std::nullopt);
    EXPECT_EQ(changes.take(), (Strings{ROOT + "sharing/flickr/auth_token=", ROOT + "sharing/flickr/username="}));

    // Removing the directory pattern brings back its default (absent).
    config->set_directory_pattern("%Y");
    // Unlike the clearing above, this takes the key out of the file altogether, so stored() finds
    // nothing and the getter falls back to the default.
    EXPECT_TRUE(config->unset_directory_pattern());
    EXPECT_EQ(stored(PREFS + "files/directory_pattern"), std::nullopt);
    EXPECT_EQ(config->get_directory_pattern(), std::nullopt);
}

TEST(Config, TwentyFourHourClockDefaultsToTheLocale) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    {
        // The inner block ends this locale's scope before the second one is set, so the two do not
        // overlap.
        orvtest::ScopedLocale german("de_DE.UTF-8");
        // Where the locale cannot be set, the reading below would tell nothing about it, so the
        // test stops here.
        ASSERT_TRUE(german.ok());
        EXPECT_TRUE(config->get_24_hr_time());
    }
    orvtest::ScopedLocale us("en_US.UTF-8");
    ASSERT_TRUE(us.ok());
    // Same Config and still nothing stored, yet the answer has changed: the default follows the
    // locale at the time of the call and is not kept from the first reading.
    EXPECT_FALSE(config->get_24_hr_time());
    // True is the opposite of what this locale gives, so reading it back shows that a stored value
    // wins over the locale.
    EXPECT_TRUE(config->set_24_hr_time(true));
    EXPECT_TRUE(config->get_24_hr_time());
    EXPECT_EQ(stored(PREFS + "ui/twentyfour_hr_time"), "true");
}

TEST(Config, StoredZeroReadsAsTheDefault) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    config->set_int(ROOT + "n", 0);
    // A stored 0 cannot be told from a missing key, so the caller's 5 comes back. This is why
    // integer keys for which 0 is a real choice are stored one higher.
    EXPECT_EQ(config->get_int(ROOT + "n", 5), 5);
    config->set_int(ROOT + "n", -7);
    // Zero alone is special; a negative number is returned as stored.
    EXPECT_EQ(config->get_int(ROOT + "n", 5), -7);
    // The same rule for doubles: the write succeeds, but the 0.0 reads as the default 7.0.
    EXPECT_TRUE(config->set_printing_content_width(0.0));
    EXPECT_DOUBLE_EQ(config->get_printing_content_width(), 7.0);
    // A missing string reads as its default, a stored empty one as absent.
    EXPECT_EQ(config->get_printing_print_titles_font(), "Sans Bold 12");
    config->set_string(ROOT + "printing/print_titles_font", "");
    EXPECT_EQ(config->get_printing_print_titles_font(), std::nullopt);
}

TEST(Config, ReadsAreClamped) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    // The number is put in with the general set_int(), past the key's own setter, so the bound
    // seen in the result is the getter's.
    struct Case {
        std::string path;
        int stored;
        std::function<int()> read;
        int expected;
    };
    // The sort getters fill two out parameters; these wrappers pass on the column alone so that
    // they fit the table. Starting from 0, which no case expects, shows up a getter that writes
    // nothing.
    auto library_sort = [config] {
        bool ascending = false;
        int by = 0;
        config->get_library_photos_sort(ascending, by);
        return by;
    };
    auto event_sort = [config] {
        bool ascending = false;
        int by = 0;
        config->get_event_photos_sort(ascending, by);
        return by;
    };
    auto scale = [config] { return config->get_photo_thumbnail_scale(); };
    auto pane = [config] { return config->get_sidebar_position(); };
    // Zero is replaced by the default before the bounds apply: the scale gives 128 and not its
    // lower bound 72, and the event sort gives 2 and not 1. Otherwise the nearest bound is
    // returned, so 500 becomes 360 and -3 becomes 1. For the pane position the default and the
    // lower bound are both 180, so 0 and 100 read alike.
    const std::vector<Case> cases = {
        {PREFS + "ui/photo_thumbnail_scale", 500, scale, 360},
        {PREFS + "ui/photo_thumbnail_scale", 10, scale, 72},
        {PREFS + "ui/photo_thumbnail_scale", 0, scale, 128},
        {PREFS + "ui/photo_thumbnail_scale", 200, scale, 200},
        {PREFS + "window/pane_position", 5000, pane, 1000},
        {PREFS + "window/pane_position", 0, pane, 180},
        {PREFS + "window/pane_position", 100, pane, 180},
        {PREFS + "ui/library_photos_sort_by", 9, library_sort, 4},
        {PREFS + "ui/library_photos_sort_by", -3, library_sort, 1},
        {PREFS + "ui/event_photos_sort_by", 9, event_sort, 4},
        {PREFS + "ui/event_photos_sort_by", 0, event_sort, 2},
    };
    for (const Case &c : cases) {
        config->set_int(c.path, c.stored);
        EXPECT_EQ(c.read(), c.expected) << c.path << " stored as " << c.stored;
    }

    // The delay is kept between 1 and 30: 45 becomes 30 and 0.5 becomes 1, but 0.0 reads as the
    // default 3 and not as the lower bound. 12.5 lies inside and passes unchanged.
    const std::vector<std::pair<double, double>> delays = {{45.0, 30.0}, {0.5, 1.0}, {0.0, 3.0}, {12.5, 12.5}};
    for (auto [stored_delay, expected] : delays) {
        config->set_slideshow_delay(stored_delay);
        EXPECT_DOUBLE_EQ(config->get_slideshow_delay(), expected) << stored_delay;
    }
    // The bounds here are 0.1 and 1, and 0.0 again gives the default, 0.3, instead of the lower
    // bound.
    const std::vector<std::pair<double, double>> transitions = {{5.0, 1.0}, {0.05, 0.1}, {0.0, 0.3}};
    for (auto [stored_delay, expected] : transitions) {
        config->set_slideshow_transition_delay(stored_delay);
        EXPECT_DOUBLE_EQ(config->get_slideshow_transition_delay(), expected) << stored_delay;
    }
}

TEST(Config, UnreadableValuesWarnAndGiveTheDefault) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    const std::string path = ROOT + "printing/content_ppi";
    // set_string() puts any text under any path, which is how a number key comes to hold something
    // that is no number.
    config->set_string(path, "abc");
    orvtest::LogCapture capture;
    EXPECT_EQ(config->get_printing_content_ppi(), 600);
    EXPECT_TRUE(capture.contains("Config:", G_LOG_LEVEL_WARNING)) << capture.dump();
    EXPECT_TRUE(capture.contains(": Unable to read Orvantello setting " + path + ": ", G_LOG_LEVEL_WARNING))
        << capture.dump();
    config->set_string(PREFS + "ui/show_sidebar", "maybe");
    // True is this key's default, so the unreadable "maybe" is not taken as false.
    EXPECT_TRUE(config->get_show_sidebar());
    config->set_string(PREFS + "slideshow/delay", "slow");
    EXPECT_DOUBLE_EQ(config->get_slideshow_delay(), 3.0);
    // One warning for each of the three unreadable keys read above. The count depends on each
    // being read once since the capture began.
    EXPECT_EQ(capture.count("Unable to read Orvantello setting", G_LOG_LEVEL_WARNING), 3u);

    // Absent keys are no error: nothing is logged, even before the file exists.
    capture.clear();
    EXPECT_EQ(config->get_import_dir(), std::nullopt);
    EXPECT_FALSE(config->get_people_show_hidden());
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

TEST(Config, AuthTokenNeverReachesTheLog) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    // A value that is not UTF-8 fails to read, and the key file's own message
    // quotes the value: the warning for another key shows that it would leak.
    const std::string secret = "s3cret-t0ken\xff";
    // The same value goes under two keys: this one serves as the control, the token is the case
    // under test.
    config->set_string(ROOT + "sharing/last_used_service", secret);
    config->set_string(ROOT + "sharing/flickr/auth_token", secret);
    orvtest::LogCapture capture;
    EXPECT_EQ(config->get_last_used_service(), std::nullopt);
    // Were the value not quoted in this warning, its absence from the token's warning would prove
    // nothing, so the test stops here.
    ASSERT_TRUE(capture.contains("s3cret-t0ken")) << capture.dump();
    // Without this the control's warning, which contains the value, would still be in the capture
    // and fail the last check.
    capture.clear();
    EXPECT_EQ(config->get_flickr_auth_token(), std::nullopt);
    // The failure is still reported, with the path of the key; it is the value that must be left
    // out.
    EXPECT_TRUE(capture.contains("Unable to read Orvantello setting /apps/orvantello/sharing/flickr/auth_token: ",
                                 G_LOG_LEVEL_WARNING))
        << capture.dump();
    // Searching for the first part alone also catches a value that was cut short in the message.
    EXPECT_FALSE(capture.contains("s3cret")) << capture.dump();
}

TEST(Config, RegisteredBooleans) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    // The caller passes no default to this lookup, yet one key gives false and the other true, so
    // the defaults come from the registration.
    EXPECT_FALSE(config->get_registered_bool(PREFS + "files/commit_metadata"));
    EXPECT_TRUE(config->get_registered_bool(PREFS + "ui/search_bar_visible"));
    config->set_bool(PREFS + "ui/search_bar_visible", false);
    EXPECT_FALSE(config->get_registered_bool(PREFS + "ui/search_bar_visible"));
    // This key is valid and has accessors of its own in the key table, but it is not registered
    // for this lookup, which therefore ends the process. The statement runs in a child process, so
    // the test goes on. The pattern is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(Config::get_instance()->get_registered_bool(PREFS + "ui/show_sidebar"),
                 "is_registered_bool\\(path\\)");
}

TEST(Config, ListSettings) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    ChangeLog changes(config);
    EXPECT_TRUE(config->get_sidebar_order().empty());
    EXPECT_TRUE(config->get_sidebar_hidden().empty());

    // " events " is stripped, "" and "  " count as empty and are dropped, and the second "events"
    // is a repeat, so three of the six entries remain, in the order of their first appearance.
    EXPECT_TRUE(config->set_sidebar_order({" events ", "", "tags", "events", "  ", "albums"}));
    EXPECT_EQ(stored(PREFS + "ui/sidebar_order"), "events;tags;albums");
    EXPECT_EQ(changes.take(), Strings{PREFS + "ui/sidebar_order=events;tags;albums"});
    EXPECT_EQ(config->get_sidebar_order(), (Strings{"events", "tags", "albums"}));
    // Reading strips, skips empty pieces and repeats of what others wrote.
    config->set_string(PREFS + "ui/sidebar_order", " b ;; a;b ; ");
    // The raw text splits into " b ", "", " a", "b " and " ". Stripped, without blanks and without
    // the second b, that leaves b and a. The getter cleans up by itself and does not rely on the
    // setter having done so.
    EXPECT_EQ(config->get_sidebar_order(), (Strings{"b", "a"}));

    EXPECT_TRUE(config->set_sidebar_hidden({"trash", " people", "people"}));
    // Hidden entries form a set, so their order carries no meaning: " people" and "people" become
    // one, and the file lists the names sorted, with people before trash although trash was given
    // first.
    EXPECT_EQ(config->get_sidebar_hidden(), (std::set<std::string>{"people", "trash"}));
    EXPECT_EQ(stored(PREFS + "ui/sidebar_hidden"), "people;trash");
}

TEST(Config, BlockedFolders) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    ChangeLog changes(config);
    int refreshes = 0;
    // The handler counts in a local variable by reference, while the filter is reached through
    // get_instance() and not owned here, so the connection is cut at the end of the test.
    sigc::connection conn = BlockedFoldersFilter::get_instance()->signal_refresh().connect([&] { refreshes++; });

    EXPECT_TRUE(config->get_blocked_folders().empty());
    // After stripping, the first two entries are the same folder and the third is empty, so a
    // single "/a" is stored.
    EXPECT_TRUE(config->set_blocked_folders({"  /a  ", "/a", ""}));
    EXPECT_EQ(stored(PREFS + "files/blocked_folders"), "/a");
    EXPECT_EQ(changes.take(), Strings{PREFS + "files/blocked_folders=/a"});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(config->get_blocked_folders(), Strings{"/a"});

    // Whole path components only.
    const std::vector<std::pair<std::string, bool>> files = {{"/a", true},   {"/a/b/c.jpg", true}, {"/a/", true},
                                                             {"/ab", false}, {"/ab/c.jpg", false}, {"/", false},
                                                             {"/b/a", false}};
    // "/ab" starts with the text "/a" but is another folder, so a plain prefix comparison would
    // block it wrongly. "/b/a" has the component in the wrong place, and "/" is a parent of the
    // blocked folder, not inside it. The folder itself counts as blocked.
    for (const auto &[path, blocked] : files)
        EXPECT_EQ(config->is_file_blocked(Gio::File::create_for_path(path)), blocked) << path;

    EXPECT_TRUE(config->add_blocked_folder("/photos/private"));
    EXPECT_TRUE(config->add_blocked_folder("/a"));
    // A new folder goes to the end, and adding "/a" again reports success without a second entry.
    EXPECT_EQ(config->get_blocked_folders(), (Strings{"/a", "/photos/private"}));
    // The key file writes the line break escaped.
    EXPECT_EQ(stored(PREFS + "files/blocked_folders"), "/a\\n/photos/private");
    EXPECT_TRUE(config->remove_blocked_folder("/a"));
    EXPECT_EQ(config->get_blocked_folders(), Strings{"/photos/private"});
    // Removal takes effect at once for the file check as well, not just for the list.
    EXPECT_FALSE(config->is_file_blocked(Gio::File::create_for_path("/a/b/c.jpg")));
    EXPECT_TRUE(config->is_file_blocked(Gio::File::create_for_path("/photos/private/x.png")));
    // One refresh was counted after the first set; the two adds and the removal bring it to four,
    // although one of those adds left the list unchanged.
    EXPECT_EQ(refreshes, 4);
    conn.disconnect();
}

TEST(Config, BlockedFoldersAreReadOnceFromTheFile) {
    ORVTEST_RUN_ALONE();
    // A list written by an earlier run, with blanks and an empty line.
    const std::string folder = orvtest::TempHome::current()->config_dir() + "/orvantello";
    g_mkdir_with_parents(folder.c_str(), 0700);
    // In this literal the doubled backslash puts a backslash and an n into the file, which the key
    // file turns into a line break on reading; the last \n ends the line itself. The value thus
    // decodes to " /x ", an empty line, "/y/z" and another empty one, of which two folders remain.
    orvtest::write_file(folder + "/settings.ini",
                        "[orvantello]\n" + PREFS + "files/blocked_folders= /x \\n\\n/y/z\\n\n");
    Config *config = Config::get_instance();
    EXPECT_EQ(config->get_blocked_folders(), (Strings{"/x", "/y/z"}));
    EXPECT_TRUE(config->is_file_blocked(Gio::File::create_for_path("/y/z/1.jpg")));
    // The cache answers until the setter replaces it.
    config->set_string(PREFS + "files/blocked_folders", "/other");
    // The general set_string() changed the stored text behind the cache's back. Code that changes
    // this list must use the blocked-folder setters for the change to be seen in the running
    // program.
    EXPECT_EQ(config->get_blocked_folders(), (Strings{"/x", "/y/z"}));
}

TEST(Config, PluginKeys) {
    ORVTEST_RUN_ALONE();
    // Outer blanks go and a slash becomes an underscore, since a slash left in the id would add
    // another segment to the path.
    EXPECT_EQ(Config::clean_plugin_id("org.x/y "), "org.x_y");
    EXPECT_EQ(Config::clean_plugin_id(" a/b/c"), "a_b_c");
    // An id with nothing left after stripping is reported as absent; make_plugin_path() then puts
    // "default" in its place, so blank ids share one set of keys.
    EXPECT_EQ(Config::clean_plugin_id("   "), std::nullopt);
    EXPECT_EQ(Config::clean_plugin_id(""), std::nullopt);
    EXPECT_EQ(Config::make_plugin_path("analysis", "org.x/y ", "threshold"),
              "/apps/orvantello/analysis/org.x_y/threshold");
    EXPECT_EQ(Config::make_plugin_path("analysis", "  ", "threshold"), "/apps/orvantello/analysis/default/threshold");

    Config *config = Config::get_instance();
    ChangeLog changes(config);
    EXPECT_TRUE(config->is_plugin_enabled("org.x/y ", true));
    EXPECT_TRUE(config->set_plugin_enabled("org.x/y ", false));
    EXPECT_EQ(stored("/apps/orvantello/plugins/org.x_y/enabled"), "false");
    // Written under the raw id and read under the cleaned one: both lead to the same path. The
    // argument true is merely the fallback, so false must come from the file.
    EXPECT_FALSE(config->is_plugin_enabled("org.x_y", true));
    EXPECT_EQ(changes.take(), Strings{"/apps/orvantello/plugins/org.x_y/enabled=false"});
    EXPECT_TRUE(config->set_plugin_enabled(" ", true));
    EXPECT_EQ(stored("/apps/orvantello/plugins/default/enabled"), "true");

    EXPECT_EQ(config->get_plugin_int("analysis", "ocr", "lines", 7), 7);
    config->set_plugin_int("analysis", "ocr", "lines", 12);
    // The same fallback of 7 is passed before and after the write, so the change to 12 is due to
    // the stored value.
    EXPECT_EQ(config->get_plugin_int("analysis", "ocr", "lines", 7), 12);
    EXPECT_EQ(stored("/apps/orvantello/analysis/ocr/lines"), "12");
    config->set_plugin_bool("views", "map", "on", true);
    EXPECT_TRUE(config->get_plugin_bool("views", "map", "on", false));
    config->set_plugin_double("analysis", "ocr", "score", 0.25);
    EXPECT_DOUBLE_EQ(config->get_plugin_double("analysis", "ocr", "score", 1.0), 0.25);
    EXPECT_EQ(config->get_plugin_string("analysis", "ocr", "lang", std::string("eng")), "eng");
    config->set_plugin_string("analysis", "ocr", "lang", "deu");
    EXPECT_EQ(config->get_plugin_string("analysis", "ocr", "lang", std::string("eng")), "deu");
    EXPECT_TRUE(config->unset_plugin_key("analysis", "ocr", "lang"));
    EXPECT_EQ(stored("/apps/orvantello/analysis/ocr/lang"), std::nullopt);
    // Once unset the key is missing, so the caller's fallback applies again; a stored empty text
    // would not bring it back.
    EXPECT_EQ(config->get_plugin_string("analysis", "ocr", "lang", std::string("eng")), "eng");
}

TEST(Config, Colours) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    int changed = 0;
    config->signal_colors_changed().connect([&] { changed++; });

    // Both sides go through to_string(), so short and long spellings of the same colour compare
    // equal.
    EXPECT_EQ(config->get_bg_color().to_string(), Gdk::Color("#444").to_string());
    // The default background #444 has a red part of 17476, well on the dark side, hence the white
    // text colour.
    EXPECT_EQ(config->get_unselected_color().to_string(), Gdk::Color("#FFF").to_string());

    struct Case {
        gushort red;
        const char *selected, *unselected, *unfocused, *border;
    };
    const Case cases[] = {
        {45000, "#0AD", "#000", "#6fc4dd", "#666"}, // light background
        {40000, "#2DF", "#FFF", "#99efff", "#AAA"}, // not above the limit: dark
        {0, "#2DF", "#FFF", "#99efff", "#AAA"},
    };
    for (const Case &c : cases) {
        Gdk::Color bg;
        // Green and blue stay the same in all cases, so the switch between the light and the dark
        // set, from 45000 to 40000, is due to red alone.
        bg.set_rgb(c.red, 1000, 2000);
        config->set_bg_color(bg);
        // Setting the background is enough: the getters below already answer for the new colour,
        // without a commit in between.
        EXPECT_EQ(config->get_bg_color().to_string(), bg.to_string());
        EXPECT_EQ(config->get_selected_color(true).to_string(), Gdk::Color(c.selected).to_string()) << c.red;
        EXPECT_EQ(config->get_selected_color(false).to_string(), Gdk::Color(c.unfocused).to_string()) << c.red;
        EXPECT_EQ(config->get_unselected_color().to_string(), Gdk::Color(c.unselected).to_string()) << c.red;
        EXPECT_EQ(config->get_border_color().to_string(), Gdk::Color(c.border).to_string()) << c.red;
    }
    // One signal for each of the three cases; neither the setup nor the getters add to the count.
    EXPECT_EQ(changed, 3);
    // Nothing is stored until the commit, which writes the four-digit form.
    EXPECT_EQ(stored(PREFS + "ui/background_color"), std::nullopt);
    EXPECT_TRUE(config->commit_bg_color());
    // The last case was red 0, green 1000 and blue 2000, in hexadecimal 0000, 03e8 and 07d0,
    // joined in that order.
    EXPECT_EQ(stored(PREFS + "ui/background_color"), "#000003e807d0");
}

TEST(Config, UnparsableStoredColourFallsBackToTheDefault) {
    ORVTEST_RUN_ALONE();
    const std::string folder = orvtest::TempHome::current()->config_dir() + "/orvantello";
    g_mkdir_with_parents(folder.c_str(), 0700);
    orvtest::write_file(folder + "/settings.ini", "[orvantello]\n" + PREFS + "ui/background_color=no colour\n");
    Config *config = Config::get_instance();
    EXPECT_EQ(config->get_bg_color().to_string(), Gdk::Color("#444").to_string());
    // The derived colours follow the fallback too: #AAA is the border that belongs to a dark
    // background.
    EXPECT_EQ(config->get_border_color().to_string(), Gdk::Color("#AAA").to_string());
}

TEST(Config, ExternalEditorWithNoMatchingApplicationIsEmpty) {
    ORVTEST_RUN_ALONE();
    fakeapps::OnlyTestApplications only;
    // A default needs both a preferred application and a fitting type. The two viewers handle
    // images but are not preferred; ufraw is preferred but registered for plain text alone. The
    // result is an empty string, not an absent value.
    fakeapps::install_apps({{"viewer", "Picture Viewer", {"image/jpeg", "image/png"}},
                            {"rawviewer", "Raw Viewer", {"image/x-nikon-nef"}},
                            {"ufraw", "UFRaw", {"text/plain"}}});
    Config *config = Config::get_instance();
    EXPECT_EQ(config->get_external_photo_app(), "");
    EXPECT_EQ(config->get_external_raw_app(), "");
}

// The RAW editor's default is found through the RAW format's MIME types.
TEST(Config, ExternalRawEditorDefaultsThroughTheRawTypes) {
    ORVTEST_RUN_ALONE();
    fakeapps::OnlyTestApplications only;
    const std::vector<std::string> programs =
        fakeapps::install_apps({{"ufraw", "UFRaw", {"image/x-adobe-dng"}}, {"gimp", "GIMP", {"image/x-srw"}}});
    Config *config = Config::get_instance();
    // install_apps() returns the programs in the order given, so index 0 is ufraw. " %U" is the
    // desktop entry code for a list of URIs, and it is part of the command returned.
    EXPECT_EQ(config->get_external_raw_app(), programs[0] + " %U");
    // gimp would do as a photo editor, as the next test shows, but here it is registered for a RAW
    // type alone.
    EXPECT_EQ(config->get_external_photo_app(), "") << "RAW types are no editable types";
}

TEST(Config, ExternalEditorDefaultsToThePreferredApplication) {
    ORVTEST_RUN_ALONE();
    fakeapps::OnlyTestApplications only;
    // The program never offers itself, even with a matching name.
    const std::vector<std::string> programs = fakeapps::install_apps({
        {"orvantello", "Orvantello GIMP Bridge", {"image/jpeg"}},
        {"gimp-2.10", "GIMP Image Editor", {"image/png", "image/tiff"}},
        {"viewer", "Picture Viewer", {"image/jpeg"}},
    });
    Config *config = Config::get_instance();
    int changed = 0;
    config->signal_external_app_changed().connect([&] { changed++; });

    // Index 1 is the gimp entry. The first entry has GIMP in its name and handles JPEG but is the
    // program itself, and the viewer handles JPEG without being preferred.
    EXPECT_EQ(config->get_external_photo_app(), programs[1] + " %U");
    // The chosen default is not stored.
    EXPECT_EQ(stored(PREFS + "editing/external_photo_editor"), std::nullopt);

    ChangeLog changes(config);
    EXPECT_TRUE(config->set_external_photo_app("my-editor %f"));
    // A command set by the user comes back word for word; no " %U" is added as it is for a found
    // default.
    EXPECT_EQ(config->get_external_photo_app(), "my-editor %f");
    EXPECT_EQ(changes.take(), Strings{PREFS + "editing/external_photo_editor=my-editor %f"});
    EXPECT_TRUE(config->set_external_raw_app("raw-editor"));
    EXPECT_EQ(config->get_external_raw_app(), "raw-editor");
    // One signal for each setter. Looking up the default earlier stored nothing and announced
    // nothing.
    EXPECT_EQ(changed, 2);
}

TEST(Config, DesktopBackgroundRoundTripsAnyPath) {
    ORVTEST_RUN_ALONE();
    Config *config = Config::get_instance();
    // The path gathers characters with a meaning in URIs or outside ASCII: a blank, a # that would
    // start a fragment, a % that would start an escape, and a two-byte UTF-8 letter.
    const std::string path = "/home/ann/My Pictures/#1 100% \xc3\xa4rger.jpg";
    EXPECT_TRUE(config->set_background(path));
    EXPECT_EQ(config->get_background(), path);

    // A second reader of the same settings, so the stored URI is checked as other programs see it
    // and not through get_background(). g_settings_new() ends the process when the schema is
    // missing, so this test needs it installed.
    GSettings *settings = g_settings_new("org.gnome.desktop.background");
    gchar *uri = g_settings_get_string(settings, "picture-uri");
    gchar *mode = g_settings_get_string(settings, "picture-options");
    // The blank becomes %20, # becomes %23, % becomes %25, and the letter's two bytes become
    // %C3%A4. The slashes stay, as they separate the parts.
    EXPECT_STREQ(uri, "file:///home/ann/My%20Pictures/%231%20100%25%20%C3%A4rger.jpg");
    // set_background() sets the picture mode along with the URI.
    EXPECT_STREQ(mode, "zoom");
    g_free(uri);
    g_free(mode);

    // A background that is not a local file is no path.
    g_settings_set_string(settings, "picture-uri", "https://example.org/a.jpg");
    // The getter gives nullopt for a URI with no local file behind it instead of passing the URI
    // on as if it were a path.
    EXPECT_EQ(config->get_background(), std::nullopt);
    g_object_unref(settings);

    // A relative path makes no URI.
    orvtest::LogCapture capture;
    EXPECT_FALSE(config->set_background("relative/a.jpg"));
    EXPECT_TRUE(capture.contains("couldn't set desktop background URI via GSettings: ", G_LOG_LEVEL_WARNING))
        << capture.dump();
}

TEST(Config, MissingDesktopSchema) {
    ORVTEST_RUN_ALONE();
    // A desktop without the background schema (the schema list is read once per
    // process, so in a child of its own).
    orvtest::ChildResult result = orvtest::run_in_child([] {
        // This must run before anything in the child uses GSettings, as the schema list would then
        // already be fixed. The new folder holds no schemas, so none are found through it.
        g_setenv("XDG_DATA_DIRS", orvtest::make_temp_dir("no-schemas").c_str(), TRUE);
        // GSettings also searches this folder when the variable is set, so it has to go as well
        // for the schema to be missing.
        g_unsetenv("GSETTINGS_SCHEMA_DIR");
        Config *config = Config::get_instance();
        orvtest::LogCapture capture;
        // The outcome travels back as the child's status, with a number of its own for each step:
        // 2 and 3 for reading and its message, 4 and 5 for writing and its message, 0 when all
        // four hold.
        if (config->get_background() != std::nullopt)
            return 2;
        // The levels are part of the check: reading without the schema is logged for debugging,
        // while a failed write further down is a warning.
        if (!capture.contains("couldn't get desktop background URI via GSettings: schema "
                              "'org.gnome.desktop.background' is not available.",
                              G_LOG_LEVEL_DEBUG))
            return 3;
        // The path is absolute and would make a proper URI, so the refusal comes from the missing
        // schema and not from the path.
        if (config->set_background("/a/b.jpg"))
            return 4;
        if (!capture.contains("couldn't set desktop background URI via GSettings: schema "
                              "'org.gnome.desktop.background' is not available.",
                              G_LOG_LEVEL_WARNING))
            return 5;
        return 0;
    });
    EXPECT_EQ(result.status, 0) << result.output;
}
