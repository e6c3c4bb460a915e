# The plug-in modules of plugins/: loaded as built, and the modules' code linked
# in as well, so that their steps can be tested one by one; the label and face
# modules run the stand-ins of their helpers built from fakes/.
add_subdirectory(${area_dir}/fakes ${CMAKE_CURRENT_BINARY_DIR}/helper-fakes-build)
set(AREA_LIBS orvantello-ocr-internal orvantello-label-analysis-internal orvantello-face-analysis-internal
  orvantello-find-duplicates-internal orvantello-transitions-internal)
set(AREA_DEPENDS orvantello-ocr example-media-analysis orvantello-label-analysis orvantello-face-analysis
  orvantello-find-duplicates orvantello-transitions fake-labeld fake-faced)
