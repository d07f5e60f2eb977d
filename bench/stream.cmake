# stream/host_cpu_per_scan and stream/clock_error_p99: the library's stream.
target_sources(rangefinder-bench PRIVATE StreamBench.cpp)
