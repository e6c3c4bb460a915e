// The process-wide object that runs the GTK main loop, tells observers that the
// program is starting and exiting, and ends the process on a failure it cannot
// handle. Beside it: the locale and message-catalogue set-up and the two units of
// the start-up chain that have nothing to set up.
#pragma once

#include <sigc++/signal.h>

#include <string>
#include <vector>

class Application {
public:
    // The singleton, created on first call and never destroyed.
    static Application *get_instance();
    // Creates the singleton.
    static void init();
    // exit() on the singleton; the singleton itself stays.
    static void terminate();
    // Emits exiting(true) unless exiting was emitted before, then ends the process
    // with status 1 (exit handlers run). Creates no singleton when none exists yet.
    [[noreturn]] static void panic();

    // Emits starting and runs the main loop until it is quit; nothing when it runs
    // already.
    void start();
    // Emits exiting(false) and quits the main loop, once, and only while the loop
    // runs under start().
    void exit();

    bool is_running() const { return running_; }

    // Emitted just before the main loop runs.
    sigc::signal<void()> &signal_starting() { return starting_; }
    // Emitted once: panicked is true from panic(), false from exit().
    sigc::signal<void(bool)> &signal_exiting() { return exiting_; }

protected:
    Application();
    virtual ~Application();
    // Default handlers, run after the connected handlers.
    virtual void on_starting();
    virtual void on_exiting(bool panicked);

private:
    void emit_exiting(bool panicked);

    bool running_ = false;
    bool exiting_fired_ = false;
    sigc::signal<void()> starting_;
    sigc::signal<void(bool)> exiting_;
};

namespace InternationalSupport {
// Sets the process locale ("" means from the environment) and binds the text
// domain `package` to the message catalogues, in UTF-8, as the default domain.
void init(const char *package_name, const std::vector<std::string> &args, const char *locale);
// "locale-langpack" beside the program found for args[0] on the search path when
// that folder exists, else "/usr/share/locale".
std::string get_langpack_dir_path(const std::vector<std::string> &args);
} // namespace InternationalSupport

// The units of the start-up chain with nothing to set up; they never fail.
namespace Unit {
void init();
void terminate();
} // namespace Unit

namespace Threads {
void init();
void terminate();
} // namespace Threads
