# The tree loads its default menu from the build's resources.
target_compile_definitions(bench-SidebarTreeBench PRIVATE ORVANTELLO_BUILD_DIR="${CMAKE_BINARY_DIR}")
