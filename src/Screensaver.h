// Keeps the desktop's screensaver from starting while the slideshow plays.
//
// The session's screensaver service speaks the D-Bus interface
// "org.gnome.ScreenSaver" at "/org/gnome/ScreenSaver": Inhibit (app, reason)
// answers a cookie that UnInhibit (cookie) gives back. ScreensaverControl is that
// interface; ScreensaverControlProxy calls it on the session bus, and
// ScreensaverControl::register_object serves an object that implements it.
// Everything here runs on the main thread, and the calls block until the service
// answers or the proxy's default time-out passes.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <memory>
#include <string>

class ScreensaverControl {
public:
    virtual ~ScreensaverControl();

    // Both throw a Glib::Error when the call fails.
    virtual guint32 Inhibit(const std::string &app, const std::string &reason) = 0;
    virtual void UnInhibit(guint32 cookie) = 0;

    // Serves `object` on `connection` at `path` under the interface's name and
    // returns the registration id; throws the Glib::Error when it cannot be made.
    // The object and the connection stay referenced until the registration ends
    // (g_dbus_connection_unregister_object or the connection's end).
    static guint register_object(const std::shared_ptr<ScreensaverControl> &object, GDBusConnection *connection,
                                 const std::string &path);

protected:
    ScreensaverControl() = default;
};

// The client side over a D-Bus proxy of the session bus.
class ScreensaverControlProxy : public ScreensaverControl {
public:
    // Makes the proxy synchronously; throws the Glib::Error of a failed connection.
    static std::shared_ptr<ScreensaverControlProxy> create_for_session_bus();
    ~ScreensaverControlProxy() override;

    guint32 Inhibit(const std::string &app, const std::string &reason) override;
    void UnInhibit(guint32 cookie) override;

protected:
    explicit ScreensaverControlProxy(GDBusProxy *proxy);

private:
    // Sends one method call and returns the reply's body (never null); throws the
    // error of an error reply or of a failed send.
    GVariant *call(const char *member, GVariant *parameters);

    GDBusProxy *proxy_;
};

class Screensaver {
public:
    // The client of the session's service. Without a connection to it the object
    // is still made and does nothing; null only after an error of an unexpected
    // kind, which is logged as a critical.
    static std::shared_ptr<Screensaver> create();
    virtual ~Screensaver();

    // Asks the service to stay inactive, unless an inhibition is held already.
    virtual void inhibit(const std::string &reason);
    // Releases the inhibition held, if any.
    virtual void uninhibit();

protected:
    Screensaver() = default;
    explicit Screensaver(std::shared_ptr<ScreensaverControl> control);

private:
    std::shared_ptr<ScreensaverControl> control_; // null without a connection
    guint32 cookie_ = 0;                          // 0 while no inhibition is held
};
