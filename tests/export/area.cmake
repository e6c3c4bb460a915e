set(AREA_LABELS display)
# The photos and windows of these suites are made as the command suites make them.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/CommandTestSupport.cpp)
# The screensaver tests talk to a service of another process.
add_subdirectory(${area_dir}/screensaverservice ${CMAKE_CURRENT_BINARY_DIR}/export-screensaverservice-build)
set(AREA_DEPENDS export-screensaver-service)
