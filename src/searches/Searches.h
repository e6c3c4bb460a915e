// The searches unit: the icon that every saved-search entry of the sidebar shows.
#pragma once

namespace searches {

// Makes the shared icon (replacing an earlier one).
void init();
// Releases it.
void terminate();

} // namespace searches
