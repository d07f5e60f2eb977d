# The Debian packages, through CPack's DEB generator: the install rules
# already say what goes where, each under a component that names its
# package, so the packages need no second description of the tree. The
# version is the project's, dependencies on shared libraries come from
# dpkg-shlibdeps, and the library package's shlibs from its soname.
option(RF_DEB "Lay out the install for Debian packages (make deb): prefix /usr, udev rule, docs" OFF)
if(NOT RF_DEB)
  return()
endif()
if(NOT RF_MANUALS)
  message(FATAL_ERROR "RF_DEB needs the manual pages (RF_MANUALS: python3 and gzip)")
endif()

set(RF_DEB_MAINTAINER "rangefinder developers <rangefinder@example.org>" CACHE STRING
  "The packages' maintainer, name and address")
set(rf_soversion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
# Debian names a library's package after its soname, librangefinder.so.0.1.
set(rf_lib_package librangefinder${rf_soversion})
set(rf_revision 1)
set(rf_full_version ${PROJECT_VERSION}-${rf_revision})

# The rule where udev reads it, so that dialout's members reach the sensor.
install(FILES ${PROJECT_SOURCE_DIR}/udev/99-rangefinder.rules
  DESTINATION lib/udev/rules.d COMPONENT program)

# Each package's copyright and changelog, as Debian wants them.
set(rf_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian)
string(TIMESTAMP rf_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${rf_changelog}
  "rangefinder (${rf_full_version}) unstable; urgency=medium\n\n"
  "  * Packages of version ${PROJECT_VERSION}, made by CPack from the project's install rules.\n\n"
  " -- ${RF_DEB_MAINTAINER}  ${rf_date}\n")
execute_process(COMMAND ${RF_GZIP} -9 -n -f -k ${rf_changelog})

set(rf_components lib dev program)
if(RF_PYTHON)
  list(APPEND rf_components python)
endif()
if(RF_ROS)
  list(APPEND rf_components ros)
endif()
set(rf_package_lib ${rf_lib_package})
set(rf_package_dev librangefinder-dev)
set(rf_package_program rangefinder)
set(rf_package_python python3-rangefinder)
set(rf_package_ros rangefinder-ros)
foreach(component ${rf_components})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/copyright ${rf_changelog}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${rf_package_${component}} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rangefinder)
set(CPACK_PACKAGE_VENDOR "rangefinder developers")
set(CPACK_PACKAGE_CONTACT "${RF_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${rf_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${rf_revision})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${rf_lib_package})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The shlibs file (only the library package holds a shared object with a
# soname) and the trigger that runs ldconfig after it is unpacked.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/control/librangefinder/triggers)
set(CPACK_DEBIAN_LIB_DESCRIPTION "driver library for SCIP scanning laser range finders
A C library (C++ inside) that drives scanning laser range finders that
speak the SCIP line protocol, versions 1.1 and 2.0, over a serial or USB
serial line: connecting at the sensor's bit rate, single scans,
measurements and endless streams with time stamps on the host's clock.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME librangefinder-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(rf_dev_depends "${rf_lib_package} (= ${rf_full_version})")
if(RF_MIDDLEWARE)
  # The middleware types' headers include omniORB's, and the CMake package
  # looks omniORB up through pkg-config.
  string(APPEND rf_dev_depends ", libomniorb4-dev, pkg-config")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${rf_dev_depends}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "driver library for SCIP scanning laser range finders (development files)
The header scip.h, the static library, the pkg-config files rangefinder
and rangefinder-shared, and the CMake package rangefinder; the middleware
data types (IDL, their generated headers and static library) and the
CMake helper that compiles IDL of one's own against them; the manual
page rangefinder(3).")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME rangefinder)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "omniorb-nameserver, omnievents")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "scanning laser range finder tool, simulator and keepers
The rangefinder program: the sensor's reports, scans as a table, CSV, JSON
lines, an SVG picture or an MCAP recording for Foxglove, streams, bit rate
and laser control, a simulated sensor on a pseudo-terminal, and, where
built, a live view in the browser and publishing and subscribing through
the naming and event services or DDS. Also the shared-memory segment
keepers segkeep and segkeep_interface, a udev rule that gives serial
devices to the group dialout, manual pages and shell completion.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-rangefinder)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The extension is built for one interpreter version and against numpy.
execute_process(COMMAND ${RF_PYTHON_EXECUTABLE} -c
  "import sys; print(f'{sys.version_info[0]}.{sys.version_info[1]} {sys.version_info[0]}.{sys.version_info[1] + 1}')"
  OUTPUT_VARIABLE rf_python_range OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(rf_python_range)
list(GET rf_python_range 0 rf_python_this)
list(GET rf_python_range 1 rf_python_next)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${rf_python_this}~), python3 (<< ${rf_python_next}), python3-numpy")
# Byte-compiled on installation and cleaned before removal, so that no
# __pycache__ stays behind.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/control/python3-rangefinder/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/control/python3-rangefinder/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "scanning laser range finders from Python
The Python 3 module rangefinder: sensors and the built-in simulated sensor,
scans and streams as numpy arrays, the library's messages through logging.")

set(CPACK_DEBIAN_ROS_PACKAGE_NAME rangefinder-ros)
set(CPACK_DEBIAN_ROS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_ROS_DESCRIPTION "ROS 1 node for scanning laser range finders
rangefinder_node publishes a SCIP range finder's scans as
sensor_msgs/LaserScan, with its state on /diagnostics.")

include(CPack)
