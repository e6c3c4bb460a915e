// The collections a library monitor benchmark runs over: the photos of the open
// catalogue, videos, tombstones and the registry, with the library folder at
// root. The registry's own monitor is not started; the benchmark starts its own.
#pragma once

#include <benchmark/benchmark.h>
#include <giomm/init.h>
#include <glib.h>

#include <string>

#include "AppDirs.h"
#include "LibraryMonitor.h"
#include "MediaMonitor.h"
#include "Photo.h"
#include "RunBenchmarks.h"
#include "Tombstone.h"
#include "VideoSupport.h"

namespace monitorbench {

inline void start_collections(const std::string &root) {
    AppDirs::set_import_dir(root);
    Tombstone::init();
    LibraryPhoto::init();
    video_global = VideoSourceCollection::create();
    MediaCollectionRegistry::init();
    LibraryMonitorPool::terminate();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
}

inline void stop_collections() {
    MediaCollectionRegistry::terminate();
    video_global.reset();
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    tombstone_global.reset();
}

// The main() of a monitor benchmark: settings and data in a temporary folder of
// their own, giomm set up, then the benchmarks.
inline int run_benchmarks(int argc, char **argv) {
    gchar *config = g_dir_make_tmp("orv-bench-config-XXXXXX", nullptr);
    g_setenv("XDG_CONFIG_HOME", config, TRUE);
    AppDirs::set_data_dir(std::string(config) + "/data");
    g_free(config);
    Gio::init();
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    return ran ? 0 : 1;
}

} // namespace monitorbench
