# An optional part of the project: a CMake option that is on where what the
# part needs was found, says so when it is off, and stops the configuration
# when it is asked for but cannot be built. The caller returns when it is off:
#
#   rf_optional_part(RF_VIEW "${civetweb_found}" "the browser view (rangefinder view)"
#                    "CivetWeb's civetweb.h and libcivetweb (Debian: libcivetweb-dev)")
#   if(NOT RF_VIEW)
#     return()
#   endif()
function(rf_optional_part option found what needs)
  if(found)
    set(default ON)
  else()
    set(default OFF)
  endif()
  option(${option} "Build ${what}; needs ${needs}" ${default})
  if(NOT ${option})
    message(STATUS "${option} is off: ${what} not built; it needs ${needs}")
  elseif(NOT found)
    message(FATAL_ERROR "${option} asks for ${what}, which needs ${needs}; they were not found")
  endif()
endfunction()
