# The program runs with the resources of the build folder; the content-search
# case installs a text-query plug-in built here.
target_compile_definitions(bench-MainLoopGapBench PRIVATE ORVANTELLO_BUILD_DIR="${CMAKE_BINARY_DIR}"
  BENCH_TEXT_QUERY_MODULE="${CMAKE_BINARY_DIR}/bench/fixtures/bench-text-query.so")
add_library(bench-text-query MODULE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/TextQueryModule.cpp)
target_link_libraries(bench-text-query PRIVATE orvantello-core)
set_target_properties(bench-text-query PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/fixtures)
orvantello_warnings(bench-text-query)
add_dependencies(bench-MainLoopGapBench bench-text-query)
