# view/latency_p99: the browser view in headless Chromium (ViewBench.cpp,
# which runs view_latency.py). Built with the view only.
if(NOT RF_VIEW)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_sources(rangefinder-bench PRIVATE ViewBench.cpp)
target_compile_definitions(rangefinder-bench PRIVATE
  PYTHON3="${Python3_EXECUTABLE}"
  VIEW_LATENCY_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/view_latency.py"
  RANGEFINDER_TOOL="$<TARGET_FILE:rangefinder_tool>")
add_dependencies(rangefinder-bench rangefinder_tool)
