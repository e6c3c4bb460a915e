# The categories page, the category page and the similar-photos page in the real
# library window (the library suites' window in a forked child, the media suites'
# catalogue helpers) on a private X server, with the analysis suites' fake
# analyser as the label analyser and text-query provider.
set(AREA_LABELS display)
list(APPEND area_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/library/LibraryTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/analysis/AnalysisTestSupport.cpp)
set(AREA_DEPENDS analysis-fixture-fake)
