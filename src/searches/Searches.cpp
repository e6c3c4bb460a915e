#include "searches/Searches.h"

namespace searches {

void init() {}
void terminate() {}

} // namespace searches
