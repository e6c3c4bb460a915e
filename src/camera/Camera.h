// The camera unit: the cameras branch of the sidebar. Until cameras are handled
// there is nothing to start: both operations do nothing and never fail.
#pragma once

namespace camera {

void init();
void terminate();

} // namespace camera
