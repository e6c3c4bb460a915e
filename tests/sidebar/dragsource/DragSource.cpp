// A drag source of its own process, for the sidebar's drops from outside: a
// small window offering "text/uri-list" that drags itself onto a point of the
// screen with real pointer input (XTest), as a user would, and prints how the
// drag ended.
//
//   sidebar-drag-source X Y TO_X TO_Y URI...
//
// The window is placed at X,Y (no window manager is needed). The pointer is
// pressed on the window, moved to TO_X,TO_Y in small steps, each after the
// target has answered the previous position, and released there once the
// target has answered the last one. Prints "status N" for the drag status at
// the release, then "dropped" when the drop was delivered and finished, or
// "failed" when the drag was cancelled or refused; exit status 0 then, 2 on a
// wrong call and 3 when nothing happened in time. The drag offers to copy, or
// with DRAG_SOURCE_ALL_ACTIONS set in the environment every action (copy, move,
// link and ask), as a file manager does.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct State {
    GtkWidget *window = nullptr;
    int to_x = 0, to_y = 0;
    int cur_x = 0, cur_y = 0;
    std::string uris;
    GdkDragContext *context = nullptr;
    int statuses = 0; // drag-status events seen so far
    int awaited = -1; // the count to reach before the next step
    int step = 0;
    bool released = false;
    bool failed = false;
    int exit_status = 3;
    guint ticker = 0;
    gint64 waiting_since = 0;
};

State state;

Display *xdisplay() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

void move_pointer(int x, int y) {
    state.cur_x = x;
    state.cur_y = y;
    XTestFakeMotionEvent(xdisplay(), -1, x, y, CurrentTime);
    XFlush(xdisplay());
}

void finish(int status) {
    state.exit_status = status;
    gtk_main_quit();
}

// Counts the target's answers on their way to GTK.
void on_event(GdkEvent *event, gpointer) {
    if (event->type == GDK_DRAG_STATUS)
        ++state.statuses;
    gtk_main_do_event(event);
}

void on_drag_begin(GtkWidget *, GdkDragContext *context, gpointer) {
    state.context = context;
}

void on_drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar *>(state.uris.data()), static_cast<gint>(state.uris.size()));
}

gboolean on_drag_failed(GtkWidget *, GdkDragContext *, GtkDragResult, gpointer) {
    state.failed = true;
    return FALSE;
}

void on_drag_end(GtkWidget *, GdkDragContext *, gpointer) {
    std::printf("%s\n", state.failed ? "failed" : "dropped");
    std::fflush(stdout);
    finish(0);
}

// One step every few milliseconds; once over the window of a target, a step
// waits for the target's answer to the position before (bounded).
gboolean tick(gpointer) {
    const int steps = 10;
    gint64 now = g_get_monotonic_time();
    if (state.context != nullptr && gdk_drag_context_get_dest_window(state.context) != nullptr &&
        state.statuses < state.awaited && now - state.waiting_since < 2 * G_USEC_PER_SEC)
        return TRUE;
    if (state.step < steps) {
        ++state.step;
        int from_x = state.cur_x, from_y = state.cur_y;
        int left = steps - state.step + 1;
        state.awaited = state.statuses + 1;
        state.waiting_since = now;
        move_pointer(from_x + (state.to_x - from_x) / left, from_y + (state.to_y - from_y) / left);
        return TRUE;
    }
    if (state.step == steps) {
        // A last small move on the spot, answered like the others.
        ++state.step;
        state.awaited = state.statuses + 1;
        state.waiting_since = now;
        move_pointer(state.to_x, state.to_y + 1);
        move_pointer(state.to_x, state.to_y);
        return TRUE;
    }
    if (!state.released) {
        state.released = true;
        std::printf("status %d\n", state.context != nullptr
                                       ? static_cast<int>(gdk_drag_context_get_selected_action(state.context))
                                       : -1);
        std::fflush(stdout);
        XTestFakeButtonEvent(xdisplay(), 1, False, CurrentTime);
        XFlush(xdisplay());
    }
    state.ticker = 0;
    return FALSE;
}

gboolean on_mapped(GtkWidget *widget, GdkEvent *, gpointer) {
    if (state.ticker != 0)
        return FALSE;
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    move_pointer(x + allocation.width / 2, y + allocation.height / 2);
    XTestFakeButtonEvent(xdisplay(), 1, True, CurrentTime);
    XFlush(xdisplay());
    state.ticker = g_timeout_add(5, tick, nullptr);
    return FALSE;
}

gboolean give_up(gpointer) {
    std::printf("timeout\n");
    std::fflush(stdout);
    finish(3);
    return FALSE;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s X Y TO_X TO_Y URI...\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(xdisplay(), &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "no XTest on this display\n");
        return 2;
    }
    state.to_x = std::atoi(argv[3]);
    state.to_y = std::atoi(argv[4]);
    for (int i = 5; i < argc; i++)
        state.uris += std::string(argv[i]) + "\r\n";

    gdk_event_handler_set(on_event, nullptr, nullptr);
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(state.window), 80, 80);
    gtk_window_move(GTK_WINDOW(state.window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget *box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(state.window), box);
    GtkTargetEntry target = {const_cast<gchar *>("text/uri-list"), 0, 0};
    const GdkDragAction actions =
        std::getenv("DRAG_SOURCE_ALL_ACTIONS")
            ? GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK | GDK_ACTION_ASK)
            : GDK_ACTION_COPY;
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, actions);
    // An icon of its own: the default one would load an icon theme first.
    GdkPixbuf *icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
    gdk_pixbuf_fill(icon, 0x3366ccff);
    gtk_drag_source_set_icon_pixbuf(box, icon);
    g_object_unref(icon);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect_after(box, "map-event", G_CALLBACK(on_mapped), nullptr);
    gtk_widget_add_events(box, GDK_STRUCTURE_MASK);
    gtk_widget_show_all(state.window);
    g_timeout_add_seconds(10, give_up, nullptr);
    gtk_main();
    return state.exit_status;
}
