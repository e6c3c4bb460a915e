// The people unit: people icons and the grouping of faces. Until they are built
// there is nothing to start: both operations do nothing and never fail.
#pragma once

namespace people {

void init();
void terminate();

} // namespace people
