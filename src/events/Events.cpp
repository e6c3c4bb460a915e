/*
 * Forwards the unit's start and end to the events branch.
 */
#include "events/Events.h"

#include "events/EventsBranch.h"

namespace events {

void init() {
    EventsBranch::init();
}

void terminate() {
    EventsBranch::terminate();
}

} // namespace events
