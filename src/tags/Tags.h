// The tags unit: the tags branch of the sidebar. Until the branch is built there is
// nothing to start: both operations do nothing and never fail.
#pragma once

namespace tags {

void init();
void terminate();

} // namespace tags
