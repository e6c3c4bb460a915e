// The searches unit: the saved-search branch of the sidebar. Until the branch is
// built there is nothing to start: both operations do nothing and never fail.
#pragma once

namespace searches {

void init();
void terminate();

} // namespace searches
