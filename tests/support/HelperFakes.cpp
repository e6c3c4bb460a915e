/*
 * Reads back the log of the fake helpers and checks on their processes. requests(), pids() and
 * starts() pick their entries out of lines(), which loads the file anew on each call, so a later
 * call sees what was appended since. wait_process_gone() polls process_running(), which combines a
 * signal test with the state in /proc.
 */
#include "support/HelperFakes.h"
#include "support/TestPaths.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "support/FileLines.h"

namespace orvtest {

std::string fake_labeld_path() {
    return std::string(ORVANTELLO_BUILD_DIR) + "/tests/helper-fakes/fake-labeld";
}

std::string fake_faced_path() {
    return std::string(ORVANTELLO_BUILD_DIR) + "/tests/helper-fakes/fake-faced";
}

// env_ is built from dir_, so dir_ has to stay declared before it in the class.
FakeHelperLog::FakeHelperLog()
    : dir_(make_temp_dir("helper-log")), env_("FAKE_HELPER_LOG", (dir_ + "/helper.log").c_str()) {}

std::vector<std::string> FakeHelperLog::lines() const {
    return read_lines(dir_ + "/helper.log");
}

std::vector<std::string> FakeHelperLog::requests() const {
    std::vector<std::string> found;
    for (const std::string &line : lines())
        if (line.rfind("request ", 0) == 0)
            found.push_back(line.substr(8));
    return found;
}

std::vector<int> FakeHelperLog::pids() const {
    std::vector<int> found;
    for (const std::string &line : lines())
        if (line.rfind("start ", 0) == 0)
            found.push_back(std::atoi(line.c_str() + 6));
    return found;
}

std::vector<std::string> FakeHelperLog::starts() const {
    std::vector<std::string> found;
    for (const std::string &line : lines()) {
        if (line.rfind("start ", 0) != 0)
            continue;
        // The search begins behind "start ", so "start 42 -m x" yields "-m x". A start without
        // arguments still adds an empty entry, which keeps the indexes in step with pids().
        const size_t blank = line.find(' ', 6);
        found.push_back(blank == std::string::npos ? std::string() : line.substr(blank + 1));
    }
    return found;
}

bool process_running(int pid) {
    // Signal 0 only tests for existence, and a failure other than ESRCH, such as EPERM, still
    // means that the process exists. Zero and negative ids would address process groups.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name may itself contain parentheses, so the last one is searched for: "42 (a) b)
    // S 1" gives the state S.
    const size_t paren = text.rfind(')');
    // State after the command name: Z (zombie) or X (dead) is no longer running.
    if (paren != std::string::npos && paren + 2 < text.size())
        return text[paren + 2] != 'Z' && text[paren + 2] != 'X';
    return !text.empty();
}

bool wait_process_gone(int pid, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (process_running(pid)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace orvtest
