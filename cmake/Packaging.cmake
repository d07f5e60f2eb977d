# Installation as a package: the CMake package "rangefinder" with imported
# targets rangefinder::rangefinder (static), rangefinder::rangefinder_shared
# and rangefinder::sensortypes, and the pkg-config files rangefinder.pc
# (static), rangefinder-shared.pc and sensortypes.pc.
include(CMakePackageConfigHelpers)

set(RF_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rangefinder)

install(EXPORT rangefinderTargets
  NAMESPACE rangefinder::
  FILE rangefinderTargets.cmake
  DESTINATION ${RF_PACKAGE_DIR}
  COMPONENT dev)

# The config file looks up omniORB only when the middleware types were built.
if(RF_MIDDLEWARE)
  set(RF_HAVE_SENSORTYPES 1)
else()
  set(RF_HAVE_SENSORTYPES 0)
endif()
set(RF_IDL_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/idl/rangefinder)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/rangefinderConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/rangefinderConfig.cmake
  INSTALL_DESTINATION ${RF_PACKAGE_DIR}
  PATH_VARS RF_IDL_INSTALL_DIR)
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/rangefinderConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/rangefinderConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/rangefinderConfigVersion.cmake
  DESTINATION ${RF_PACKAGE_DIR}
  COMPONENT dev)

# pkg-config files; ${pcfiledir} keeps an installed tree relocatable.
file(RELATIVE_PATH RF_PC_PREFIX_FROM_PCDIR
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rangefinder.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/rangefinder.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rangefinder-shared.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/rangefinder-shared.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rangefinder.pc ${CMAKE_CURRENT_BINARY_DIR}/rangefinder-shared.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
if(RF_MIDDLEWARE)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sensortypes.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/sensortypes.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sensortypes.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()
