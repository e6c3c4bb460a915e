# The video case imports a real clip: the media suites' clip makers and their
# restricted GStreamer set-up (with the photo helpers they build on).
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/VideoTestSupport.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
# The device look-ups run on umockdev's test bed (libumockdev-dev).
pkg_check_modules(umockdev REQUIRED IMPORTED_TARGET umockdev-1.0)
list(APPEND AREA_LIBS PkgConfig::umockdev)
