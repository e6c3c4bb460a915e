set(AREA_LABELS display)
# The transition tests load the plug-in tests' fixture modules.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/plugins/PluginTestSupport.cpp)
set(AREA_DEPENDS plugin-fixtures)
