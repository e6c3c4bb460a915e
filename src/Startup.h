// The program's entry and its two run modes: library mode (the catalogue, the
// single-instance lock, the units, the library window and the main loop) and direct
// mode (one file named on the command line, without a library). src/main.cpp only
// calls startup::main(). Main thread only.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace startup {

// The product name and version that the program prints and logs.
inline constexpr const char PRODUCT_NAME[] = "Orvantello";
inline constexpr const char PRODUCT_VERSION[] = ORVANTELLO_VERSION;

// True when library mode found another process holding the lock.
extern bool was_already_running;
// Set from the welcome dialog's answer.
extern bool do_system_pictures_import;
// Started just before the mode begins.
extern GTimer *startup_timer;

// The whole program; 0, or 1 when the import option names what cannot be
// reached (the panic path ends the process with 1 itself).
int main(int argc, char **argv);

// Library mode with the camera mount arguments; returns when the main loop ended
// or start-up was refused.
void library_exec(const std::vector<std::string> &mounts);
// Direct mode for one file name from the command line.
void editing_exec(const std::string &filename);

// Why the import option's folder cannot be imported (it cannot be reached), or
// none.
std::optional<std::string> commandline_import_problem(const std::string &path);
// Queues the import option's folder (in place) on the window's import queue and
// shows the queue; the main loop ends when the import completes.
void run_commandline_import(const std::string &path);
// Queues the import of the library folder (in place) when the welcome dialog
// asked for it; its report is shown when it completes.
void run_system_pictures_import();

// The weighted row count of the catalogue for the start-up progress meter: photos
// twice, events, tags, albums and videos once.
uint64_t count_startup_rows();
// A meter is only made above this weighted count.
inline constexpr uint64_t STARTUP_PROGRESS_THRESHOLD = 5000;

} // namespace startup
