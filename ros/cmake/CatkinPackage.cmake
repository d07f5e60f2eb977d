# The catkin package rangefinder_ros: ROS's libraries through catkin, and
# the project (its sensor library and acquisition layer) built beside the
# node from the folder above this one, without its optional parts.
find_package(catkin REQUIRED COMPONENTS roscpp sensor_msgs diagnostic_msgs rosbag_storage)
catkin_package()

add_library(rf_ros_libraries INTERFACE)
target_include_directories(rf_ros_libraries SYSTEM INTERFACE ${catkin_INCLUDE_DIRS})
target_link_libraries(rf_ros_libraries INTERFACE ${catkin_LIBRARIES})

# The package may be a link to ros/ in the workspace's src/: the project
# is the folder above where the link leads.
get_filename_component(rf_ros_real_dir ${CMAKE_CURRENT_LIST_DIR}/.. REALPATH)
get_filename_component(rf_project_dir ${rf_ros_real_dir}/.. REALPATH)
foreach(part RF_BUILD_TESTS RF_MIDDLEWARE RF_SERVICES RF_DDS RF_VIEW RF_PYTHON RF_ROS)
  set(${part} OFF)
endforeach()
add_subdirectory(${rf_project_dir} rangefinder EXCLUDE_FROM_ALL)

include(${CMAKE_CURRENT_LIST_DIR}/NodeTargets.cmake)
install(TARGETS rangefinder_node RUNTIME DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})
install(DIRECTORY ${rf_ros_real_dir}/launch DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION})
