# The DNG writer of the tests, which is header-only.
target_include_directories(bench-${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
