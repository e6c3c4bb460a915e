#include "AppWindow.h"

namespace {
AppWindow *the_window = nullptr;
}

AppWindow::~AppWindow() {
    if (the_window == this)
        the_window = nullptr;
}

AppWindow *AppWindow::get_instance() { return the_window; }

void AppWindow::set_instance(AppWindow *window) { the_window = window; }
