// The part of every benchmark program's main() between its set-up and its
// clean-up: the library reads its options, refuses one it does not know (a
// mistyped filter would otherwise run every benchmark), and runs those asked for.
#pragma once

#include <benchmark/benchmark.h>

namespace benchsupport {

// False, with nothing run, when an option is not the library's.
inline bool run_specified_benchmarks(int &argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

} // namespace benchsupport
