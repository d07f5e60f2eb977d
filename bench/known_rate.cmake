# connect/known_rate: connecting with a known bit rate beside the full detection.
target_sources(rangefinder-bench PRIVATE KnownRateBench.cpp)
