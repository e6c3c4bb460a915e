// The slideshow unit: registers the "transitions" extension point and keeps the
// transition effects manager for as long as the unit runs. Starts after the
// plug-in unit, in both run modes.
#pragma once

namespace slideshow {

// Never fails.
void init();
void terminate();

} // namespace slideshow
