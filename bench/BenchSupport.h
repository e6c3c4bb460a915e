// Pieces that several benchmark programs share. Each .cpp in bench/ is a program
// of its own, so everything here is inline.
#pragma once

#include <benchmark/benchmark.h>
#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <chrono>
#include <functional>
#include <string>

#include "db/DatabaseTable.h"

namespace benchsupport {

// Wall-clock seconds that fn takes.
inline double seconds_of(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder of the run's catalogue, "" until open_temporary_catalogue().
inline std::string catalogue_dir;

// Opens a new catalogue, photo.db in a fresh temporary folder.
inline void open_temporary_catalogue() {
    gchar *dir = g_dir_make_tmp("orv-bench-XXXXXX", nullptr);
    catalogue_dir = dir;
    g_free(dir);
    DatabaseTable::init((catalogue_dir + "/photo.db").c_str());
}

// The catalogue is large; it goes when the run ends.
inline void remove_catalogue() {
    if (catalogue_dir.empty())
        return;
    DatabaseTable::terminate();
    for (const char *suffix : {"", "-wal", "-shm"})
        g_remove((catalogue_dir + "/photo.db" + suffix).c_str());
    g_rmdir(catalogue_dir.c_str());
}

// The main() of a benchmark over a temporary catalogue. The catalogue's file
// checks go through giomm, which needs its set-up first.
inline int run_catalogue_benchmarks(int argc, char **argv) {
    Gio::init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_catalogue();
    return 0;
}

} // namespace benchsupport
