// The unit start-up chain: every unit (a named group of code with one init and one
// terminate) gets a counted start and stop entry, so that it starts once, after the
// units it depends on, and stops once, when the last unit that needs it stops. The
// table of units and their dependencies is in UnitChain.cpp. Main thread only.
#pragma once

#include <functional>

enum class UnitId {
    UNIT,
    UTIL,
    THREADS,
    DB,
    PLUGINS,
    ANALYSIS,
    CONTENT_SEARCH,
    SLIDESHOW,
    PHOTOS,
    CORE,
    PEOPLE,
    SIDEBAR,
    EVENTS,
    TAGS,
    ALBUMS,
    CAMERA,
    SEARCHES,
    LIBRARY,
    DIRECT,
};

namespace unit_chain {

inline constexpr int UNIT_COUNT = static_cast<int>(UnitId::DIRECT) + 1;

// The unit's name as the code knows it ("db", "content_search", ...).
const char *get_name(UnitId unit);

// Counted start: the first call starts the dependencies in the table's order, then
// the unit's own init. An error (a Glib::Error) of any of them is thrown on at once;
// what was counted stays counted, and nothing after the failing unit starts.
void init_entry(UnitId unit);
// Counted stop: the last matching call runs the unit's own terminate, then the stop
// entries of its dependencies in the same order as at start. Nothing when the unit
// never started.
void terminate_entry(UnitId unit);
// Start calls not yet matched by a stop call.
unsigned get_init_count(UnitId unit);

// The run modes' chains.
void library_app_init();
void library_app_terminate();
void direct_app_init();
void direct_app_terminate();

// Replaces a unit's own init and terminate (a missing one does nothing); with none
// given, puts back the unit's real operations. Tests watch and fail units with it.
void set_own_operations(UnitId unit, std::function<void()> init = nullptr, std::function<void()> terminate = nullptr,
                        bool restore_real = false);
// Puts every counter back to 0 and every unit's real operations back in place.
void reset();

} // namespace unit_chain
