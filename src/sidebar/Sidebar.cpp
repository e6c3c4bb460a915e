#include "sidebar/Sidebar.h"

namespace sidebar {

void init() {}
void terminate() {}

} // namespace sidebar
