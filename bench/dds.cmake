# The dds rows: scans through DDS on loopback between this program and
# bench-dds-peer, beside plain UDP.
if(NOT RF_DDS)
  message(STATUS "bench: DDS is not built; dds rows not built")
  return()
endif()
add_executable(bench-dds-peer DdsPeer.cpp)
target_link_libraries(bench-dds-peer PRIVATE rangefinder_dds)

target_sources(rangefinder-bench PRIVATE DdsBench.cpp)
target_link_libraries(rangefinder-bench PRIVATE rangefinder_dds)
target_compile_definitions(rangefinder-bench PRIVATE DDS_PEER="$<TARGET_FILE:bench-dds-peer>"
  RF_DDS_LOOPBACK_CONFIG="${PROJECT_SOURCE_DIR}/dds/loopback.xml")
add_dependencies(rangefinder-bench bench-dds-peer)
