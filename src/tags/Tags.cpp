/*
 * Forwards the unit's start and stop to the tag entries.
 */
#include "tags/Tags.h"

#include "tags/TagsBranch.h"

namespace tags {

void init() {
    TagsSidebarEntry::init();
}

void terminate() {
    TagsSidebarEntry::terminate();
}

} // namespace tags
