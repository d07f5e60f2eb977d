# The Python module's row: the interpreter embedded in rangefinder-bench,
# importing the package from the build tree. Only where the module is built.
if(NOT RF_PYTHON)
  return()
endif()
set(Python3_EXECUTABLE ${RF_PYTHON_EXECUTABLE})
find_package(Python3 COMPONENTS Interpreter Development REQUIRED)
find_package(pybind11 CONFIG REQUIRED)
target_sources(rangefinder-bench PRIVATE PythonBench.cpp)
target_link_libraries(rangefinder-bench PRIVATE pybind11::embed)
target_compile_definitions(rangefinder-bench PRIVATE
  RF_PYTHON_PACKAGE_PARENT="$<TARGET_FILE_DIR:rangefinder_python>/..")
add_dependencies(rangefinder-bench rangefinder_python)
