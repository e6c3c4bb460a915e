// The histogram manipulator's nubs, trough, signal, dimming and painting, and the
// theme loader's recolouring of the six-grey nub icon to the theme's background
// (one child process per background, since the shades are computed once).
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "ColorTransformation.h"
#include "CustomComponents.h"
#include "Resources.h"
#include "support/TestSupport.h"

namespace {

// Fixture around one manipulator whose press, motion and release handlers are called directly, so
// most tests need no shown window. The signal only raises changes_, which lets a test tell a
// silent change of position from an announced one.
class HistogramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        // Takes the path of the program, and icons are found in the icons directory beside it. It
        // comes before the manipulator is made and before any icon is loaded.
        AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
        manipulator_ = std::make_unique<RGBHistogramManipulator>();
        manipulator_->signal_nub_position_changed().connect([this] { ++changes_; });
    }
    // Right first when the left must pass the right's current limit.
    void place(int left, int right) {
        // With the right nub at its end, the left may go anywhere up to 241, whatever the previous
        // case left behind. The wanted pair must be at least 14 apart, or the checks below fail.
        // The setters announce nothing, so placing the nubs does not disturb the count.
        manipulator_->set_right_nub_position(255);
        manipulator_->set_left_nub_position(left);
        manipulator_->set_right_nub_position(right);
        ASSERT_EQ(manipulator_->get_left_nub_position(), left);
        ASSERT_EQ(manipulator_->get_right_nub_position(), right);
    }
    std::unique_ptr<RGBHistogramManipulator> manipulator_;
    int changes_ = 0;
};

TEST_F(HistogramTest, StartsAtTheEndsWithoutAHistogram) {
    EXPECT_EQ(manipulator_->get_left_nub_position(), 0);
    EXPECT_EQ(manipulator_->get_right_nub_position(), 255);
    // There is nothing to show until update_histogram() is given a photo, yet the size asked for
    // is already the final one.
    EXPECT_FALSE(manipulator_->get_histogram());
    int width = 0, height = 0;
    manipulator_->get_size_request(width, height);
    EXPECT_EQ(width, 270);
    EXPECT_EQ(height, 118);
}

// The nubs stay at least 14 apart and within 0 to 255, and a position out of range is brought to
// the nearest allowed one instead of being refused. With the right nub at 255 the left stops at
// 241; with the left at 0 the right stops at 14.
TEST_F(HistogramTest, SettersKeepTheNubsApartAndInRange) {
    struct Case {
        int right_before;
        bool set_left;
        int position;
        int expected;
    };
    const Case cases[] = {
        {255, true, 250, 241}, {255, true, 241, 241},  {255, true, 100, 100}, {255, true, -5, 0},
        {255, true, 900, 241}, {100, false, 300, 255}, {100, false, -40, 14},
    };
    for (const Case &c : cases) {
        place(0, c.right_before);
        if (c.set_left) {
            manipulator_->set_left_nub_position(c.position);
            EXPECT_EQ(manipulator_->get_left_nub_position(), c.expected) << c.position;
        } else {
            manipulator_->set_right_nub_position(c.position);
            EXPECT_EQ(manipulator_->get_right_nub_position(), c.expected) << c.position;
        }
    }
    EXPECT_EQ(changes_, 0);
}

// The nearer nub is found from the click itself, by squared distance: at 127 the left is 127 away
// and the right 128, so the left moves. The new position is x - 6, which puts the middle of the
// 13-wide nub under the click, and is then held in range: 265 gives 259, held at 255.
TEST_F(HistogramTest, TroughClicksMoveTheNearerNub) {
    struct Case {
        int left, right, x;
        int expected_left, expected_right;
    };
    const Case cases[] = {
        {0, 255, 100, 94, 255},  // left is nearer
        {0, 255, 200, 0, 194},   // right is nearer
        {0, 255, 127, 121, 255}, // 16129 against 16384
        {0, 255, 0, 0, 255},     // held at 0
        {0, 200, 265, 0, 255},   // far right: 255
        {0, 100, 40, 34, 100},
    };
    for (const Case &c : cases) {
        place(c.left, c.right);
        changes_ = 0;
        EXPECT_TRUE(manipulator_->handle_press(c.x, 112)) << c.x;
        EXPECT_EQ(manipulator_->get_left_nub_position(), c.expected_left) << c.x;
        EXPECT_EQ(manipulator_->get_right_nub_position(), c.expected_right) << c.x;
        manipulator_->handle_release();
        // Read after the release, so press and release together announce the move just once.
        EXPECT_EQ(changes_, 1) << c.x;
    }
}

