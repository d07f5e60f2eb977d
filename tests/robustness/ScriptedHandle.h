// What the tests of a scripted sensor on a bare pty share: the line's bit
// rate, a handle opened on it with the library's messages kept off the
// console, and a call run with what it prints kept for the test to read.
#ifndef RANGEFINDER_TESTS_SCRIPTEDHANDLE_H
#define RANGEFINDER_TESTS_SCRIPTEDHANDLE_H

#include "ConsoleCapture.h"
#include "PtyPeer.h"
#include "scip.h"

#include <string>

namespace robust {

constexpr int kScriptedRate = 115200;

// openPort() on the pty's line at kScriptedRate; what it prints is dropped.
inline tPort *openQuietly(const testsupport::PtyPeer &pty) {
    testsupport::ConsoleCapture quiet;
    return openPort(pty.path().c_str(), kScriptedRate);
}

// Runs call(); gives what it wrote to the standard error stream.
template <class F>
std::string errOf(F &&call) {
    testsupport::ConsoleCapture console;
    call();
    console.finish();
    return console.err();
}

}  // namespace robust

#endif
