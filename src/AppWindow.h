// The application's one main window (the library window or the single-file viewer).
#pragma once

class AppWindow {
public:
    virtual ~AppWindow();
    // The main window, or none before it exists.
    static AppWindow *get_instance();

protected:
    AppWindow() = default;
    static void set_instance(AppWindow *window);
};
