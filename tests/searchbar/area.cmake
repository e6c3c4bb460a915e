# The bar runs on the virtual display over real collection pages of a real
# catalogue (the page suites' helpers), with the analysis suites' fake analysers
# giving or withholding image labels and the plug-in suites' fixture modules for
# the plug-in list.
set(AREA_LABELS display)
list(APPEND area_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/analysis/AnalysisTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/analysis/IndexerTestSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plugins/PluginTestSupport.cpp)
set(AREA_DEPENDS analysis-fixture-fake plugin-fixtures)
