#include "tags/Tags.h"

namespace tags {

void init() {}
void terminate() {}

} // namespace tags
