# stream/host_cpu_per_scan, the stream/clock_error_p99 rows, stream/clock_error_first_10s_max,
# stream/clock_error_after_10s_p99
# and stream/first_scan_seeded_19200: the library's stream.
target_sources(rangefinder-bench PRIVATE StreamBench.cpp)
