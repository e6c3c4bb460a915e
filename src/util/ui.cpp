/*
 * Translates between GTK's state and the program's own small types, and wraps a few calls to GTK's
 * C interface. The functions keep no state and work on what the caller passes, except that
 * get_window_manager starts from the main window. spin_event_loop runs the main loop from inside
 * its caller, so other handlers may change the program's state before it returns.
 */
#include "util/ui.h"

#include <gtkmm/action.h>
#include <gtkmm/actiongroup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/combobox.h>
#include <gtkmm/liststore.h>
#include <gtkmm/widget.h>

#include "AppWindow.h"
#include "plugins/TransitionsInterfaces.h"

// Xlib macros clash with glibmm names: after every gtkmm header.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "ui";

namespace adjustment_relation {
const char *get_nick(AdjustmentRelation value) {
    switch (value) {
    case AdjustmentRelation::BELOW:
        return "below";
    case AdjustmentRelation::IN_RANGE:
        return "in-range";
    case AdjustmentRelation::ABOVE:
        return "above";
    }
    // Reached only for a number outside the enumeration, so such a value yields null, not an empty
    // string.
    return nullptr;
}
} // namespace adjustment_relation

namespace compass_point {
const char *get_nick(CompassPoint value) {
    switch (value) {
    case CompassPoint::NORTH:
        return "north";
    case CompassPoint::SOUTH:
        return "south";
    case CompassPoint::EAST:
        return "east";
    case CompassPoint::WEST:
        return "west";
    }
    return nullptr;
}
} // namespace compass_point

namespace direction {
const char *get_nick(Direction value) {
    switch (value) {
    case Direction::FORWARD:
        return "forward";
    case Direction::BACKWARD:
        return "backward";
    }
    return nullptr;
}
} // namespace direction

VespTransitionsDirection direction_to_transition_direction(Direction direction) {
    switch (direction) {
    case Direction::FORWARD:
        return VespTransitionsDirection::FORWARD;
    case Direction::BACKWARD:
        return VespTransitionsDirection::BACKWARD;
    }
    LOG_ERROR("Unknown Direction %s", std::to_string(static_cast<int>(direction)).c_str());
    return VespTransitionsDirection::FORWARD;
}

bool spin_event_loop(int max_iterations) {
    if (max_iterations == 0)
        return true;
    while (gtk_events_pending()) {
        // True means that the main loop was told to quit; returning at once lets the caller unwind
        // instead of handling more events.
        if (gtk_main_iteration())
            return false;
        // A limit of 3 falls to 0 after the third iteration and ends the loop with a true result,
        // even if events remain. A negative limit is not counted down.
        if (max_iterations > 0 && --max_iterations == 0)
            break;
    }
    return true;
}

AdjustmentRelation get_adjustment_relation(const Gtk::Adjustment &adjustment, int value) {
    // With value 100.6 and page size 50.6 the visible range is 100 to 151: the sum 151.2 is cut to
    // 151, where converting each part first would give 150.
    int adj_value = static_cast<int>(adjustment.get_value());
    if (value < adj_value)
        return AdjustmentRelation::BELOW;
    // The page end is converted after the sum, as a scrolled area measures it.
    if (value > static_cast<int>(adjustment.get_value() + adjustment.get_page_size()))
        return AdjustmentRelation::ABOVE;
    return AdjustmentRelation::IN_RANGE;
}

Gdk::Rectangle get_adjustment_page(const Gtk::Adjustment &hadj, const Gtk::Adjustment &vadj) {
    return Gdk::Rectangle(static_cast<int>(hadj.get_value()), static_cast<int>(vadj.get_value()),
                          static_cast<int>(hadj.get_page_size()), static_cast<int>(vadj.get_page_size()));
}

bool has_only_key_modifier(Gdk::ModifierType state, Gdk::ModifierType mask) {
    const guint key_modifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_MOD3_MASK | GDK_MOD4_MASK |
                                GDK_MOD5_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;
    // Shift with Caps Lock arrives as 1 | 2 = 3; the filter leaves 1, which equals a mask of Shift
    // alone. A mask of 0 asks for no key modifier at all, and a mask containing an ignored bit can
    // never match.
    return (static_cast<guint>(state) & key_modifiers) == static_cast<guint>(mask);
}

std::string get_window_manager() {
    AppWindow *window = AppWindow::get_instance();
    CHECK_OR_RETURN_VAL(window != nullptr, std::string());
    // The main window is a GTK window once the shell builds it; until then the
    // display's default screen is the one it would open on.
    GdkScreen *screen = nullptr;
    if (auto *widget = dynamic_cast<Gtk::Widget *>(window))
        screen = gtk_widget_get_screen(widget->gobj());
    if (!screen)
        screen = gdk_screen_get_default();
    CHECK_OR_RETURN_VAL(screen != nullptr, std::string());
    const char *name = gdk_x11_screen_get_window_manager_name(screen);
    // GDK owns the name, so it is copied into the result and not freed here.
    return name ? name : "";
}

std::string build_dummy_ui_string(const std::vector<Glib::RefPtr<Gtk::ActionGroup>> &action_groups) {
    std::string ui = "<ui>";
    for (const auto &group : action_groups) {
        if (!group)
            continue;
        for (const auto &action : group->get_actions()) {
            // Escaping keeps the description well formed when an action name holds an ampersand or
            // a quote. GLib allocates each element, hence the g_free after it is appended.
            gchar *element = g_markup_printf_escaped("<accelerator name=\"%s\" action=\"%s\" />",
                                                     action->get_name().c_str(), action->get_name().c_str());
            ui += element;
            g_free(element);
        }
    }
    ui += "</ui>";
    return ui;
}

void gtk_combo_box_set_as_text(Gtk::ComboBox &combo_box) {
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    gtk_combo_box_set_model(combo_box.gobj(), GTK_TREE_MODEL(store));
    // The combo box now holds its own reference; without this release the store would outlive it.
    g_object_unref(store);
    GtkCellLayout *layout = GTK_CELL_LAYOUT(combo_box.gobj());
    // Removes cells packed earlier, so that a repeated call does not show the text twice.
    gtk_cell_layout_clear(layout);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    // The layout takes over the new renderer's floating reference, so no unref follows.
    gtk_cell_layout_pack_start(layout, text, TRUE);
    gtk_cell_layout_set_attributes(layout, text, "text", 0, nullptr);
}
