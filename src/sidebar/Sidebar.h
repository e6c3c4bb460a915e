// The sidebar unit; it holds no state: both operations do nothing.
#pragma once

namespace sidebar {

void init();
void terminate();

} // namespace sidebar
