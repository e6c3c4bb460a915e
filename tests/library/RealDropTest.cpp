// Files dragged onto the library window from another program with real pointer
// input, the keyboard's modifiers held through xdotool (on the suite's own X
// server): Control copies into the library, Control+Shift imports in place, and a
// drop without modifiers asks, and a cancelled question imports nothing. (That
// the refused drop is finished as failed is checked on the window's side by the
// drop suite: a GTK 2 source is told only that the drop finished.)
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtkmm/dialog.h>

#include <algorithm>

#include "LibraryTestSupport.h"

namespace {

using librarytest::DialogResponder;
using librarytest::LibraryTest;

using RealDropTest = LibraryTest;

// Drags the URI from a window of another program onto the screen point and gives
// what the program printed once it ended.
std::string drag_from_another_program(const std::string &uri, int x, int y) {
    const std::string out = orvtest::make_temp_dir("drag") + "/out";
    // The source's leaks are not this test's.
    const orvtest::ChildResult started = orvtest::run_command(
        "(DRAG_SOURCE_ALL_ACTIONS=1 ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " ORVANTELLO_BUILD_DIR
        "/tests/sidebar-drag-source 900 100 " +
        std::to_string(x) + " " + std::to_string(y) + " '" + uri + "'; echo \"exit $?\") >" + out +
        " 2>&1 </dev/null &");
    EXPECT_EQ(started.status, 0) << started.output;
    std::string output;
    EXPECT_TRUE(orvtest::pump_until(
        [&] {
            output = orvtest::read_file(out);
            return output.find("exit ") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << output;
    return output;
}

TEST_F(RealDropTest, ModifiersHeldDuringADropChooseCopyLinkOrTheQuestion) {
    const struct {
        const char *name;
        const char *keys; // held through xdotool during the drag
        int answer;       // to the copy question, when asked
        int questions;    // copy questions expected
        bool imported, copied;
    } cases[] = {
        {"control copies", "ctrl", Gtk::RESPONSE_CANCEL, 0, true, true},
        {"control and shift import in place", "ctrl+shift", Gtk::RESPONSE_CANCEL, 0, true, false},
        {"no modifier asks; cancelled", nullptr, Gtk::RESPONSE_CANCEL, 1, false, false},
    };
    std::vector<std::string> files;
    for (size_t n = 0; n < std::size(cases); ++n)
        files.push_back(
            source_jpeg("drop" + std::to_string(n) + ".jpg", "2021:05:0" + std::to_string(n + 1) + " 10:00:00"));
    with_window([&](LibraryWindow &window) {
        // No window manager: the window goes where it is asked to.
        window.move(0, 0);
        window.resize(800, 600);
        ASSERT_TRUE(orvtest::pump_until([&] {
            int x = -1, y = -1;
            if (window.get_window())
                window.get_window()->get_origin(x, y);
            return x == 0 && y == 0 && window.get_allocation().get_width() == 800;
        }));
        for (size_t n = 0; n < std::size(cases); ++n) {
            const auto &c = cases[n];
            SCOPED_TRACE(c.name);
            DialogResponder responder([&](const orvtest::SeenDialog &dialog) {
                return dialog.title == "Import to Library" ? c.answer : int(Gtk::RESPONSE_OK);
            });
            if (c.keys)
                orvtest::run_command(std::string("xdotool keydown ") + c.keys);
            const std::string output = drag_from_another_program(uri_of(files[n]), 500, 300);
            if (c.keys)
                orvtest::run_command(std::string("xdotool keyup ") + c.keys);
            EXPECT_NE(output.find("dropped\nexit 0"), std::string::npos) << output;
            EXPECT_EQ(responder.count_titled("Import to Library"), c.questions);
            ASSERT_TRUE(wait_for_queue_end(window));
            const std::string base = Glib::path_get_basename(files[n]);
            std::vector<std::string> paths;
            for (const std::string &path : photo_paths())
                if (Glib::path_get_basename(path) == base)
                    paths.push_back(path);
            if (!c.imported) {
                EXPECT_TRUE(paths.empty());
                continue;
            }
            ASSERT_EQ(paths.size(), 1u);
            EXPECT_EQ(paths[0] == files[n], !c.copied) << paths[0];
            EXPECT_EQ(paths[0].rfind(library_ + "/", 0) == 0, c.copied) << paths[0];
        }
    });
}

} // namespace
