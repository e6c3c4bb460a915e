// Helpers for the GTK user interface: keeping it responsive during long work on
// the main thread, scroll positions, keyboard modifiers, the window manager's name,
// accelerators without menu items and text combo boxes.
#pragma once

#include <gdkmm/rectangle.h>
#include <gdkmm/types.h>
#include <glibmm/refptr.h>

#include <string>
#include <vector>

namespace Gtk {
class ActionGroup;
class Adjustment;
class ComboBox;
} // namespace Gtk

enum class AdjustmentRelation { BELOW = 0, IN_RANGE = 1, ABOVE = 2 };
enum class CompassPoint { NORTH = 0, SOUTH = 1, EAST = 2, WEST = 3 };
enum class Direction { FORWARD = 0, BACKWARD = 1 };

namespace adjustment_relation {
const char *get_nick(AdjustmentRelation value);
}
namespace compass_point {
const char *get_nick(CompassPoint value);
}
namespace direction {
const char *get_nick(Direction value);
}

// The slideshow-transition direction of the plug-in interface, which defines it
// (LEFT and FORWARD 0, RIGHT and BACKWARD 1; plugins/TransitionsInterfaces.h).
enum class VespTransitionsDirection : int;

// FORWARD gives the transitions' FORWARD, BACKWARD their BACKWARD; any other value
// ends the program.
VespTransitionsDirection direction_to_transition_direction(Direction direction);

// Runs pending main-loop iterations: max_iterations of them at most (no limit when
// negative, none when 0). False when an iteration processed a request to quit the
// main loop.
bool spin_event_loop(int max_iterations = -1);

// Where value lies against the visible part of the adjustment (both edges included).
AdjustmentRelation get_adjustment_relation(const Gtk::Adjustment &adjustment, int value);
// The visible rectangle of a scrolled area.
Gdk::Rectangle get_adjustment_page(const Gtk::Adjustment &hadj, const Gtk::Adjustment &vadj);

// True when the key modifiers of state (Caps Lock, Mod2 and mouse buttons ignored)
// are exactly mask.
bool has_only_key_modifier(Gdk::ModifierType state, Gdk::ModifierType mask);

// The name of the X window manager of the main window's screen. Call only while the
// main window exists.
std::string get_window_manager();

// A user-interface description with one accelerator element per action of the
// groups, so that merging it makes their accelerators work without menu items.
std::string build_dummy_ui_string(const std::vector<Glib::RefPtr<Gtk::ActionGroup>> &action_groups);

// Gives the combo box a one-text-column model and a text cell showing it.
void gtk_combo_box_set_as_text(Gtk::ComboBox &combo_box);
