// Captures what the code under test writes to the standard output and error
// streams (file descriptors 1 and 2), so that tests can compare it exactly.
#ifndef RANGEFINDER_TESTS_CONSOLECAPTURE_H
#define RANGEFINDER_TESTS_CONSOLECAPTURE_H

#include <string>

namespace testsupport {

class ConsoleCapture {
public:
    ConsoleCapture();   // starts capturing
    ~ConsoleCapture();  // restores the console if finish() was not called
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    // Stops capturing (once) and keeps what was written.
    void finish();
    // What was written so far; calls finish() first.
    const std::string &out();
    const std::string &err();

private:
    int savedOut_ = -1, savedErr_ = -1;
    int fileOut_ = -1, fileErr_ = -1;
    bool finished_ = false;
    std::string out_, err_;
};

}  // namespace testsupport

#endif
