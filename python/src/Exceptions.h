// The module's exceptions: RangefinderError, and beneath it one class for
// each way a sensor fails (nobody answers, the line goes quiet, the reply is
// wrong) and one for arguments the library refuses.
#ifndef RANGEFINDER_PYTHON_EXCEPTIONS_H
#define RANGEFINDER_PYTHON_EXCEPTIONS_H

#include "ConsoleLog.h"

#include <pybind11/pybind11.h>
#include <scip.h>

#include <string>

namespace pyrf {

enum class Failure {
    General,   // RangefinderError
    NoSensor,  // NoSensorError: nothing answered on the device
    LineLost,  // LineLostError: a line that was due did not come
    BadReply,  // BadReplyError: a line came that does not belong there
    Argument   // ArgumentError (also a ValueError): refused before sending
};

// Creates the classes in the module.
void addErrors(pybind11::module_ &module);

// The exception class of the failure the library recorded for a call
// (scipLastFailure(), read on the call's thread right after it); `fallback`
// when it recorded none.
Failure classify(const scipFailure &failure, Failure fallback);

// Raises the exception of a kind: "what (the library's reasons)". Needs the
// interpreter lock.
[[noreturn]] void raise(Failure kind, const std::string &what, const Transcript &transcript);
[[noreturn]] void raise(Failure kind, const std::string &message);

}  // namespace pyrf

#endif
