# The content search over real catalogue files, with the analysis suites' fake
# analysers as text-query providers (and the label module over the stand-in of its
# helper for one run).
list(APPEND area_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/analysis/AnalysisTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/analysis/IndexerTestSupport.cpp)
set(AREA_DEPENDS analysis-fixture-fake orvantello-label-analysis fake-labeld)
