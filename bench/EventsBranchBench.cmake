# The tree loads its default menu and the icons from the build's resources.
target_compile_definitions(bench-EventsBranchBench PRIVATE ORVANTELLO_BUILD_DIR="${CMAKE_BINARY_DIR}")
