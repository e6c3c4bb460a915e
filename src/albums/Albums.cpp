/*
 * Passes the unit's start and end to AlbumsBranch, which creates and releases the shared icons.
 */
#include "albums/Albums.h"

#include "albums/AlbumsBranch.h"

namespace albums {

void init() {
    AlbumsBranch::init();
}

void terminate() {
    AlbumsBranch::terminate();
}

} // namespace albums
