set(AREA_LABELS display)
# The photos of these suites are built as the command suites build them.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/commands/CommandTestSupport.cpp)
