#include "searches/Searches.h"

#include <giomm/themedicon.h>

#include "searches/SearchesBranch.h"

namespace searches {

void init() {
    SearchesSidebarEntry::set_shared_icon(Gio::ThemedIcon::create("gtk-find"));
}

void terminate() {
    SearchesSidebarEntry::set_shared_icon({});
}

} // namespace searches
