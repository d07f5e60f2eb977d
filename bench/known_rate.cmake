# connect/known_rate and connect/left_measuring: connecting with a known bit
# rate, to a sensor at rest and to one left measuring, beside the full detection.
target_sources(rangefinder-bench PRIVATE KnownRateBench.cpp)
