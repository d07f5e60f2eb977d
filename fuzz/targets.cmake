# The fuzz targets and the harness they share; the fuzz build and the corpus
# replay of the test suite both take them from here.
set(RF_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(RF_FUZZ_TARGETS
  fuzz_exchange
  fuzz_scip2_scan
  fuzz_scip2_measure
  fuzz_scip1_scan
  fuzz_report
  fuzz_decode
  fuzz_hang
  fuzz_stream
)
# Targets of the file formats, which link what they read rather than the
# sensor harness.
set(RF_FUZZ_FILE_TARGETS
  fuzz_mcap_read
)
# What a viewer of `rangefinder view` sends; it links the view's protocol
# pieces (view/) and exists where the view is built.
set(RF_FUZZ_VIEW_TARGETS
  fuzz_view_client
)
set(RF_FUZZ_VIEW_SOURCES
  ${RF_FUZZ_DIR}/../view/HttpRequest.cpp
  ${RF_FUZZ_DIR}/../view/WebSocketFrames.cpp
  ${RF_FUZZ_DIR}/../view/Sha1.cpp
)
set(RF_FUZZ_HARNESS_SOURCES
  ${RF_FUZZ_DIR}/FuzzLink.cpp
  ${RF_FUZZ_DIR}/ScanContract.cpp
)
