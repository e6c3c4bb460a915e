// The sidebar unit of the start-up chain: nothing to set up.
#pragma once

namespace sidebar {
void init();
void terminate();
} // namespace sidebar
