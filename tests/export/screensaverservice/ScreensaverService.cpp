// A screensaver service for the tests: it serves the screensaver control at
// "/org/gnome/ScreenSaver" on the session bus through the program's own server
// side, owns "org.gnome.ScreenSaver" and appends each call to LOG as one line,
// before it answers:
//
//   export-screensaver-service LOG [--fail-inhibit | --answer-text]
//
//   Inhibit APP|REASON     answered with the cookie 7, or with an error
//                          (org.freedesktop.DBus.Error.Failed) under --fail-inhibit
//   UnInhibit COOKIE       answered with an empty reply
//
// Under --answer-text a service of its own answers Inhibit with a string instead
// of a cookie (a service that speaks another version of the interface).
//
// Prints "ready" once the name is owned; ends on SIGTERM (status 0) after it has
// given up the name and ended the registration, and with status 2 on a wrong
// call or 3 when the name cannot be owned.
#include <gio/gio.h>
#include <glib-unix.h>
#include <glibmm/error.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Screensaver.h"

namespace {

constexpr guint32 COOKIE = 7;

class RecordingControl : public ScreensaverControl {
public:
    RecordingControl(std::string log, bool fail_inhibit) : log_(std::move(log)), fail_inhibit_(fail_inhibit) {}

    guint32 Inhibit(const std::string &app, const std::string &reason) override {
        record("Inhibit " + app + "|" + reason);
        if (fail_inhibit_)
            throw Glib::Error(G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "inhibition refused");
        return COOKIE;
    }
    void UnInhibit(guint32 cookie) override { record("UnInhibit " + std::to_string(cookie)); }

    void record(const std::string &line) const {
        FILE *out = std::fopen(log_.c_str(), "a");
        if (out == nullptr)
            return;
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }

private:
    std::string log_;
    bool fail_inhibit_;
};

// The service that answers Inhibit with a text: a plain registration, since the
// program's server side only ever answers cookies.
constexpr const char TEXT_ANSWERING_XML[] = "<node><interface name='org.gnome.ScreenSaver'>"
                                            "<method name='Inhibit'><arg type='s' direction='in'/>"
                                            "<arg type='s' direction='in'/><arg type='s' direction='out'/></method>"
                                            "</interface></node>";

void answer_text(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
                 GDBusMethodInvocation *invocation, gpointer data) {
    const gchar *app = nullptr;
    const gchar *reason = nullptr;
    g_variant_get(parameters, "(&s&s)", &app, &reason);
    static_cast<RecordingControl *>(data)->record(std::string("Inhibit ") + app + "|" + reason);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "no cookie"));
}

guint register_text_answering(GDBusConnection *connection, RecordingControl *control) {
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(TEXT_ANSWERING_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {answer_text, nullptr, nullptr, {nullptr}};
    const guint id = g_dbus_connection_register_object(connection, "/org/gnome/ScreenSaver", node->interfaces[0],
                                                       &vtable, control, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    return id;
}

struct Service {
    GMainLoop *loop = nullptr;
    int status = 0;
};

void on_name_acquired(GDBusConnection *, const gchar *, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection *, const gchar *, gpointer data) {
    auto *service = static_cast<Service *>(data);
    service->status = 3;
    g_main_loop_quit(service->loop);
}

gboolean on_terminate(gpointer data) {
    g_main_loop_quit(static_cast<Service *>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && mode != "--fail-inhibit" && mode != "--answer-text"))
        return 2;
    GError *error = nullptr;
    GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        g_error_free(error);
        return 3;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    guint registration = 0;
    auto control = std::make_shared<RecordingControl>(argv[1], mode == "--fail-inhibit");
    try {
        registration = mode == "--answer-text"
                           ? register_text_answering(connection, control.get())
                           : ScreensaverControl::register_object(control, connection, "/org/gnome/ScreenSaver");
    } catch (const Glib::Error &err) {
        std::fprintf(stderr, "cannot register: %s\n", err.what().c_str());
        g_object_unref(connection);
        return 3;
    }
    Service service;
    service.loop = g_main_loop_new(nullptr, FALSE);
    const guint owner = g_bus_own_name_on_connection(connection, "org.gnome.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     on_name_acquired, on_name_lost, &service, nullptr);
    g_unix_signal_add(SIGTERM, on_terminate, &service);
    g_main_loop_run(service.loop);
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(connection, registration);
    // The registration lets go of the control and the connection from an idle.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(service.loop);
    return service.status;
}
