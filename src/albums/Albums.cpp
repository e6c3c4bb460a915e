#include "albums/Albums.h"

namespace albums {

void init() {}
void terminate() {}

} // namespace albums
