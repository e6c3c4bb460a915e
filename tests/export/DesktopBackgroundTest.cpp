// The desktop background: one photo alternating between "wallpaper" and
// "wallpaper_alt", a slideshow described by wallpaper.xml (its exact text, valid
// XML in every locale), the modes of the files, and a failed or cancelled change
// that leaves the background as it was.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <clocale>

#include "AppDirs.h"
#include "Config.h"
#include "Dialogs.h"
#include "Orientation.h"
#include "export/ExportTestSupport.h"
#include "support/DialogAnswer.h"

using namespace exporttest;

namespace {

// The string from GSettings belongs to the caller, so it is copied and then freed. A missing
// schema aborts the process inside g_settings_new.
std::string background_setting(const char *key) {
    GSettings *settings = g_settings_new("org.gnome.desktop.background");
    gchar *value = g_settings_get_string(settings, key);
    std::string result = value;
    g_free(value);
    g_object_unref(settings);
    return result;
}

// The path must be absolute: g_filename_to_uri returns null for a relative one, and a std::string
// cannot be built from null.
std::string uri_of(const std::string &path) {
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri;
    g_free(uri);
    return result;
}

// Without a name this gives the wallpaper directory itself, otherwise the path of that file in it.
std::string wallpaper(const std::string &name = "") {
    const std::string dir = AppDirs::get_data_subdir("wallpaper")->get_path();
    return name.empty() ? dir : dir + "/" + name;
}

// The texts of the elements named `element` in the XML file, as GMarkup parses them.
std::vector<std::string> element_texts(const std::string &xml, const std::string &element) {
    // The parser callbacks are plain C functions and cannot capture anything, so their state
    // travels through the user data pointer.
    struct Parse {
        std::string element;
        std::vector<std::string> texts;
        bool inside = false;
    } parse{element, {}, false};
    GMarkupParser parser = {};
    parser.start_element = [](GMarkupParseContext *, const gchar *name, const gchar **, const gchar **, gpointer data,
                              GError **) {
        auto *p = static_cast<Parse *>(data);
        // Set on each start tag, so a child element switches collecting off. That suits elements
        // that hold text only, such as file, from and duration.
        p->inside = p->element == name;
        // The entry is made at the start tag, so an element without text still yields an empty
        // string and the positions in the result stay right.
        if (p->inside)
            p->texts.emplace_back();
    };
    parser.end_element = [](GMarkupParseContext *, const gchar *, gpointer data, GError **) {
        static_cast<Parse *>(data)->inside = false;
    };
    parser.text = [](GMarkupParseContext *, const gchar *text, gsize length, gpointer data, GError **) {
        auto *p = static_cast<Parse *>(data);
        // The text is not null-terminated and may arrive in several pieces, hence the append with
        // a length. Entities are already resolved: "&amp;" arrives as "&".
        if (p->inside)
            p->texts.back().append(text, length);
    };
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &parse, nullptr);
    GError *error = nullptr;
    // The end call reports elements left open, and it runs only if the parse itself succeeded.
    const bool parsed = g_markup_parse_context_parse(context, xml.data(), xml.size(), &error) &&
                        g_markup_parse_context_end_parse(context, &error);
    // A non-fatal check, so the error and the context are still freed when the XML is malformed.
    EXPECT_TRUE(parsed) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    g_markup_parse_context_free(context);
    return parse.texts;
}

// The duration is passed as finished text, so the expected "10.00" does not depend on how this
// process formats numbers.
std::string static_entry(const std::string &file, const std::string &duration) {
    return "  <static>\n    <duration>" + duration + "</duration>\n    <file>" + file + "</file>\n  </static>\n";
}

std::string transition_entry(const std::string &from, const std::string &to, const std::string &duration) {
    return "  <transition>\n    <duration>" + duration + "</duration>\n    <from>" + from + "</from>\n    <to>" + to +
           "</to>\n  </transition>\n";
}

// Adds to the export fixture a slideshow run that is over by the time the call returns, so tests
// can look at files and settings straight away.
class BackgroundTest : public ExportTest {
protected:
    // Runs the slideshow export to its end, answering its dialogs (none expected).
    void run_slideshow(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, double duration = 10) {
        // A vector of LibraryPhoto pointers does not convert to a vector of Photo pointers, so a
        // new one is built from the range. The transition time is fixed at 2 seconds, the "2.00"
        // in the expected descriptions.
        DesktopIntegration::set_background_slideshow(std::vector<std::shared_ptr<Photo>>(photos.begin(), photos.end()),
                                                     duration, 2.0);
        // The export goes on in the main loop after the call above. The exporter becoming null
        // marks its end, whether it succeeded, failed or was cancelled.
        EXPECT_TRUE(
            orvtest::pump_until([] { return DesktopIntegration::get_desktop_slideshow_exporter() == nullptr; }));
    }
};