TEST_F(HistogramTest, EquallyNearNubsMoveTheRightOne) {
    place(100, 120);
    // The click is 10 away from both nubs. The right one would go to 110 - 6 = 104, but that is
    // too close to the left at 100, so it stops at 114. No release is needed here for the
    // announcement.
    manipulator_->click_trough(110);
    EXPECT_EQ(manipulator_->get_left_nub_position(), 100);
    EXPECT_EQ(manipulator_->get_right_nub_position(), 114);
    EXPECT_EQ(changes_, 1);
}

TEST_F(HistogramTest, PressesAboveTheTroughOrBesideTheNubsAreLeftAlone) {
    EXPECT_FALSE(manipulator_->handle_press(100, 50));  // over the histogram
    EXPECT_FALSE(manipulator_->handle_press(100, 105)); // beside the nubs, above the trough
    // A refused press starts no drag, so the motion is not used either, and the release that
    // follows has nothing to announce.
    EXPECT_FALSE(manipulator_->handle_motion(140));
    manipulator_->handle_release();
    EXPECT_EQ(changes_, 0);
    EXPECT_EQ(manipulator_->get_left_nub_position(), 0);
    EXPECT_EQ(manipulator_->get_right_nub_position(), 255);
}

TEST_F(HistogramTest, DragsAnnounceOnceOnReleaseAndKeepTheSeparation) {
    // A drag moves the nub by the distance from the press and does not jump to the pointer:
    // pressed at 260 with the nub at 255, a motion to 230 gives 255 - 30 = 225. Each motion counts
    // from the press, so after running into a limit the nub picks up the pointer again at the same
    // offset.
    place(200, 255);
    // The right nub from 255 down past the left: held at 214.
    ASSERT_TRUE(manipulator_->handle_press(260, 110));
    EXPECT_TRUE(manipulator_->handle_motion(230));
    EXPECT_EQ(manipulator_->get_right_nub_position(), 225);
    EXPECT_TRUE(manipulator_->handle_motion(100));
    EXPECT_EQ(manipulator_->get_right_nub_position(), 214);
    EXPECT_TRUE(manipulator_->handle_motion(400));
    EXPECT_EQ(manipulator_->get_right_nub_position(), 255);
    EXPECT_TRUE(manipulator_->handle_motion(250));
    EXPECT_EQ(changes_, 0);
    manipulator_->handle_release();
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(manipulator_->get_right_nub_position(), 245);

    // The left nub up past the right: held 14 below it once the limits are renewed.
    ASSERT_TRUE(manipulator_->handle_press(205, 104));
    EXPECT_TRUE(manipulator_->handle_motion(300));
    // The right nub now rests at 245, so the left may go no higher than 245 - 14 = 231.
    EXPECT_EQ(manipulator_->get_left_nub_position(), 231);
    EXPECT_TRUE(manipulator_->handle_motion(-50));
    EXPECT_EQ(manipulator_->get_left_nub_position(), 0);
    EXPECT_TRUE(manipulator_->handle_motion(215));
    manipulator_->handle_release();
    EXPECT_EQ(changes_, 2);
    EXPECT_EQ(manipulator_->get_left_nub_position(), 210);
    manipulator_->set_right_nub_position(0);
    EXPECT_EQ(manipulator_->get_right_nub_position(), 224);
}

