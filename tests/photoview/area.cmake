# The photo pages and their tools need the virtual display; the photos come from
# the media suites' catalogue helpers.
set(AREA_LABELS display)
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
# The slideshow's settings offer the plug-in tests' fixture transition.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/plugins/PluginTestSupport.cpp)
set(AREA_DEPENDS plugin-fixtures)
