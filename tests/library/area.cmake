# The library window under the virtual display over a real catalogue, with real
# imports of generated JPEGs; the media suites' catalogue helpers give the library.
set(AREA_LABELS display)
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
# The import report's case imports a clip: GStreamer on the media suites' private set.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/VideoTestSupport.cpp)
# One run of the find-duplicates view on the library's own views host links its code.
set(AREA_LIBS orvantello-find-duplicates-internal)
# The real drops come from the sidebar suites' drag source, a program of its own.
set(AREA_DEPENDS sidebar-drag-source)
