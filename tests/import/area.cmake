# The video case imports a real clip: the media suites' clip makers and their
# restricted GStreamer set-up (with the photo helpers they build on).
list(APPEND area_sources ${CMAKE_CURRENT_SOURCE_DIR}/media/VideoTestSupport.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/media/PhotoTestSupport.cpp)
