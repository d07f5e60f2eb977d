# Generation of C++ stub units from IDL with omniORB's IDL compiler.
include_guard(GLOBAL)

find_program(OMNIIDL_EXECUTABLE omniidl REQUIRED)

# rf_omniidl_generate(<idl file> OUT_DIR <dir> [INCLUDE_DIRS <dir>...]
#                     [DEPENDS <included idl>...] SOURCES_VAR <var>)
#
# Writes <name>Stub.h and <name>Stub.cpp (static and dynamic support in one
# unit) into OUT_DIR and appends the .cpp to <var>. Every IDL that the file
# includes must be listed in DEPENDS so that editing it regenerates the unit.
# The generated unit is compiled with its warnings silenced: it is not ours
# to fix, and it is never edited.
function(rf_omniidl_generate idl_file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUT_DIR;SOURCES_VAR" "INCLUDE_DIRS;DEPENDS")
  if(NOT arg_OUT_DIR OR NOT arg_SOURCES_VAR)
    message(FATAL_ERROR "rf_omniidl_generate: OUT_DIR and SOURCES_VAR are required")
  endif()
  get_filename_component(idl_path "${idl_file}" ABSOLUTE)
  get_filename_component(name "${idl_file}" NAME_WE)
  set(header "${arg_OUT_DIR}/${name}Stub.h")
  set(unit "${arg_OUT_DIR}/${name}Stub.cpp")
  set(include_flags "")
  foreach(dir IN LISTS arg_INCLUDE_DIRS)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  add_custom_command(
    OUTPUT "${header}" "${unit}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${arg_OUT_DIR}"
    COMMAND ${OMNIIDL_EXECUTABLE} -bcxx -Wba -Wbh=Stub.h -Wbs=Stub.cpp -Wbd=Stub.cpp
            -Wbuse-quotes ${include_flags} "-C${arg_OUT_DIR}" "${idl_path}"
    DEPENDS "${idl_path}" ${arg_DEPENDS}
    COMMENT "omniidl ${name}.idl"
    VERBATIM)
  set_source_files_properties("${unit}" PROPERTIES COMPILE_OPTIONS "-w")
  set(${arg_SOURCES_VAR} ${${arg_SOURCES_VAR}} "${unit}" PARENT_SCOPE)
endfunction()

# The ORB's libraries as one imported target; the dynamic library carries
# type codes and Any support, which the generated units use.
if(NOT TARGET PkgConfig::rf_omniorb)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(rf_omniorb REQUIRED IMPORTED_TARGET GLOBAL
                    omniDynamic4>=4.2 omniORB4>=4.2 omnithread4>=4.2)
endif()
