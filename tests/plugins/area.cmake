# The plug-in modules these tests load.
add_subdirectory(${area_dir}/fixtures ${CMAKE_CURRENT_BINARY_DIR}/plugin-fixtures-build)
set(AREA_DEPENDS plugin-fixtures)
