// The library unit: the "views" extension point and the trash icons. Until they
// are built there is nothing to start: both operations do nothing and never fail.
#pragma once

namespace library {

void init();
void terminate();

} // namespace library
