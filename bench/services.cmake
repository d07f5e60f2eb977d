# The publish rows: scans through an event channel between this program
# and bench-publish-peer, against the naming and event services that the
# rows start themselves.
if(NOT RF_SERVICES OR NOT TARGET rangefinder_local_services)
  message(STATUS "bench: the services or omniNames/omniEvents are missing; publish rows not built")
  return()
endif()

add_library(bench_scan_take STATIC)
rangefinder_add_idl(bench_scan_take FILES ${CMAKE_CURRENT_LIST_DIR}/ScanTake.idl)
target_link_libraries(bench_scan_take PUBLIC sensortypes)

rf_bench_rows_with_peer(PEER bench-publish-peer PEER_SOURCES PublishPeer.cpp
  PEER_LIBS bench_scan_take rangefinder_services
  ROWS PublishBench.cpp PublishNetBench.cpp
  ROW_LIBS bench_scan_take rangefinder_services rangefinder_local_services PEER_DEFINE PUBLISH_PEER)
# The rows between hosts of a test network run the program itself.
target_compile_definitions(rangefinder-bench PRIVATE RANGEFINDER_TOOL="$<TARGET_FILE:rangefinder_tool>")
add_dependencies(rangefinder-bench rangefinder_tool)
