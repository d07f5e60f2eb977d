# The dds rows: scans through DDS on loopback between this program and
# bench-dds-peer, beside plain UDP.
if(NOT RF_DDS)
  message(STATUS "bench: DDS is not built; dds rows not built")
  return()
endif()
rf_bench_rows_with_peer(PEER bench-dds-peer PEER_SOURCES DdsPeer.cpp PEER_LIBS rangefinder_dds
  ROWS DdsBench.cpp ROW_LIBS rangefinder_dds PEER_DEFINE DDS_PEER)
target_compile_definitions(rangefinder-bench PRIVATE
  RF_DDS_LOOPBACK_CONFIG="${PROJECT_SOURCE_DIR}/dds/loopback.xml")
