#include "library/Library.h"

namespace library {

void init() {}
void terminate() {}

} // namespace library
