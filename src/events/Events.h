// The events unit: the icons and the sort direction of the events branch.
#pragma once

namespace events {

void init();
void terminate();

} // namespace events
