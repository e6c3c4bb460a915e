# The start-up runs the program with the resources of the build folder.
target_compile_definitions(bench-LibraryStartupBench PRIVATE ORVANTELLO_BUILD_DIR="${CMAKE_BINARY_DIR}")
