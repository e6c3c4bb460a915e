/*
 * Carries the inhibit request over D-Bus in both directions and keeps one cookie per Screensaver.
 * On the calling side, inhibit goes through the control to call(), which sends the message, waits
 * for the reply and turns an error reply into a thrown Glib::Error; Screensaver catches and logs
 * those. On the serving side, a registration holds the object and a connection reference, and
 * on_method_call unpacks the arguments, runs the object and answers. Both sides rely on the same
 * signatures, so a change to the interface description has to be matched in the format strings of
 * each.
 */
#include "Screensaver.h"

#include <glibmm/error.h>

#include "Debug.h"
#include "util/Shared.h"

static constexpr const char LOG_PREFIX[] = "Screensaver";

namespace {

constexpr const char SERVICE_NAME[] = "org.gnome.ScreenSaver";
constexpr const char OBJECT_PATH[] = "/org/gnome/ScreenSaver";
constexpr const char INTERFACE_NAME[] = "org.gnome.ScreenSaver";
constexpr const char APPLICATION_NAME[] = "Orvantello";

// The interface as the service serves it: two methods, no signals, no properties.
constexpr const char INTERFACE_XML[] = "<node>"
                                       "  <interface name='org.gnome.ScreenSaver'>"
                                       "    <method name='Inhibit'>"
                                       "      <arg type='s' name='app' direction='in'/>"
                                       "      <arg type='s' name='reason' direction='in'/>"
                                       "      <arg type='u' name='cookie' direction='out'/>"
                                       "    </method>"
                                       "    <method name='UnInhibit'>"
                                       "      <arg type='u' name='cookie' direction='in'/>"
                                       "    </method>"
                                       "  </interface>"
                                       "</node>";

// Parsed once and never freed: every registration shares it.
GDBusInterfaceInfo *interface_info() {
    // The initialiser runs once, at the first registration. The node owns its interfaces, so the
    // reference on the first one is taken before the node is released; the other way round would
    // leave a freed pointer.
    static GDBusInterfaceInfo *info = [] {
        GError *error = nullptr;
        GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(INTERFACE_XML, &error);
        ORV_ASSERT_TEXT(node != nullptr, error != nullptr ? error->message : "interface description");
        GDBusInterfaceInfo *found = g_dbus_interface_info_ref(node->interfaces[0]);
        g_dbus_node_info_unref(node);
        return found;
    }();
    return info;
}

// Failures that a missing or unreachable service gives: GIO's input/output
// domain carries the replies without a domain of their own, and a call to a
// name that nobody owns fails in the D-Bus domain.
bool is_service_error(const Glib::Error &err) {
    // True leads to a warning in the callers below, false to LOG_UNEXPECTED. In uninhibit it also
    // decides whether the cookie is given up.
    return err.domain() == G_IO_ERROR || err.domain() == G_DBUS_ERROR;
}

// What a registration keeps alive until it ends.
struct Registration {
    std::shared_ptr<ScreensaverControl> object;
    GDBusConnection *connection;
    // Set while register_object waits for the answer: GLib versions differ in
    // whether a failed registration frees its user data.
    bool *freed = nullptr;
};

// Runs as GLib's destroy notification when the registration ends, or straight from register_object
// after a failure. The struct is deleted last, since the flag and the connection are both reached
// through it.
void free_registration(gpointer data) noexcept {
    auto *registration = static_cast<Registration *>(data);
    if (registration->freed != nullptr)
        *registration->freed = true;
    g_object_unref(registration->connection);
    delete registration;
}

void answer_error(GDBusMethodInvocation *invocation, const Glib::Error &err) {
    g_dbus_method_invocation_return_gerror(invocation, err.gobj());
}

void on_method_call(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method_name,
                    GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) noexcept {
    // GDBus has checked the arguments against the interface description, so the
    // signatures below are those of the table.
    auto *registration = static_cast<Registration *>(data);
    // The caller is C code and the function is noexcept, so an exception that got past this guard
    // would end the process.
    ORV_GUARDED_VOID({
        try {
            if (g_strcmp0(method_name, "Inhibit") == 0) {
                const gchar *app = nullptr;
                const gchar *reason = nullptr;
                // The & in the format borrows the strings from parameters instead of copying them:
                // they are not freed here and last only as long as parameters does.
                g_variant_get(parameters, "(&s&s)", &app, &reason);
                const guint32 cookie = registration->object->Inhibit(app, reason);
                // Answering gives up the invocation, so it must not be touched afterwards. The
                // object runs first: if it throws, no answer has gone out yet and the handlers
                // below can still send the error.
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
            } else if (g_strcmp0(method_name, "UnInhibit") == 0) {
                guint32 cookie = 0;
                g_variant_get(parameters, "(u)", &cookie);
                registration->object->UnInhibit(cookie);
                // A null value stands for the empty tuple, which fits a method without out
                // arguments.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            } else {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                      "No such method \"%s\"", method_name);
            }
        } catch (const Glib::Error &err) {
            answer_error(invocation, err);
        } catch (...) {
            // Every call gets an answer; the cause is logged as any uncaught error.
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  "The screensaver control failed");
            throw;
        }
    });
}

