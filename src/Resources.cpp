#include "Resources.h"

namespace Resources {

void init() {}

void terminate() {}

} // namespace Resources
