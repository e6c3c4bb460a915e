# The preferences, welcome and recognised-text dialogs over the library window
# of the library suites (and the media suites' catalogue helpers), on a private
# X server, with the analysis suites' fake analysers for the analysis pages
# and the program's own label and face modules.
set(AREA_LABELS display)
list(APPEND area_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/library/LibraryTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/analysis/AnalysisTestSupport.cpp)
# The missing-helper cases load the label and face modules as built.
set(AREA_DEPENDS analysis-fixture-fake orvantello-label-analysis orvantello-face-analysis)
