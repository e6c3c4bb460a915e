// The albums unit: the album icons and branch of the sidebar. Until the branch is
// built there is nothing to start: both operations do nothing and never fail.
#pragma once

namespace albums {

void init();
void terminate();

} // namespace albums
