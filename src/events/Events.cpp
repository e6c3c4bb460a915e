#include "events/Events.h"

namespace events {

void init() {}
void terminate() {}

} // namespace events
