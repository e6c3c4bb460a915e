// The library monitor's blacklist releases a file 5000 ms after its release
// reached the main loop. Tests that only need the releases done move the queues'
// clock past the hold and pump the main loop until the file is free.
#pragma once

#include <giomm/file.h>

namespace orvtest {

// True when the file is free afterwards (within a few real seconds).
bool finish_blacklist_releases(const Glib::RefPtr<Gio::File> &file);

} // namespace orvtest
