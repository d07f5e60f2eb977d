// rangefinder._rangefinder: the compiled half of the Python module. The
// pure-Python package around it (rangefinder/__init__.py) builds the public
// classes on these.
#include "ConsoleLog.h"
#include "Exceptions.h"
#include "SensorPort.h"
#include "Simulator.h"

#include <scip.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The step of every value of a scan, by the library's own arithmetic.
py::array_t<int> stepsOf(int first, int group, int count) {
    // Refused before the count becomes an array size; a count of 0 passes and gives an empty
    // array.
    if (count < 0) throw py::value_error("count must not be negative");
    py::array_t<int> steps(count);
    int *out = steps.mutable_data();
    for (int i = 0; i < count; ++i) out[i] = id2step(first, group, i);
    return steps;
}

// The angle in radians of every step given.
py::array_t<double> anglesOf(const py::array_t<int, py::array::c_style | py::array::forcecast> &steps) {
    // The result is always flat, with one angle for each element whatever the shape of the input:
    // a 2 by 3 array gives 6 angles. The c_style and forcecast flags in the signature make
    // pybind11 convert other input to contiguous ints first, so plain indexing from data() is
    // valid; fractions are cut off on the way, 1.9 becoming 1.
    py::array_t<double> angles(steps.size());
    const int *in = steps.data();
    double *out = angles.mutable_data();
    for (py::ssize_t i = 0; i < steps.size(); ++i) out[i] = step2rad(in[i]);
    return angles;
}

}  // namespace

PYBIND11_MODULE(_rangefinder, m) {
    m.doc() = "The compiled part of the rangefinder module; use the rangefinder package.";
    m.attr("__version__") = scipVersion();
    m.attr("RANGE_ERROR_BELOW") = SCIP_RANGE_ERROR_BELOW;
    // Has to run before anything here can raise: until the classes exist, the table behind raise()
    // holds only null pointers.
    pyrf::addErrors(m);
    pyrf::routeConsole();

    // No call guard releases the interpreter lock here, because the methods need it to build
    // arrays and to raise; they wrap their slow library calls in blocking() themselves. After
    // close(), "closed", "device" and "streaming" can still be read, while "protocol", "line_rate"
    // and "laser_on" raise RangefinderError.
    py::class_<pyrf::SensorPort>(m, "Port", "A connected sensor handle.")
        .def(py::init<const std::string &, int, int>(), "device"_a, "bitrate"_a = 0, "protocol"_a = 0)
        .def("close", &pyrf::SensorPort::close)
        .def_property_readonly("closed", &pyrf::SensorPort::closed)
        .def_property_readonly("device", &pyrf::SensorPort::device)
        .def_property_readonly("protocol", &pyrf::SensorPort::protocol)
        .def_property_readonly("line_rate", &pyrf::SensorPort::lineRate)
        .def_property_readonly("laser_on", &pyrf::SensorPort::laserOn)
        .def("scan", &pyrf::SensorPort::scan, "first"_a, "last"_a, "group"_a, "chars"_a)
        .def("laser", &pyrf::SensorPort::laser, "on"_a)
        .def("set_bitrate", &pyrf::SensorPort::setBitrate, "rate"_a)
        .def("report", &pyrf::SensorPort::report, "name"_a)
        .def("stream_start", &pyrf::SensorPort::streamStart, "first"_a, "last"_a, "group"_a, "interval"_a, "chars"_a)
        .def("stream_read", &pyrf::SensorPort::streamRead, "id"_a)
        .def("stream_stop", &pyrf::SensorPort::streamStop, "id"_a)
        .def_property_readonly("streaming", &pyrf::SensorPort::streaming);

    // The conversions from pybind11/stl.h are needed here: None for "replay" becomes an empty
    // optional, and "commands" and "sent_scans" come back as new Python lists, so changing them in
    // Python does not touch the simulator. "scene" is static and can be called without starting
    // one.
    py::class_<pyrf::Simulator>(m, "Simulator", "The simulated sensor on a pseudo-terminal.")
        .def(py::init<int, int, const std::optional<std::string> &, double>(), "protocol"_a = 2, "bitrate"_a = 19200,
             "replay"_a = py::none(), "scan_period_ms"_a = 0.0)
        .def("close", &pyrf::Simulator::close)
        .def_property_readonly("closed", &pyrf::Simulator::closed)
        .def_property_readonly("path", &pyrf::Simulator::path)
        .def_property_readonly("protocol", &pyrf::Simulator::protocol)
        .def_property_readonly("bitrate", &pyrf::Simulator::bitrate)
        .def_property_readonly("laser_on", &pyrf::Simulator::laserOn)
        .def("commands", &pyrf::Simulator::commands)
        .def("sent_scans", &pyrf::Simulator::sentScans)
        .def("damage_replies", &pyrf::Simulator::damageReplies, "prefix"_a, "times"_a = 1)
        .def_static("scene", &pyrf::Simulator::scene, "first"_a, "last"_a, "group"_a, "chars"_a);

    // These two work without a connected sensor; the array from "steps" can be passed to "angles"
    // as it is.
    m.def("steps", &stepsOf, "first"_a, "group"_a, "count"_a, "The step of each value of a scan.");
    m.def("angles", &anglesOf, "steps"_a, "The angle in radians of each step; 0 is straight ahead.");
}