// The two null entries after the method handler are the property getter and setter.
const GDBusInterfaceVTable INTERFACE_VTABLE = {on_method_call, nullptr, nullptr, {nullptr}};

} // namespace

// ---- ScreensaverControl

ScreensaverControl::~ScreensaverControl() = default;

// Returns 0 for a null object or an invalid connection, and throws when GLib refuses the
// registration, for example because the path already serves this interface.
guint ScreensaverControl::register_object(const std::shared_ptr<ScreensaverControl> &object,
                                          GDBusConnection *connection, const std::string &path) {
    CHECK_OR_RETURN_VAL(object != nullptr, 0u);
    CHECK_OR_RETURN_VAL(G_IS_DBUS_CONNECTION(connection), 0u);
    bool freed = false;
    // The struct carries the address of the local flag, through which a release during the next
    // call becomes visible here.
    auto *registration = new Registration{object, G_DBUS_CONNECTION(g_object_ref(connection)), &freed};
    GError *error = nullptr;
    const guint id = g_dbus_connection_register_object(connection, path.c_str(), interface_info(), &INTERFACE_VTABLE,
                                                       registration, free_registration, &error);
    // If GLib has already run free_registration, the pointer is dangling and a second release
    // would free it twice; if it has not, the struct and its two references would leak.
    if (id == 0) {
        if (!freed)
            free_registration(registration);
        // Glib::Error takes over the GError, so it is not freed here.
        throw Glib::Error(error);
    }
    // The flag is a local variable: without this reset, the release at the end of the registration
    // would write to a stack slot that no longer exists.
    registration->freed = nullptr;
    return id;
}

// ---- ScreensaverControlProxy

std::shared_ptr<ScreensaverControlProxy> ScreensaverControlProxy::create_for_session_bus() {
    GError *error = nullptr;
    GDBusProxy *proxy = g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_NONE, nullptr,
                                                      SERVICE_NAME, OBJECT_PATH, INTERFACE_NAME, nullptr, &error);
    if (proxy == nullptr)
        throw Glib::Error(error);
    // The reference GLib returned passes to the new object, whose constructor adds none and whose
    // destructor drops it.
    return make_shared_protected<ScreensaverControlProxy>(proxy);
}

ScreensaverControlProxy::ScreensaverControlProxy(GDBusProxy *proxy) : proxy_(proxy) {}

ScreensaverControlProxy::~ScreensaverControlProxy() {
    g_object_unref(proxy_);
}

