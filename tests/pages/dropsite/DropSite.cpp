// A drop site of its own process, for dragging media out of a page: a small
// window that takes any drag, prints the targets it is offered and, when one is
// "XdndDirectSave0", answers as a file manager would: it reads the file name the
// source proposes on its window, writes the URI of that name in FOLDER back
// there, asks for the "XdndDirectSave0" data and prints the answer.
//
//   pages-drop-site X Y FOLDER
//
// The window is placed at X,Y (no window manager is needed). Prints "ready" once
// shown, "offered T..." at the first position, then "proposed NAME" and
// "answer A" (or "refused" when the direct save is not offered); exit status 0
// after the drop, 2 on a wrong call and 3 when nothing happened in time.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct State {
    std::string folder;
    bool offered_printed = false;
    int exit_status = 3;
};

State state;

GdkAtom xds_atom() {
    return gdk_atom_intern_static_string("XdndDirectSave0");
}

void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool offers(GdkDragContext *context, GdkAtom target) {
    for (GList *item = gdk_drag_context_list_targets(context); item; item = item->next)
        if (GDK_POINTER_TO_ATOM(item->data) == target)
            return true;
    return false;
}

gboolean quit(gpointer) {
    gtk_main_quit();
    return FALSE;
}

gboolean on_drag_motion(GtkWidget *, GdkDragContext *context, gint, gint, guint time, gpointer) {
    if (!state.offered_printed) {
        state.offered_printed = true;
        std::string line = "offered";
        for (GList *item = gdk_drag_context_list_targets(context); item; item = item->next) {
            gchar *name = gdk_atom_name(GDK_POINTER_TO_ATOM(item->data));
            line += std::string(" ") + name;
            g_free(name);
        }
        say(line);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget *widget, GdkDragContext *context, gint, gint, guint time, gpointer) {
    if (!offers(context, xds_atom())) {
        say("refused");
        gtk_drag_finish(context, FALSE, FALSE, time);
        state.exit_status = 0;
        g_timeout_add(200, quit, nullptr);
        return TRUE;
    }
    GdkWindow *source = gdk_drag_context_get_source_window(context);
    guchar *data = nullptr;
    gint length = 0, format = 0;
    GdkAtom type = GDK_NONE;
    std::string name;
    if (gdk_property_get(source, xds_atom(), gdk_atom_intern_static_string("text/plain"), 0, 1024, FALSE, &type,
                         &format, &length, &data) &&
        data)
        name.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    g_free(data);
    say("proposed " + name);
    gchar *uri = g_filename_to_uri((state.folder + "/" + name).c_str(), nullptr, nullptr);
    gdk_property_change(source, xds_atom(), gdk_atom_intern_static_string("text/plain"), 8, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar *>(uri), static_cast<gint>(std::string(uri).size()));
    g_free(uri);
    gtk_drag_get_data(widget, context, xds_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *data, guint, guint time,
                           gpointer) {
    const gint length = gtk_selection_data_get_length(data);
    const guchar *bytes = gtk_selection_data_get_data(data);
    say("answer " + (bytes && length > 0 ? std::string(reinterpret_cast<const char *>(bytes), length) : ""));
    gtk_drag_finish(context, TRUE, FALSE, time);
    state.exit_status = 0;
    // The finish must reach the source before the window goes.
    g_timeout_add(200, quit, nullptr);
}

gboolean on_mapped(GtkWidget *, GdkEvent *, gpointer) {
    say("ready");
    return FALSE;
}

gboolean give_up(gpointer) {
    say("timeout");
    state.exit_status = 3;
    gtk_main_quit();
    return FALSE;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s X Y FOLDER\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    state.folder = argv[3];
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget *box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    // No default behaviour: the site answers every position and drop itself.
    gtk_drag_dest_set(box, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(box, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(box, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
    g_signal_connect_after(box, "map-event", G_CALLBACK(on_mapped), nullptr);
    gtk_widget_add_events(box, GDK_STRUCTURE_MASK);
    gtk_widget_show_all(window);
    g_timeout_add_seconds(20, give_up, nullptr);
    gtk_main();
    return state.exit_status;
}
