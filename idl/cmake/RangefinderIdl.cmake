# rangefinder_add_idl(<target> FILES <idl>... [INCLUDE_DIRS <dir>...])
#
# Compiles IDL files of your own, which may include this project's IDL
# ("RangeScan.idl", "Laser.idl", ...), into C++ stubs that become part of
# <target>: <name>Stub.h and <name>Stub.cpp per file, in a folder of the
# target's own that goes on its include path. The IDL folder of this
# project (rangefinder_IDL_DIR), the folders of the files and INCLUDE_DIRS
# are searched for included IDL. Link rangefinder::sensortypes (sensortypes
# in this tree) for the stubs of our types.
include_guard(GLOBAL)

function(rangefinder_add_idl target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;INCLUDE_DIRS")
  if(NOT arg_FILES)
    message(FATAL_ERROR "rangefinder_add_idl: FILES is required")
  endif()
  # Beside this file; looks for omniidl only when IDL is to be compiled.
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OmniIdl.cmake)
  if(NOT rangefinder_IDL_DIR)
    message(FATAL_ERROR "rangefinder_add_idl: rangefinder_IDL_DIR is not set")
  endif()
  file(GLOB our_idl "${rangefinder_IDL_DIR}/*.idl")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_idl")
  set(sources "")
  foreach(idl IN LISTS arg_FILES)
    get_filename_component(idl_path "${idl}" ABSOLUTE)
    get_filename_component(idl_dir "${idl_path}" DIRECTORY)
    rf_omniidl_generate("${idl_path}"
      OUT_DIR "${out_dir}"
      INCLUDE_DIRS "${idl_dir}" ${arg_INCLUDE_DIRS} "${rangefinder_IDL_DIR}"
      DEPENDS ${our_idl}
      SOURCES_VAR sources)
  endforeach()
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} SYSTEM PUBLIC "$<BUILD_INTERFACE:${out_dir}>")
endfunction()
