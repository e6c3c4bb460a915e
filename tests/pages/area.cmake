# The pages need the virtual display; the library's photos and videos come from
# the media suites' catalogue helpers.
set(AREA_LABELS display)
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
# The drag tests drag onto a drop site of another process.
add_subdirectory(${area_dir}/dropsite ${CMAKE_CURRENT_BINARY_DIR}/pages-dropsite-build)
set(AREA_DEPENDS pages-drop-site)
