# The page finds its UI files and icons in the build folder.
target_compile_definitions(bench-CameraScanBench PRIVATE ORVANTELLO_BUILD_DIR="${CMAKE_BINARY_DIR}")
