# The people section, its pages, the person thumbnails and the people dialogs in
# the library window over a real catalogue; the library suites' window helpers
# and the media suites' catalogue helpers give the window and the library.
set(AREA_LABELS display)
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/library/LibraryTestSupport.cpp)
