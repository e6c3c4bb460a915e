// The atom names that the drag-and-drop target interns before anything else, so
// that the handles in its seeds name the same atoms in every run: the two media
// of its registry, one gone, and names that only look like source ids.
#pragma once

#include <gdk/gdk.h>

namespace orvfuzz {

inline constexpr const char *DROP_NAMES[] = {
    "thumb0000000000000001",   "video-0000000000000002", "thumb0000000000000003",
    "video-000000000000000G",  "THUMB0000000000000001",  "thumb",
    "video-00000000000000020",
};

// Interns every drop name, in order.
inline void intern_drop_names() {
    for (const char *name : DROP_NAMES)
        gdk_atom_intern(name, FALSE);
}

} // namespace orvfuzz
