# rangefinder-soak: scans and connect cycles against the simulated sensor,
# printing resident memory and open descriptors at the start and the end.
# Not a test (it runs for a long time); see its usage at the top of soak.cpp.
add_executable(rangefinder-soak soak.cpp QuietConsole.cpp)
target_link_libraries(rangefinder-soak PRIVATE rangefinder rangefinder_sim rf_testsupport)
