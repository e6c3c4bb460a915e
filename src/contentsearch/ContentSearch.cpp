#include "contentsearch/ContentSearch.h"

namespace content_search {

void init() {}
void terminate() {}

} // namespace content_search
