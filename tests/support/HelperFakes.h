// The stand-ins of the label and face helpers (tests/modules/fakes/): where they
// are built, the log they append their starts and requests to, and waiting for
// one of their processes to be gone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace orvtest {

std::string fake_labeld_path();
std::string fake_faced_path();

// A log file for the fakes, named to them through FAKE_HELPER_LOG while it lives.
class FakeHelperLog {
public:
    FakeHelperLog();
    std::vector<std::string> lines() const;
    // The request lines the label fake received, in order.
    std::vector<std::string> requests() const;
    // The process ids of the fakes started, in order.
    std::vector<int> pids() const;
    // The arguments of each start after the process id, joined by blanks.
    std::vector<std::string> starts() const;
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    ScopedEnv env_;
};

// True once the process has ended (a zombie not reaped yet counts as ended),
// polled until the bound: the end of a killed child is seen asynchronously.
bool wait_process_gone(int pid, std::chrono::milliseconds bound = std::chrono::seconds(10));
bool process_running(int pid);

} // namespace orvtest
