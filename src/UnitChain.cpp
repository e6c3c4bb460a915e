/*
 * Starts and stops the program's units in dependency order by counting references. A fixed table
 * gives each unit its dependencies and its real start and stop functions, while a parallel array
 * holds the counts and any replacement functions. The two application modes each start one top
 * unit, and recursion through init_entry() brings up the rest. Each start of a top unit needs one
 * matching stop, since a unit is stopped only when its count returns to zero.
 */
#include "UnitChain.h"

#include <array>
#include <vector>

#include "Application.h"
#include "albums/Albums.h"
#include "analysis/Analysis.h"
#include "camera/Camera.h"
#include "contentsearch/ContentSearch.h"
#include "core/Util.h"
#include "db/Db.h"
#include "direct/Direct.h"
#include "events/Events.h"
#include "library/Library.h"
#include "people/People.h"
#include "photos/PhotoFileFormat.h"
#include "plugins/Plugins.h"
#include "searches/Searches.h"
#include "sidebar/Sidebar.h"
#include "slideshow/Slideshow.h"
#include "tags/Tags.h"
#include "util/System.h"

namespace unit_chain {

namespace {

struct UnitEntry {
    const char *name;
    // The units started first, in this order; every unit names `unit` first.
    std::vector<UnitId> depends_on;
    void (*real_init)();
    void (*real_terminate)();
};

using U = UnitId;

// The chain itself: each unit with the units it needs, in the order its start entry
// starts them.
const std::array<UnitEntry, UNIT_COUNT> &table() {
    // Rows are found by the numeric value of UnitId, so their order must match the enum. The
    // array's size is fixed by UNIT_COUNT: a forgotten last row would still compile, but hold null
    // pointers.
    static const std::array<UnitEntry, UNIT_COUNT> units = {{
        {"unit", {}, &Unit::init, &Unit::terminate},
        {"util", {U::UNIT}, &util_init, &util_terminate},
        {"threads", {U::UNIT}, &Threads::init, &Threads::terminate},
        {"db", {U::UNIT}, &db::init, &db::terminate},
        {"plugins", {U::UNIT, U::UTIL}, &plugins::init, &plugins::terminate},
        {"analysis", {U::UNIT, U::PLUGINS}, &analysis::init, &analysis::terminate},
        {"content_search",
         {U::UNIT, U::THREADS, U::DB, U::ANALYSIS, U::SIDEBAR},
         &content_search::init,
         &content_search::terminate},
        {"slideshow", {U::UNIT, U::PLUGINS}, &slideshow::init, &slideshow::terminate},
        {"photos", {U::UNIT}, &photos::init, &photos::terminate},
        {"core", {U::UNIT}, &core::init, &core::terminate},
        {"people", {U::UNIT, U::DB, U::ANALYSIS}, &people::init, &people::terminate},
        {"sidebar", {U::UNIT}, &sidebar::init, &sidebar::terminate},
        {"events", {U::UNIT, U::SIDEBAR}, &events::init, &events::terminate},
        {"tags", {U::UNIT, U::SIDEBAR}, &tags::init, &tags::terminate},
        {"albums", {U::UNIT, U::SIDEBAR}, &albums::init, &albums::terminate},
        {"camera", {U::UNIT, U::SIDEBAR}, &camera::init, &camera::terminate},
        {"searches", {U::UNIT}, &searches::init, &searches::terminate},
        {"library",
         {U::UNIT, U::UTIL, U::THREADS, U::DB, U::PLUGINS, U::ANALYSIS, U::CONTENT_SEARCH, U::SLIDESHOW, U::PHOTOS,
          U::CORE, U::PEOPLE, U::SIDEBAR, U::EVENTS, U::TAGS, U::ALBUMS, U::CAMERA, U::SEARCHES},
         &library::init,
         &library::terminate},
        {"direct", {U::UNIT, U::DB, U::UTIL, U::PHOTOS, U::SLIDESHOW, U::CORE}, &direct::init, &direct::terminate},
    }};
    return units;
}

struct UnitState {
    unsigned count = 0;
    std::function<void()> init;
    std::function<void()> terminate;
    bool replaced = false;
};

std::array<UnitState, UNIT_COUNT> &states() {
    // Allocated once and never deleted, so the counts remain usable even while static objects are
    // being destroyed at exit.
    static auto *state = new std::array<UnitState, UNIT_COUNT>();
    return *state;
}

int index_of(UnitId unit) {
    return static_cast<int>(unit);
}

} // namespace

const char *get_name(UnitId unit) {
    return table()[index_of(unit)].name;
}

void init_entry(UnitId unit) {
    UnitState &state = states()[index_of(unit)];
    // Counted before anything starts, and never taken back on failure: a unit whose
    // start failed counts as started.
    if (state.count++ != 0)
        return;
    const UnitEntry &entry = table()[index_of(unit)];
    // Only the first start gets here, so a started unit holds exactly one count on each of its
    // dependencies. Starting DIRECT alone leaves UTIL at 2, one from DIRECT and one from PLUGINS,
    // which SLIDESHOW brings in.
    for (UnitId dependency : entry.depends_on)
        init_entry(dependency);
    if (state.replaced) {
        if (state.init)
            state.init();
    } else {
        entry.real_init();
    }
}

void terminate_entry(UnitId unit) {
    UnitState &state = states()[index_of(unit)];
    // A stop without a start is ignored; decrementing the unsigned count from 0 would wrap to a
    // huge number.
    if (state.count == 0)
        return;
    if (--state.count > 0)
        return;
    const UnitEntry &entry = table()[index_of(unit)];
    // The unit's own stop runs before its dependencies are released, so they are still up while it
    // works. After DIRECT alone, UTIL drops from 2 to 1 on DIRECT's release and stops only when
    // PLUGINS lets go of it.
    if (state.replaced) {
        if (state.terminate)
            state.terminate();
    } else {
        entry.real_terminate();
    }
    // In the start order, not reversed.
    for (UnitId dependency : entry.depends_on)
        terminate_entry(dependency);
}

unsigned get_init_count(UnitId unit) {
    return states()[index_of(unit)].count;
}

void library_app_init() {
    init_entry(UnitId::LIBRARY);
}

void library_app_terminate() {
    terminate_entry(UnitId::LIBRARY);
}

void direct_app_init() {
    init_entry(UnitId::DIRECT);
}

void direct_app_terminate() {
    terminate_entry(UnitId::DIRECT);
}

void set_own_operations(UnitId unit, std::function<void()> init, std::function<void()> terminate, bool restore_real) {
    UnitState &state = states()[index_of(unit)];
    // Swaps only the unit's own two functions: its dependencies still start and stop as the table
    // says, and the count is untouched. An empty function makes that step do nothing. With
    // restore_real, the passed functions are ignored.
    state.replaced = !restore_real;
    state.init = restore_real ? nullptr : std::move(init);
    state.terminate = restore_real ? nullptr : std::move(terminate);
}

void reset() {
    // Clears counts and replacements without calling any stop function, so units still running are
    // simply forgotten and the next init_entry() starts them again.
    for (UnitState &state : states())
        state = UnitState();
}

} // namespace unit_chain