TEST_F(BackgroundTest, OnePhotoAlternatesBetweenTwoFiles) {
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/one.jpg"});
    // Each change must go to the name not in use, so that the URI in the settings really changes.
    // The third round shows that the first name is used again.
    for (const char *expected : {"wallpaper.jpg", "wallpaper_alt.jpg", "wallpaper.jpg"}) {
        SCOPED_TRACE(expected);
        DesktopIntegration::set_background(photos[0]);
        EXPECT_EQ(background_setting("picture-uri"), uri_of(wallpaper(expected)));
        EXPECT_EQ(background_setting("picture-options"), "zoom");
        // The photo has no edits, so the background has to be a byte-for-byte copy of the
        // original.
        EXPECT_EQ(orvtest::read_file(wallpaper(expected)), orvtest::read_file(path("in/one.jpg")));
        EXPECT_EQ(mode_of(wallpaper(expected)), 0644u);
    }
}

TEST_F(BackgroundTest, TheBackgroundFilesKeepTheUmask) {
    // The umask is the process's own.
    ORVTEST_RUN_ALONE();
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/one.jpg", "in/two.jpg"});
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE(mask);
        {
            // The unit reads the umask when it starts.
            DesktopIntegration::terminate();
            // The mask has to change between terminate() and init(); after init() the old value
            // would still be applied.
            umask(mask);
            DesktopIntegration::init();
            // For mask 022 this is 0644, for 077 it is 0600.
            const mode_t expected = 0644 & ~mask;
            DesktopIntegration::set_background(photos[0]);
            EXPECT_EQ(mode_of(wallpaper("wallpaper.jpg")), expected);
            run_slideshow(photos);
            // Covers the exported images and wallpaper.xml alike, as both kinds are in the
            // directory now.
            for (const std::string &name : orvtest::names_in(wallpaper()))
                EXPECT_EQ(mode_of(wallpaper(name)), expected) << name;
        }
    }
}

TEST_F(BackgroundTest, ASlideshowIsDescribedExactly) {
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/a.jpg", "in/b.jpg", "in/c.jpg"});
    // An earlier single background, to be cleared once the slideshow stands.
    DesktopIntegration::set_background(photos[2]);
    // A file that no export wrote. The directory listing below shows that a finished slideshow
    // clears such files as well.
    orvtest::write_file(wallpaper("left-over.png"), "old");

    // One photo: its static entry and a transition to itself.
    run_slideshow({photos[0]}, 10);
    EXPECT_EQ(background_setting("picture-uri"), uri_of(wallpaper("wallpaper.xml")));
    EXPECT_EQ(orvtest::names_in(wallpaper()), (std::set<std::string>{"a.jpg", "wallpaper.xml"}));
    // Durations have two decimals, and the last transition leads back to the first photo, which
    // with one photo is the same file.
    EXPECT_EQ(orvtest::read_file(wallpaper("wallpaper.xml")),
              "<background>\n" + static_entry(wallpaper("a.jpg"), "10.00") +
                  transition_entry(wallpaper("a.jpg"), wallpaper("a.jpg"), "2.00") + "</background>\n");

    // Two photos: A, A to B, B, B to A; the earlier slideshow's image goes.
    run_slideshow({photos[1], photos[2]}, 3600);
    const std::set<std::string> names = orvtest::names_in(wallpaper());
    EXPECT_EQ(names, (std::set<std::string>{"b.jpg", "c.jpg", "wallpaper.xml"}));
    const std::string xml = orvtest::read_file(wallpaper("wallpaper.xml"));
    // The order is that of the finished exports.
    const bool b_first = xml.find("b.jpg") < xml.find("c.jpg");
    // The exports may finish in either order. The name that appears first in the XML is taken as
    // the first photo, and the whole expected text is built from that.
    const std::string first = wallpaper(b_first ? "b.jpg" : "c.jpg");
    const std::string second = wallpaper(b_first ? "c.jpg" : "b.jpg");
    EXPECT_EQ(xml, "<background>\n" + static_entry(first, "3600.00") + transition_entry(first, second, "2.00") +
                       static_entry(second, "3600.00") + transition_entry(second, first, "2.00") + "</background>\n");
}

