// A main window for tests: the library kind by default, its quit counted instead
// of ending the main loop. Delete it at the end of the test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "AppWindow.h"
#include "Page.h"

namespace orvtest {

class TestAppWindow : public AppWindow {
public:
    static TestAppWindow *create(Kind kind = Kind::LIBRARY) { return AppWindow::create<TestAppWindow>(kind); }
    explicit TestAppWindow(Kind kind) : AppWindow(kind) {}

    // As a real window does: the page leaves this window for the full-screen one.
    void on_fullscreen() override {
        Page *page = get_current_page();
        if (page == nullptr || get_fullscreen() != nullptr)
            return;
        if (page->get_parent() == this)
            remove();
        page->clear_container();
        go_fullscreen(page);
    }
    std::string get_app_role() override { return "test window"; }
    void on_quit() override { ++quit_count; }
    void switched_pages(Page *old_page, Page *new_page) override {
        switches.emplace_back(old_page, new_page);
        AppWindow::switched_pages(old_page, new_page);
    }

    int quit_count = 0;
    std::vector<std::pair<Page *, Page *>> switches;
};

} // namespace orvtest