// Red rises with x, green falls with x and blue follows y, so a mixed-up channel, column or row
// gives a different byte.
Glib::RefPtr<Gdk::Pixbuf> gradient_graphic() {
    auto graphic = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 256, 100);
    for (int y = 0; y < 100; ++y) {
        guint8 *row = graphic->get_pixels() + y * graphic->get_rowstride();
        for (int x = 0; x < 256; ++x) {
            row[x * 3] = static_cast<guint8>(x);
            row[x * 3 + 1] = static_cast<guint8>(255 - x);
            row[x * 3 + 2] = static_cast<guint8>(y);
        }
    }
    return graphic;
}

TEST(HistogramDimming, DarkensLeftAndPalesRightOfTheNubs) {
    const Glib::RefPtr<Gdk::Pixbuf> graphic = gradient_graphic();
    const Glib::RefPtr<Gdk::Pixbuf> dimmed = dim_histogram_graphic(graphic, 10, 200);
    // The dimming works on a copy; the histogram's own graphic is used again for the next position
    // of the nubs and must stay as it is.
    ASSERT_NE(dimmed, graphic);
    for (int y : {0, 57, 99}) {
        const guint8 *in = graphic->get_pixels() + y * graphic->get_rowstride();
        const guint8 *out = dimmed->get_pixels() + y * dimmed->get_rowstride();
        for (int x = 0; x < 256; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The expected value repeats the rule in whole numbers. At x = 5 red is 5, giving
                // 5 / 2 + 10 = 12; at x = 201 it is 201 / 2 + 100 = 200. Even the brightest byte
                // in the right nub's column, 255 / 2 + 125 = 252, stays within a byte.
                const int byte = in[x * 3 + c];
                int expected = byte;
                if (x < 10)
                    expected = byte / 2 + 10;
                else if (x == 10)
                    expected = byte / 2;
                else if (x == 200)
                    expected = byte / 2 + 125;
                else if (x > 200)
                    expected = byte / 2 + 100;
                ASSERT_EQ(out[x * 3 + c], expected) << x << "," << y << " channel " << c;
            }
        }
    }
    // Nubs at the ends change nothing; the original stays untouched.
    const Glib::RefPtr<Gdk::Pixbuf> plain = dim_histogram_graphic(graphic, 0, 255);
    // A nub at either end leaves its own column alone too, unlike at 10 and 200. The last row
    // counts only its 256 * 3 bytes, since a pixbuf need not have the full rowstride there.
    EXPECT_EQ(0, memcmp(plain->get_pixels(), graphic->get_pixels(), 99 * graphic->get_rowstride() + 256 * 3));
    EXPECT_EQ(graphic->get_pixels()[0], 0);
}

TEST_F(HistogramTest, PaintsTheDimmedHistogramAndTheNubs) {
    Gtk::Window window;
    window.add(*manipulator_);
    window.show_all();
    // A snapshot needs the widget realized and mapped, which happens only once the main loop has
    // handled the events.
    ASSERT_TRUE(orvtest::pump_until([&] { return manipulator_->get_window() && manipulator_->is_mapped(); }));
    auto photo = Glib::wrap(orvtest::make_pixbuf(40, 30, 0xc04020));
    manipulator_->update_histogram(photo);
    ASSERT_TRUE(manipulator_->get_histogram());
    place(30, 200);

    GdkRectangle clip{0, 0, 270, 118};
    GdkPixmap *snapshot = gtk_widget_get_snapshot(GTK_WIDGET(manipulator_->gobj()), &clip);
    ASSERT_NE(snapshot, nullptr);
    // Copies the pixels out, so the pixmap, which belongs to the caller, can be released at once.
    // The false hands the new pixbuf's reference over without taking another.
    Glib::RefPtr<Gdk::Pixbuf> shot =
        Glib::wrap(gdk_pixbuf_get_from_drawable(nullptr, snapshot, nullptr, 0, 0, 0, 0, 270, 118), false);
    g_object_unref(snapshot);
    ASSERT_TRUE(shot);
    auto pixel = [](const Glib::RefPtr<Gdk::Pixbuf> &p, int x, int y) {
        // The number of channels is asked for, because the nub icon has an alpha channel and the
        // snapshot may have none. Alpha is left out of the comparison.
        const guint8 *b = p->get_pixels() + y * p->get_rowstride() + x * p->get_n_channels();
        return (b[0] << 16) | (b[1] << 8) | b[2];
    };
    const Glib::RefPtr<Gdk::Pixbuf> expected =
        dim_histogram_graphic(manipulator_->get_histogram()->get_graphic(), 30, 200);
    // Looks at both ends, the columns of the two nubs and their neighbours, where the dimming
    // changes. The graphic is painted at (6, 2) in the widget.
    for (int x : {0, 29, 30, 31, 100, 199, 200, 201, 255})
        for (int y : {0, 50, 99})
            EXPECT_EQ(pixel(shot, 6 + x, 2 + y), pixel(expected, x, y)) << x << "," << y;
    // The left nub's opaque middle column at its foot: one of the theme's shades, not the histogram's.
    const Glib::RefPtr<Gdk::Pixbuf> nub = ThemeLoader::load_icon("drag_nub.png");
    ASSERT_TRUE(nub);
    // The nub for position 30 is drawn from x = 30, so its middle column, 6, falls on x = 36,
    // exactly below column 30 of the histogram at 6 + 30.
    EXPECT_EQ(pixel(shot, 30 + 6, 104 + 8), pixel(nub, 6, 8));
}

