# The ROS 1 rows: LaserScans from the stream of the built-in simulated
# sensor, published by this program through a master it starts itself, to
# bench-ros-listener in a process of its own, beside the same bytes sent
# once over a plain TCP connection between the same two processes.
if(NOT RF_ROS)
  message(STATUS "bench: ROS 1 is not built; ros rows not built")
  return()
endif()
rf_bench_rows_with_peer(PEER bench-ros-listener PEER_SOURCES RosListener.cpp PEER_LIBS rf_ros_libraries
  ROWS RosBench.cpp ROW_LIBS rangefinder_ros_messages PEER_DEFINE ROS_LISTENER)
