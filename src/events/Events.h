// The events unit: the events branch of the sidebar. Until the branch is built there
// is nothing to start: both operations do nothing and never fail.
#pragma once

namespace events {

void init();
void terminate();

} // namespace events