// The nub icon's six grey levels, darkest first, as drawn.
const std::array<int, 6> NUB_LEVELS = {0x00, 0x55, 0x80, 0xaa, 0xd4, 0xff};

// Guards the icon file itself, read without the theme loader. The recolouring test looks up its
// pixels by these six levels and would fail in a less obvious way if the drawing changed.
TEST(ThemeLoader, NubIconHasSixGreyLevels) {
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
    auto nub = Gdk::Pixbuf::create_from_file(ORVANTELLO_BUILD_DIR "/icons/drag_nub.png");
    ASSERT_EQ(nub->get_width(), 13);
    ASSERT_EQ(nub->get_height(), 13);
    ASSERT_TRUE(nub->get_has_alpha());
    std::set<int> levels;
    bool transparent = false;
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 13; ++x) {
            const guint8 *p = nub->get_pixels() + y * nub->get_rowstride() + x * 4;
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
            // Transparent pixels are counted too, so the colour stored in them must also be one of
            // the six.
            levels.insert(p[0]);
            transparent = transparent || p[3] == 0;
        }
    }
    EXPECT_EQ(levels, std::set<int>(NUB_LEVELS.begin(), NUB_LEVELS.end()));
    EXPECT_TRUE(transparent);
}

TEST(ThemeLoader, RecoloursToTheThemeBackground) {
    // Its child is forked with the display open.
    ORVTEST_RUN_ALONE();
    // The shades stand in the order of NUB_LEVELS, so one index serves both. The two lightest
    // levels end in the same shade, and on white that is capped at 255. Without a scheme the
    // result is the same as for a white background.
    struct Case {
        const char *scheme; // the gtkrc's colour scheme, or none
        std::array<int, 6> shades;
    };
    // Darkest, darker, shade, the background, light, light.
    const Case cases[] = {
        {"bg_color:#ffffff", {121, 184, 216, 255, 255, 255}},
        {nullptr, {121, 184, 216, 255, 255, 255}},
        {"bg_color:#808080", {61, 92, 108, 128, 147, 147}},
    };
    for (const Case &c : cases) {
        const std::string dir = orvtest::make_temp_dir("theme");
        const std::string rc = dir + "/gtkrc";
        // Without a scheme the file is still written, with nothing but a line break, so GTK reads
        // an rc file that sets no colours.
        orvtest::write_file(rc, c.scheme ? std::string("gtk-color-scheme = \"") + c.scheme + "\"\n" : "\n");
        // The child's exit status names the step that failed: 3 no display, 4 icon missing or of
        // the wrong size, 5 a grey not in the table, 6 a wrong shade or alpha, 7 the cached icon
        // changed.
        orvtest::ChildResult result = orvtest::run_in_child([&] {
            // An X server of the child's own, which ends with it.
            orvtest::start_private_display();
            // Must be set before GTK starts, as that is when the rc files are read. It takes the
            // place of the default list, so the user's own theme has no influence.
            g_setenv("GTK2_RC_FILES", rc.c_str(), TRUE);
            if (!gtk_init_check(nullptr, nullptr))
                return 3;
            AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
            auto original = Gdk::Pixbuf::create_from_file(ORVANTELLO_BUILD_DIR "/icons/drag_nub.png");
            Glib::RefPtr<Gdk::Pixbuf> nub = ThemeLoader::load_icon("drag_nub.png");
            if (!nub || nub->get_width() != 13 || nub->get_height() != 13)
                return 4;
            for (int y = 0; y < 13; ++y) {
                for (int x = 0; x < 13; ++x) {
                    const guint8 *in = original->get_pixels() + y * original->get_rowstride() + x * 4;
                    const guint8 *out = nub->get_pixels() + y * nub->get_rowstride() + x * 4;
                    // Red alone identifies the level, as the icon is pure grey. Running off the
                    // end of the table means a level it does not know.
                    size_t level = 0;
                    while (level < NUB_LEVELS.size() && NUB_LEVELS[level] != in[0])
                        ++level;
                    if (level == NUB_LEVELS.size())
                        return 5;
                    const int shade = c.shades[level];
                    if (out[0] != shade || out[1] != shade || out[2] != shade || out[3] != in[3]) {
                        fprintf(stderr, "at %d,%d level %zu: %d %d %d %d\n", x, y, level, out[0], out[1], out[2],
                                out[3]);
                        return 6;
                    }
                }
            }
            // The resources' cached icon stays as drawn (its top point is black).
            const Glib::RefPtr<Gdk::Pixbuf> cached = Resources::get_icon("drag_nub.png", 0);
            // Byte 6 * 4 is the red of the middle pixel in the top row. Recolouring the cached
            // pixbuf in place, without a copy, would have turned it into the darkest shade, 121 or
            // 61.
            return cached->get_pixels()[6 * 4] == 0 ? 0 : 7;
        });
        EXPECT_EQ(result.status, 0) << (c.scheme ? c.scheme : "no scheme") << ": " << result.output;
    }
}

