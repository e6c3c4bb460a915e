# The program runs with the resources of the build folder.
target_compile_definitions(bench-PhotoPageBench PRIVATE ORVANTELLO_BUILD_DIR="${CMAKE_BINARY_DIR}")
