// The collections a library monitor benchmark runs over: the photos of the open
// catalogue, videos, tombstones and the registry, with the library folder at
// root. The registry's own monitor is not started; the benchmark starts its own.
#pragma once

#include <string>

#include "AppDirs.h"
#include "LibraryMonitor.h"
#include "MediaMonitor.h"
#include "Photo.h"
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

} // namespace monitorbench