TEST(ThemeLoaderDeathTest, OtherColourCountsEndTheProgram) {
    // In this style the test program is started again for the child, which avoids forking a
    // process that may already have threads and an open display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One below and one above the six colours the loader insists on.
    for (int colours : {5, 7}) {
        const std::string dir = orvtest::make_temp_dir("program");
        g_mkdir_with_parents((dir + "/icons").c_str(), 0755);
        auto icon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 13, 13);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                guint8 *p = icon->get_pixels() + y * icon->get_rowstride() + x * 4;
                // The diagonal pattern gives exactly this many different greys, at most 6 * 30 =
                // 180, so none wraps round. Each also occurs outside the transparent first column,
                // so the count is the same with or without that column.
                p[0] = p[1] = p[2] = static_cast<guint8>(((x + y) % colours) * 30);
                p[3] = x == 0 ? 0 : 255;
            }
        icon->save(dir + "/icons/odd.png", "png");
        EXPECT_DEATH(
            {
                gtk_init_check(nullptr, nullptr);
                AppDirs::init((dir + "/prog").c_str());
                ThemeLoader::load_icon("odd.png");
            },
            "ThemeLoader: load_icon: pixbuf does not contain the correct number of unique colors")
            << colours;
    }
}

TEST(ThemeLoader, NullNameIsRefused) {
    // In place before the call, so that the critical message is caught and can be checked. The
    // loader reports the null name and returns an empty pointer, where a wrong number of colours
    // ends the program.
    orvtest::LogCapture log;
    EXPECT_FALSE(ThemeLoader::load_icon(nullptr));
    EXPECT_TRUE(log.contains("source_basename != nullptr", G_LOG_LEVEL_CRITICAL)) << log.dump();
}

} // namespace
