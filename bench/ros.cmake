# The ROS 1 rows: LaserScans from the stream of the built-in simulated
# sensor, published by this program through a master it starts itself, to
# bench-ros-listener in a process of its own, beside the same bytes sent
# once over a plain TCP connection between the same two processes.
if(NOT RF_ROS)
  message(STATUS "bench: ROS 1 is not built; ros rows not built")
  return()
endif()
add_executable(bench-ros-listener RosListener.cpp)
target_link_libraries(bench-ros-listener PRIVATE rf_ros_libraries)
target_sources(rangefinder-bench PRIVATE RosBench.cpp)
target_link_libraries(rangefinder-bench PRIVATE rangefinder_ros_messages)
target_compile_definitions(rangefinder-bench PRIVATE ROS_LISTENER="$<TARGET_FILE:bench-ros-listener>")
add_dependencies(rangefinder-bench bench-ros-listener)
