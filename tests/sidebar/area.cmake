set(AREA_LABELS display)
# The drop tests start a drag source of another process.
add_subdirectory(${area_dir}/dragsource ${CMAKE_CURRENT_BINARY_DIR}/sidebar-dragsource-build)
set(AREA_DEPENDS sidebar-drag-source)
