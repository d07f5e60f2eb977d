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

add_executable(bench-publish-peer PublishPeer.cpp)
target_link_libraries(bench-publish-peer PRIVATE bench_scan_take rangefinder_services)

# The rows between hosts of a test network run the program itself.
target_sources(rangefinder-bench PRIVATE PublishBench.cpp PublishNetBench.cpp)
target_link_libraries(rangefinder-bench PRIVATE bench_scan_take rangefinder_services rangefinder_local_services)
target_compile_definitions(rangefinder-bench PRIVATE PUBLISH_PEER="$<TARGET_FILE:bench-publish-peer>")
add_dependencies(rangefinder-bench bench-publish-peer)
target_compile_definitions(rangefinder-bench PRIVATE RANGEFINDER_TOOL="$<TARGET_FILE:rangefinder_tool>")
add_dependencies(rangefinder-bench rangefinder_tool)
