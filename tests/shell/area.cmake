set(AREA_LABELS display)
# The transition tests load the plug-in tests' fixture modules.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/plugins/PluginTestSupport.cpp)
# The install tests start the built and the installed program as child processes.
set(AREA_LIBS X11)
set(AREA_DEPENDS plugin-fixtures orvantello)
