# mcap/write_cpu_per_scan: recording scans as MCAP.
target_sources(rangefinder-bench PRIVATE McapBench.cpp)
target_link_libraries(rangefinder-bench PRIVATE rangefinder_cli)