TEST_F(BackgroundTest, AFailedOrCancelledSlideshowLeavesTheBackgroundAsItWas) {
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/a.jpg", "in/b.jpg"});
    // Sets up the standing slideshow; the XML and URI read next are what both later attempts must
    // leave untouched.
    run_slideshow({photos[0]});
    const std::string xml = orvtest::read_file(wallpaper("wallpaper.xml"));
    const std::string uri = background_setting("picture-uri");

    // Every photo fails: the error dialogs are answered, nothing changes.
    g_remove(photos[1]->get_master_filepath().c_str());
    // The answer has to be arranged before the run, because the error dialog opens while
    // run_slideshow is pumping the loop.
    orvtest::answer_next_dialog(Gtk::RESPONSE_OK);
    run_slideshow({photos[1]});
    EXPECT_EQ(orvtest::read_file(wallpaper("wallpaper.xml")), xml);
    // The listing also proves that the failed run neither left files of its own behind nor removed
    // a.jpg, which the standing description still names.
    EXPECT_EQ(orvtest::names_in(wallpaper()), (std::set<std::string>{"a.jpg", "wallpaper.xml"}));

    // Cancelled from its progress window: nothing changes either.
    photos[0]->rotate(Rotation::CLOCKWISE);
    Glib::RefPtr<Gio::Cancellable> cancelled;
    // The photo duration differs from the standing one on purpose: had this run written its
    // description, "5.00" would replace "10.00" and the comparison below would fail.
    DesktopIntegration::set_background_slideshow({photos[0]}, 5, 2);
    // The exporter may already be gone by now, so it is checked before use.
    if (std::shared_ptr<ExporterUI> running = DesktopIntegration::get_desktop_slideshow_exporter())
        running->get_exporter()->get_cancellable()->cancel();
    EXPECT_TRUE(orvtest::pump_until([] { return DesktopIntegration::get_desktop_slideshow_exporter() == nullptr; }));
    EXPECT_EQ(orvtest::read_file(wallpaper("wallpaper.xml")), xml);
    EXPECT_EQ(orvtest::names_in(wallpaper()), (std::set<std::string>{"a.jpg", "wallpaper.xml"}));
    EXPECT_EQ(background_setting("picture-uri"), uri);
}

TEST_F(BackgroundTest, TheDescriptionIsValidXmlInEveryLocale) {
    // The locale is the process's own.
    ORVTEST_RUN_ALONE();
    {
        // German writes a decimal comma, so locale-dependent formatting would produce "10,00" and
        // fail the duration check below.
        ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        const std::string dir = folder("xml");
        // The characters &, < and > must be escaped in the XML. The parser resolves them again, so
        // the path has to come back exactly as it is here.
        const std::string tricky = dir + "/Salt & Pepper <1>.jpg";
        const std::string plain = dir + "/plain.jpg";
        std::shared_ptr<DesktopIntegration::BackgroundSlideshowXMLBuilder> builder =
            DesktopIntegration::BackgroundSlideshowXMLBuilder::create(Gio::File::create_for_path(dir + "/w.xml"), 10,
                                                                      2.5);
        // The order is open, one add_photo for each picture, then close, which finishes the
        // description and returns the target file.
        builder->open();
        builder->add_photo(Gio::File::create_for_path(tricky));
        builder->add_photo(Gio::File::create_for_path(plain));
        EXPECT_EQ(builder->close()->get_path(), dir + "/w.xml");
        const std::string xml = orvtest::read_file(dir + "/w.xml");
        EXPECT_EQ(element_texts(xml, "file"), (std::vector<std::string>{tricky, plain}));
        // Two photos give two transitions: the first starts from the tricky file, the second from
        // the plain one and leads back to the start.
        EXPECT_EQ(element_texts(xml, "from"), (std::vector<std::string>{tricky, plain}));
        // Static entries and transitions alternate, hence 10 and 2.5 seconds in turn, twice.
        EXPECT_EQ(element_texts(xml, "duration"), (std::vector<std::string>{"10.00", "2.50", "10.00", "2.50"}));
        // After close() only the final file may remain, not its .tmp companion.
        EXPECT_FALSE(g_file_test((dir + "/w.xml.tmp").c_str(), G_FILE_TEST_EXISTS));

        // No photo: the two lines; never opened: no file.
        builder = DesktopIntegration::BackgroundSlideshowXMLBuilder::create(
            Gio::File::create_for_path(dir + "/empty.xml"), 1, 1);
        builder->open();
        builder->close();
        EXPECT_EQ(orvtest::read_file(dir + "/empty.xml"), "<background>\n</background>\n");
        // Closing a builder that was never opened yields an empty pointer, so callers have to
        // check the result before using it.
        EXPECT_EQ(DesktopIntegration::BackgroundSlideshowXMLBuilder::create(
                      Gio::File::create_for_path(dir + "/never.xml"), 1, 1)
                      ->close(),
                  Glib::RefPtr<Gio::File>());
    }
}

} // namespace
