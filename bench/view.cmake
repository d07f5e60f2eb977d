# view/latency_p99: the browser view in headless Chromium (ViewBench.cpp,
# which runs view_latency.py); view/stalled_viewer_impact: a reading viewer
# beside one that stalls, through the view tests' own WebSocket client.
# Built with the view only.
if(NOT RF_VIEW)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_sources(rangefinder-bench PRIVATE ViewBench.cpp ${PROJECT_SOURCE_DIR}/tests/view/RawClient.cpp)
target_include_directories(rangefinder-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/view)
target_compile_definitions(rangefinder-bench PRIVATE
  PYTHON3="${Python3_EXECUTABLE}"
  VIEW_LATENCY_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/view_latency.py"
  RANGEFINDER_TOOL="$<TARGET_FILE:rangefinder_tool>")
add_dependencies(rangefinder-bench rangefinder_tool)
