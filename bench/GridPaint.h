// The moment the start-up benchmarks wait for: the first paint of the Library grid
// in which every shown tile has its thumbnail (any paint at all when the library
// is empty). Used inside the program, by the probe the launch benchmark preloads,
// and inside a benchmark child that calls startup::main itself.
#pragma once

#include <glib.h>

#include "CheckerboardLayout.h"
#include "MediaDataRepresentation.h"
#include "Page.h"
#include "Photo.h"
#include "library/LibraryWindow.h"

namespace gridpaint {

// Called once, on the main loop, from inside that paint with the number of tiles
// shown; it ends the process.
using Report = void (*)(int shown_tiles);

inline Report report_paint = nullptr;

inline bool on_grid_painted(CheckerboardLayout *layout) {
    const int count = library_photo_global ? library_photo_global->get_count() : 0;
    const auto shown = layout->get_visible_items();
    if (count > 0) {
        if (shown.empty())
            return false;
        for (const auto &item : shown)
            if (!item->has_image())
                return false;
    }
    report_paint(static_cast<int>(shown.size()));
    return false;
}

// Waits for the window's Library page, then listens to its grid's paints.
inline gboolean find_library_grid(gpointer) {
    LibraryWindow *window = LibraryWindow::get_app();
    auto *page = window ? dynamic_cast<CheckerboardPage *>(window->get_current_page()) : nullptr;
    if (!page)
        return G_SOURCE_CONTINUE;
    CheckerboardLayout *layout = &page->get_checkerboard_layout();
    layout->signal_expose_event().connect([layout](GdkEventExpose *) { return on_grid_painted(layout); }, true);
    layout->queue_draw();
    return G_SOURCE_REMOVE;
}

// From before the program's start on: a timer looks for the Library page every
// 2 ms of the main loop's turns.
inline void watch(Report report) {
    report_paint = report;
    g_timeout_add(2, find_library_grid, nullptr);
}

} // namespace gridpaint
