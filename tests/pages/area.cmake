# The pages need the virtual display; the library's photos and videos come from
# the media suites' catalogue helpers.
set(AREA_LABELS display)
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
