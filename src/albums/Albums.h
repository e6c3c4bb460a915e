// The albums unit: the icons of the albums branch of the sidebar.
#pragma once

namespace albums {

void init();
void terminate();

} // namespace albums
