# The targets of both builds, on the interface target rf_ros_libraries
# (ROS's headers and libraries) and the project's acquisition layer.
set(rf_ros_dir ${CMAKE_CURRENT_LIST_DIR}/..)

# The conversion alone, for the program's bag format and the unit tests.
add_library(rangefinder_ros_messages STATIC
  ${rf_ros_dir}/LaserScanMessage.cpp)
target_include_directories(rangefinder_ros_messages PUBLIC ${rf_ros_dir})
target_link_libraries(rangefinder_ros_messages PUBLIC rangefinder_acquire rf_ros_libraries)

add_library(rangefinder_ros_node STATIC
  ${rf_ros_dir}/NodeSettings.cpp
  ${rf_ros_dir}/LaserNode.cpp)
target_link_libraries(rangefinder_ros_node PUBLIC rangefinder_ros_messages)

add_executable(rangefinder_node ${rf_ros_dir}/rangefinder_node.cpp)
target_link_libraries(rangefinder_node PRIVATE rangefinder_ros_node)
