# The library window's sidebar sections and plug-in view pages on the virtual
# display over a real catalogue (the navigation and library suites' window
# helpers, the media suites' catalogue helpers), with the analysis suites' fake
# analysers switching the face and label capabilities and a fake views plug-in of
# its own, loaded by the real loader.
set(AREA_LABELS display)
list(APPEND area_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/library/LibraryTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/analysis/AnalysisTestSupport.cpp)
add_subdirectory(${area_dir}/fixtures ${CMAKE_CURRENT_BINARY_DIR}/view-fixtures-build)
set(AREA_DEPENDS analysis-fixture-fake view-fixture-fake)
