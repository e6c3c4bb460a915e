# The fake analyser module these tests load.
add_subdirectory(${area_dir}/fixtures ${CMAKE_CURRENT_BINARY_DIR}/analysis-fixtures-build)
set(AREA_DEPENDS analysis-fixture-fake)
