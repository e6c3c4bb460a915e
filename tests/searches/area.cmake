# The photos of these suites are built as the photo and container suites build
# them, and their commands run in the command suites' main window.
set(AREA_LABELS display)
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/commands/CommandTestSupport.cpp)
