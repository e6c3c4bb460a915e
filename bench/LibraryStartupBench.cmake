# The start-up runs the program with the resources of the build folder.
target_compile_definitions(bench-LibraryStartupBench PRIVATE ORVANTELLO_BUILD_DIR="${CMAKE_BINARY_DIR}")
# The launch benchmark executes the program itself with a probe preloaded that
# reports the grid's first paint.
add_library(orvantello-launch-probe MODULE ${CMAKE_CURRENT_SOURCE_DIR}/probe/LaunchProbe.cpp)
target_link_libraries(orvantello-launch-probe PRIVATE orvantello-core)
orvantello_warnings(orvantello-launch-probe)
add_dependencies(bench-LibraryStartupBench orvantello-launch-probe orvantello)
target_compile_definitions(bench-LibraryStartupBench PRIVATE
  ORVANTELLO_LAUNCH_PROBE="$<TARGET_FILE:orvantello-launch-probe>")
