// The program as a child process: started with the test's home and the tests'
// sanitizer settings, its log on the console, its windows found and answered
// through the X server.
#pragma once

#include "support/TestPaths.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace programtest {

inline std::string program_path() {
    return ORVANTELLO_BUILD_DIR "/orvantello";
}

// The shared suppressions, plus the font caches that the first text shown in a
// dialog or the start-up progress window fills (fontconfig patterns reached only
// through functions without symbols, below the calls named here).
// Written into the current test's temporary folder, which goes with the test.
inline std::string dialog_suppressions() {
    const std::string file = orvtest::make_temp_dir("lsan") + "/dialogs.supp";
    orvtest::write_file(file, orvtest::read_file(ORVANTELLO_TEST_SOURCE_DIR "/lsan.supp") +
                                  "leak:show_startup_message\nleak:AppWindow::error_message\n"
                                  "leak:ProgressDialog::monitor\nleak:ProgressDialog::set_percentage\n");
    return file;
}

// The program's data folder and catalogue under the test's home.
inline std::string data_dir() {
    return orvtest::TempHome::current()->path() + "/.orvantello";
}
inline std::string db_path() {
    return data_dir() + "/data/photo.db";
}

class Program {
public:
    // Starts the program with the arguments; extra_env entries "NAME=value" (a
    // value-less "NAME" removes the variable); `executable` is the built program unless
    // another copy of it (an installed one) is named.
    explicit Program(const std::vector<std::string> &args, const std::vector<std::string> &extra_env = {},
                     bool shows_dialogs = false, const std::string &executable = program_path()) {
        dir_ = orvtest::make_temp_dir("program");
        out_path_ = dir_ + "/stdout";
        err_path_ = dir_ + "/stderr";
        std::vector<std::string> env = {"ORVANTELLO_LOG_FILE=:console:", "ORVANTELLO_LOG=1",
                                        "GST_PLUGIN_SYSTEM_PATH_1_0=", "GST_PLUGIN_PATH_1_0="};
        if (shows_dialogs) {
            // Deep enough stacks to reach the dialog calls that the suppressions name.
            const char *asan = g_getenv("ASAN_OPTIONS");
            env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "exitcode=86") + ":malloc_context_size=120");
            env.push_back("LSAN_OPTIONS=exitcode=86:suppressions=" + dialog_suppressions() +
                          ":print_suppressions=0:fast_unwind_on_malloc=0");
        }
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string &entry : env) {
                const size_t eq = entry.find('=');
                if (eq == std::string::npos)
                    unsetenv(entry.c_str());
                else
                    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
            const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char *> argv;
            std::string program = executable;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (std::string &arg : copy)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // The exit status (128 + signal when killed); kills the program after the time-out
    // (generous: a sanitized run that loads thousands of rows on a busy machine is slow).
    int wait(std::chrono::seconds timeout = std::chrono::seconds(150)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (status_ < 0) {
            int raw = 0;
            const pid_t done = waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status_ = 999;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    bool running() {
        if (status_ >= 0)
            return false;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return false;
        }
        return true;
    }

    std::string out() const { return orvtest::read_file(out_path_); }
    std::string err() const { return orvtest::read_file(err_path_); }
    std::string all() const { return out() + err(); }

    // Waits until the output holds the text (or the program ended).
    bool wait_for_output(const std::string &text, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (all().find(text) != std::string::npos)
                return true;
            if (!running())
                return all().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::string dir_, out_path_, err_path_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Windows of other programs come and go while they are looked at: an X error about
// a window that just went must not end the test.
// One connection for the test process, kept open, to the display the programs
// it starts are given: a test that starts a private display moves DISPLAY there
// for the rest of the process, and the connection follows.
inline Display *open_display() {
    static std::string name;
    static Display *display = nullptr;
    const char *current = g_getenv("DISPLAY");
    const std::string wanted = current ? current : "";
    if (display == nullptr || wanted != name) {
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        if (display != nullptr)
            XCloseDisplay(display);
        display = XOpenDisplay(nullptr);
        name = wanted;
    }
    return display;
}

// The process that made a window (_NET_WM_PID), 0 when unknown.
inline pid_t window_pid(Display *display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// Adds the viewable windows below `parent` (down to `depth` levels: a window
// manager puts each top-level window into a frame of its own) of the process
// titled exactly `title`.
inline void find_windows_titled(Display *display, Window parent, const std::string &title, pid_t pid, int depth,
                                std::vector<Window> &found) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name && title == name && window_pid(display, children[i]) == pid)
            found.push_back(children[i]);
        else if (depth > 1)
            find_windows_titled(display, children[i], title, pid, depth - 1, found);
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
}

// The visible top-level windows of the process titled exactly `title` (tests run
// side by side on one display), framed by a window manager or not.
inline std::vector<Window> windows_titled(const std::string &title, pid_t pid) {
    std::vector<Window> found;
    Display *display = open_display();
    if (display)
        find_windows_titled(display, DefaultRootWindow(display), title, pid, 2, found);
    return found;
}

// Waits until `count` windows titled `title` are visible.
inline bool wait_for_windows(const std::string &title, size_t count, Program &program,
                             std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && program.running()) {
        if (windows_titled(title, program.pid()).size() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Asks the window to close, as a window manager's close button does.
inline void close_window(Window window) {
    Display *display = open_display();
    if (!display)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Return on each visible window titled "Orvantello", as a user answering a dialog.
inline void press_return(pid_t pid) {
    for (Window window : windows_titled("Orvantello", pid))
        orvtest::run_command("xdotool key --window " + std::to_string(window) + " Return");
}

// Answers the dialog with Return until done() holds (a key sent before the dialog
// took its focus is lost), at most for the time-out.
inline bool answer_dialog(Program &program, const std::function<bool()> &done,
                          std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        press_return(program.pid());
        for (int i = 0; i < 25; ++i) {
            if (done())
                return true;
            if (!program.running())
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return done();
}

// The title of the direct window for the image file: "name (folder) - Orvantello",
// the home folder written as "~".
inline std::string direct_title(const std::string &file) {
    const std::string name = file.substr(file.rfind('/') + 1);
    std::string folder = file.substr(0, file.rfind('/'));
    const std::string home = orvtest::TempHome::current()->path();
    if (folder.compare(0, home.size(), home) == 0 && (folder.size() == home.size() || folder[home.size()] == '/'))
        folder = "~" + folder.substr(home.size());
    return name + " (" + folder + ") - Orvantello";
}

// Ends a direct-mode run once its window is shown for the file: Escape on the
// window quits. The exit status, or -1 when the window never came.
inline int escape_direct_window(Program &program, const std::string &file) {
    if (!wait_for_windows(direct_title(file), 1, program))
        return -1;
    for (Window window : windows_titled(direct_title(file), program.pid()))
        orvtest::run_command("xdotool key --window " + std::to_string(window) + " Escape");
    return program.wait();
}

} // namespace programtest
