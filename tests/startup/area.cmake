# The program itself runs as a child process in these tests, and its windows are
# found and closed through Xlib.
set(AREA_LABELS display)
set(AREA_LIBS X11)
set(AREA_DEPENDS orvantello orvantello-video-thumbnailer)
# The import run takes a real clip: the media suites' clip makers and their
# restricted GStreamer set-up (with the photo helpers they build on).
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/VideoTestSupport.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
