# The plug-in modules of plugins/: loaded as built, and the OCR module's code
# linked in as well, so that its steps can be tested one by one.
set(AREA_LIBS orvantello-ocr-internal)
set(AREA_DEPENDS orvantello-ocr example-media-analysis)
