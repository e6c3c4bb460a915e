# The fake analyser module these tests load, and the modules the end-to-end tests
# enable with the stand-ins of the label and face helpers (built by the modules
# area).
add_subdirectory(${area_dir}/fixtures ${CMAKE_CURRENT_BINARY_DIR}/analysis-fixtures-build)
set(AREA_DEPENDS analysis-fixture-fake orvantello-ocr orvantello-label-analysis orvantello-face-analysis
  fake-labeld fake-faced)
