// A grid layout in a viewport of a scrolled window of a window of its own, as a
// grid page holds it (so that it scrolls, and can become narrower than it was):
// for the grid tests and the grid benchmark.
#pragma once

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include <memory>

#include "CheckerboardLayout.h"
#include "core/ViewCollection.h"

struct ScrolledGrid {
    // Shows the window; the first reflow is still to come.
    ScrolledGrid(const std::shared_ptr<ViewCollection> &view, int scale, int width, int height)
        : viewport(*scrolled.get_hadjustment(), *scrolled.get_vadjustment()),
          layout(std::make_unique<CheckerboardLayout>(view)) {
        layout->set_scale(scale);
        viewport.add(*layout);
        layout->set_adjustments(*scrolled.get_hadjustment(), *scrolled.get_vadjustment());
        scrolled.add(viewport);
        scrolled.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
        window.add(scrolled);
        window.set_default_size(width, height);
        layout->set_in_view(true);
        window.show_all();
    }
    ~ScrolledGrid() {
        viewport.remove();
        scrolled.remove();
        window.remove();
    }
    ScrolledGrid(const ScrolledGrid &) = delete;
    ScrolledGrid &operator=(const ScrolledGrid &) = delete;

    Gtk::Window window;
    Gtk::ScrolledWindow scrolled;
    Gtk::Viewport viewport;
    std::unique_ptr<CheckerboardLayout> layout;
};
