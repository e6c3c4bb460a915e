#include "people/People.h"

namespace people {

void init() {}
void terminate() {}

} // namespace people
