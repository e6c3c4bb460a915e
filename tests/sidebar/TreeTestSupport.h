// The fixture of the tree suites: a program folder with the build's UI file and
// icons, an icon folder of the test's own on the theme's search path, and one
// window holding the tree.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <utility>

#include "SidebarTestEntries.h"
#include "sidebar/Tree.h"

namespace sidebartest {

class TreeTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The store's rows equal the shown branches, in top-level and branch order.
    void expect_mirrors(const std::vector<SidebarBranchPtr> &branches);
    // The names of the top-level rows.
    std::vector<std::string> top_level_names();
    // The screen point of the centre of the entry's row, dy pixels lower.
    std::pair<int, int> screen_point_of(const SidebarEntryPtr &entry, int dy = 0);
    // A screen point of the tree's empty space, well below its last shown row.
    std::pair<int, int> screen_point_below_rows();
    // Moves the real pointer onto the centre of the entry's row.
    void move_pointer_to(const SidebarEntryPtr &entry, int dy = 0);
    void xdotool(const std::string &args);
    void show_window();

    std::string dir_, icons_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<SidebarTree> tree_;
    std::vector<std::tuple<SidebarEntryPtr, std::string>> external_drops_;
};

// Escaped as the tree stores it.
std::string row_name(SidebarTree &tree, const SidebarEntryPtr &entry);

} // namespace sidebartest
