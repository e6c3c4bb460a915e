set(AREA_LABELS display)
# The photos of these suites are built as the photo and container suites build them.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
