// The tags unit: the icon of the tag entries of the sidebar.
#pragma once

namespace tags {

void init();
void terminate();

} // namespace tags
