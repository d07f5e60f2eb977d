# ROS 1's libraries as Debian installs them, found without catkin (whose
# CMake packages run Python helpers that need Debian's own interpreter):
# roscpp through its pkg-config file, the message headers directly, and
# rosbag_storage with the plugin loader's headers its bag.h includes.
# Sets rf_ros_found and, where found, the interface target rf_ros_libraries.
set(rf_ros_found OFF)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(rf_roscpp QUIET IMPORTED_TARGET roscpp)
endif()
find_path(RF_SENSOR_MSGS_INCLUDE_DIR sensor_msgs/LaserScan.h)
find_path(RF_DIAGNOSTIC_MSGS_INCLUDE_DIR diagnostic_msgs/DiagnosticArray.h)
find_path(RF_ROSBAG_INCLUDE_DIR rosbag/bag.h)
find_library(RF_ROSBAG_STORAGE_LIBRARY rosbag_storage)
find_library(RF_CLASS_LOADER_LIBRARY class_loader)
find_library(RF_CONSOLE_BRIDGE_LIBRARY console_bridge)
set(rf_ros_plugin_headers
  pluginlib/class_loader.hpp
  class_loader/multi_library_class_loader.hpp
  rcpputils/shared_library.hpp
  rcutils/shared_library.h
  ament_index_cpp/get_package_prefix.hpp)
set(rf_ros_plugin_dirs "")
set(rf_ros_plugins_found ON)
foreach(header IN LISTS rf_ros_plugin_headers)
  string(REGEX REPLACE "/.*" "" folder "${header}")
  string(MAKE_C_IDENTIFIER "RF_ROS_${folder}_DIR" variable)
  find_path(${variable} ${header} PATH_SUFFIXES ${folder})
  if(${variable})
    list(APPEND rf_ros_plugin_dirs ${${variable}})
  else()
    set(rf_ros_plugins_found OFF)
  endif()
endforeach()
if(rf_roscpp_FOUND AND RF_SENSOR_MSGS_INCLUDE_DIR AND RF_DIAGNOSTIC_MSGS_INCLUDE_DIR AND RF_ROSBAG_INCLUDE_DIR
   AND RF_ROSBAG_STORAGE_LIBRARY AND RF_CLASS_LOADER_LIBRARY AND RF_CONSOLE_BRIDGE_LIBRARY AND rf_ros_plugins_found)
  set(rf_ros_found ON)
  add_library(rf_ros_libraries INTERFACE)
  target_include_directories(rf_ros_libraries SYSTEM INTERFACE
    ${RF_SENSOR_MSGS_INCLUDE_DIR} ${RF_DIAGNOSTIC_MSGS_INCLUDE_DIR} ${RF_ROSBAG_INCLUDE_DIR} ${rf_ros_plugin_dirs})
  target_link_libraries(rf_ros_libraries INTERFACE
    PkgConfig::rf_roscpp ${RF_ROSBAG_STORAGE_LIBRARY} ${RF_CLASS_LOADER_LIBRARY} ${RF_CONSOLE_BRIDGE_LIBRARY})
endif()
