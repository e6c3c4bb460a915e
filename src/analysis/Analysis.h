// The analysis unit: the "analysis" extension point and its indexers. Until they
// are built there is nothing to start: both operations do nothing and never fail.
#pragma once

namespace analysis {

void init();
void terminate();

} // namespace analysis
