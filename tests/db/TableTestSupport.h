// Helpers of the catalogue table tests: raw SQL beside the tables, and step
// failures made on purpose.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tabletest {

// Runs SQL on the shared connection; fails the test when it does not succeed.
void exec(const std::string &sql);
// The first column of the first row, or nothing when there is no row (or NULL).
std::optional<int64_t> query_int(const std::string &sql);
std::optional<std::string> query_text(const std::string &sql);

// How many progress callbacks (one per virtual-machine instruction) a run of
// `sql` takes on the shared connection.
int count_vm_steps(const std::string &sql);

// While it lives, interrupts the statement that is running once `budget`
// virtual-machine instructions have passed (SQLITE_INTERRUPT from the step).
class StepInterrupter {
public:
    explicit StepInterrupter(int budget);
    ~StepInterrupter();
    StepInterrupter(const StepInterrupter &) = delete;
    StepInterrupter &operator=(const StepInterrupter &) = delete;

private:
    static int on_progress(void *self) noexcept;
    int remaining_;
};

} // namespace tabletest
