/*
 * Creates the module's exception classes and turns library failures into raised Python errors.
 * addErrors() has to run before the first raise(), since it fills the table that raise() picks the
 * class from. After a failed call, classify() maps the library's recorded failure to a kind;
 * raise() then sets that kind's class with a message as the Python error and throws.
 */
#include "Exceptions.h"


namespace py = pybind11;

namespace pyrf {

namespace {

// Owned by the module, which holds a reference to each for the
// interpreter's lifetime.
PyObject *types[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

// The enumerator's value is the index, so the table and Failure must grow together: LineLost, the
// third, reads types[2].
PyObject *typeOf(Failure kind) { return types[static_cast<int>(kind)]; }

PyObject *define(py::module_ &module, Failure kind, const char *name, PyObject *bases, const char *doc) {
    const std::string qualified = std::string("rangefinder.") + name;
    PyObject *type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (type == nullptr) throw py::error_already_set();
    // The borrow takes a reference of its own for the module. The one that came with the new type
    // is dropped below, so the pointer returned is a borrowed one.
    module.add_object(name, py::reinterpret_borrow<py::object>(type));
    types[static_cast<int>(kind)] = type;  // the module keeps it alive
    Py_DECREF(type);
    return type;
}

}  // namespace

void addErrors(py::module_ &module) {
    PyObject *base = define(module, Failure::General, "RangefinderError", PyExc_RuntimeError,
                            "A sensor, its line or the library failed; the message carries the library's reason.");
    define(module, Failure::NoSensor, "NoSensorError", base,
           "The device could not be opened, or no sensor answered on it.");
    define(module, Failure::LineLost, "LineLostError", base,
           "A line the sensor owed did not come: the line went quiet or was unplugged.");
    define(module, Failure::BadReply, "BadReplyError", base,
           "The sensor answered with something that does not belong there: a wrong echo, a failure "
           "status, a malformed or incomplete data block.");
    // With two bases, both "except RangefinderError" and "except ValueError" catch it.
    py::tuple argumentBases = py::make_tuple(py::handle(base), py::handle(PyExc_ValueError));
    define(module, Failure::Argument, "ArgumentError", argumentBases.ptr(),
           "The library refused the arguments before sending anything.");
}

Failure classify(const scipFailure &failure, Failure fallback) {
    switch (failure.kind) {
    // A missing reply counts as a lost line here; the SensorPort constructor, where it means that
    // no sensor is there, raises NoSensor itself.
    case SCIP_FAILURE_NO_REPLY:
    case SCIP_FAILURE_LINE_LOST:
        return Failure::LineLost;
    case SCIP_FAILURE_BAD_ECHO:
    case SCIP_FAILURE_BAD_STATUS:
    case SCIP_FAILURE_BAD_CHECK:
    case SCIP_FAILURE_BAD_REPLY:
    case SCIP_FAILURE_DEADLINE:  // the reply went on past what it could be
    case SCIP_FAILURE_ENDLESS:
        return Failure::BadReply;
    case SCIP_FAILURE_REFUSED:
        return Failure::Argument;
    case SCIP_FAILURE_DEVICE_BUSY:
    case SCIP_FAILURE_DEVICE:
    case SCIP_FAILURE_NO_SENSOR:
        return Failure::NoSensor;
    default:
        return fallback;
    }
}

void raise(Failure kind, const std::string &message) {
    PyErr_SetString(typeOf(kind), message.c_str());
    // error_already_set picks up the pending Python error, so the error has to be set first.
    throw py::error_already_set();
}

void raise(Failure kind, const std::string &what, const Transcript &transcript) {
    const std::string reasons = transcript.reasons();
    raise(kind, reasons.empty() ? what : what + " (" + reasons + ")");
}

}  // namespace pyrf
