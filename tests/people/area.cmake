# The library photos of the keyword test are built as the indexer suites build them.
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/analysis/IndexerTestSupport.cpp)
