# The fake analyser module these tests load, and the OCR module the end-to-end
# test enables.
add_subdirectory(${area_dir}/fixtures ${CMAKE_CURRENT_BINARY_DIR}/analysis-fixtures-build)
set(AREA_DEPENDS analysis-fixture-fake orvantello-ocr)
