// Preloaded into the program (LD_PRELOAD) by the launch benchmark. Where
// ORV_LAUNCH_PROBE_RESULT names a file, it writes into it, at the Library grid's
// first paint with every shown tile's thumbnail, the monotonic clock in
// nanoseconds, the peak resident memory so far (VmHWM, in KiB) and the number of
// shown tiles, and ends the process. Programs the program starts do not load it.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../GridPaint.h"

namespace {

char result_path[4096];

long peak_resident_kib() {
    long peak = -1;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
                break;
        std::fclose(status);
    }
    return peak;
}

void report(int shown_tiles) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (FILE *result = std::fopen(result_path, "w")) {
        std::fprintf(result, "%lld %ld %d\n", nanoseconds, peak_resident_kib(), shown_tiles);
        std::fclose(result);
    }
    _exit(0);
}

__attribute__((constructor)) void install() {
    const char *path = std::getenv("ORV_LAUNCH_PROBE_RESULT");
    if (path == nullptr || std::strlen(path) >= sizeof result_path)
        return;
    std::strcpy(result_path, path);
    unsetenv("ORV_LAUNCH_PROBE_RESULT");
    unsetenv("LD_PRELOAD");
    gridpaint::watch(report);
}

} // namespace
