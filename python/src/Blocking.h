// How every call into the sensor library runs: without the interpreter
// lock, so that other Python threads go on while it waits on the line, with
// its console text kept in a transcript, which goes to the logger once the
// lock is held again. A signal that came meanwhile (Ctrl-C) is raised then,
// before the call's own result is looked at: a read that the signal cut
// short says nothing about the sensor.
#ifndef RANGEFINDER_PYTHON_BLOCKING_H
#define RANGEFINDER_PYTHON_BLOCKING_H

#include "ConsoleLog.h"

#include <pybind11/pybind11.h>

namespace pyrf {

// f returns its result by value; anything it owns must release itself
// (the result is dropped when a signal is raised instead).
template <class F>
auto blocking(Transcript &transcript, F &&f) {
    auto result = [&] {
        pybind11::gil_scoped_release released;
        Recording recording(transcript);
        return f();
    }();
    transcript.log();
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
    return result;
}

}  // namespace pyrf

#endif