// Takes over a floating variant, as g_variant_new returns it: setting the body sinks it, and it
// goes with the message. The caller owns the returned body and must unref it.
GVariant *ScreensaverControlProxy::call(const char *member, GVariant *parameters) {
    GDBusMessage *message = g_dbus_message_new_method_call(
        g_dbus_proxy_get_name(proxy_), g_dbus_proxy_get_object_path(proxy_), INTERFACE_NAME, member);
    g_dbus_message_set_body(message, parameters);
    GError *error = nullptr;
    GDBusMessage *reply = g_dbus_connection_send_message_with_reply_sync(
        g_dbus_proxy_get_connection(proxy_), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
        g_dbus_proxy_get_default_timeout(proxy_), nullptr, nullptr, &error);
    g_object_unref(message);
    if (reply == nullptr)
        throw Glib::Error(error);
    // A reply that arrived can still be an error message: this turns such a one into a GError and
    // returns false for a normal reply.
    if (g_dbus_message_to_gerror(reply, &error)) {
        g_object_unref(reply);
        throw Glib::Error(error);
    }
    // The body belongs to the reply, so it gets its own reference before the reply goes. A missing
    // body becomes an empty tuple: UnInhibit can then unref the result directly, and Inhibit finds
    // no children in it and reports the type ().
    GVariant *body = g_dbus_message_get_body(reply);
    body = body != nullptr ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new_tuple(nullptr, 0));
    g_object_unref(reply);
    return body;
}

guint32 ScreensaverControlProxy::Inhibit(const std::string &app, const std::string &reason) {
    GVariant *body = call("Inhibit", g_variant_new("(ss)", app.c_str(), reason.c_str()));
    // The reply comes from another program: a body of another shape is an error,
    // not a cookie.
    const bool fits = g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(body) > 0;
    GVariant *first = fits ? g_variant_get_child_value(body, 0) : nullptr;
    const bool is_cookie = first != nullptr && g_variant_is_of_type(first, G_VARIANT_TYPE_UINT32);
    const guint32 cookie = is_cookie ? g_variant_get_uint32(first) : 0;
    // Copied now, because the text is needed for the error message after the body has been
    // released.
    const std::string type = g_variant_get_type_string(body);
    if (first != nullptr)
        g_variant_unref(first);
    g_variant_unref(body);
    if (!is_cookie)
        throw Glib::Error(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE,
                          "Inhibit answered " + type + " instead of a cookie");
    return cookie;
}

void ScreensaverControlProxy::UnInhibit(guint32 cookie) {
    g_variant_unref(call("UnInhibit", g_variant_new("(u)", cookie)));
}

// ---- Screensaver

std::shared_ptr<Screensaver> Screensaver::create() {
    std::shared_ptr<ScreensaverControl> control;
    try {
        control = ScreensaverControlProxy::create_for_session_bus();
    } catch (const Glib::Error &err) {
        // A service error falls through with control still null; inhibit and uninhibit then return
        // at their first test.
        if (!is_service_error(err)) {
            LOG_UNEXPECTED(err);
            return nullptr;
        }
        LOG_WARNING("Unable to obtain connection to screensaver control: %s", err.what().c_str());
    }
    return make_shared_protected<Screensaver>(std::move(control));
}

Screensaver::Screensaver(std::shared_ptr<ScreensaverControl> control) : control_(std::move(control)) {}

Screensaver::~Screensaver() = default;

// Inhibitions do not nest. If the service answers 7, cookie_ becomes 7 and further calls return at
// once, even with another reason; a single uninhibit then sends 7 back and resets it to 0.
void Screensaver::inhibit(const std::string &reason) {
    if (!control_ || cookie_ != 0)
        return;
    try {
        cookie_ = control_->Inhibit(APPLICATION_NAME, reason);
    } catch (const Glib::Error &err) {
        cookie_ = 0;
        if (is_service_error(err))
            LOG_WARNING("Unable to inhibit screensaver: %s", err.what().c_str());
        else
            LOG_UNEXPECTED(err);
    }
}

void Screensaver::uninhibit() {
    if (!control_ || cookie_ == 0)
        return;
    try {
        control_->UnInhibit(cookie_);
    } catch (const Glib::Error &err) {
        if (!is_service_error(err)) {
            // The inhibition may still be held: a later uninhibit tries again.
            LOG_UNEXPECTED(err);
            return;
        }
        LOG_WARNING("Unable to uninhibit screensaver: %s", err.what().c_str());
    }
    // Reached after success and after a service error alike. In the second case the cookie is
    // given up, so that the next inhibit asks for a new one instead of returning early.
    cookie_ = 0;
}
