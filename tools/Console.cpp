#include "Console.h"

#include "Output.h"

#include <cerrno>
#include <cstdarg>
#include <unistd.h>

namespace cli {

Console::Console() {
    savedStdout_ = dup(STDOUT_FILENO);
    if (savedStdout_ >= 0) data_ = fdopen(dup(savedStdout_), "w");
    if (data_ == nullptr) {
        // Without a spare descriptor nothing is moved: data and progress then
        // share the standard output, which is still usable.
        if (savedStdout_ >= 0) close(savedStdout_);
        savedStdout_ = -1;
        data_ = stdout;
        return;
    }
    // The library's lines and its messages on the standard error stream
    // share one file from here on; line buffering keeps them in order.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    pointStdoutAt(STDERR_FILENO);
}

Console::~Console() {
    if (data_ == stdout) return;
    if (data_ != nullptr) fclose(data_);
    pointStdoutAt(savedStdout_);
    close(savedStdout_);
}

void Console::finish() {
    int error = reportsFailure_ != 0 ? reportsFailure_ : writeFailure(data_);
    if (data_ != stdout) {
        if (fclose(data_) != 0 && error == 0) error = errno;
        data_ = nullptr;
    }
    if (error != 0) failedToWrite("the standard output", error);
}

void Console::pointStdoutAt(int fd) {
    fflush(stdout);
    dup2(fd, STDOUT_FILENO);
}

Console::ReportsAsData::ReportsAsData(Console &console) : console_(console) {
    if (console_.data_ == stdout) return;
    fflush(console_.data_);
    console_.pointStdoutAt(fileno(console_.data_));
}

Console::ReportsAsData::~ReportsAsData() {
    if (console_.data_ == stdout) return;
    // The reports went out through the library's stdout: its failures are
    // the data's, and must not stick to the messages that follow.
    if (int error = writeFailure(stdout)) {
        if (console_.reportsFailure_ == 0) console_.reportsFailure_ = error;
        clearerr(stdout);
    }
    console_.pointStdoutAt(STDERR_FILENO);
}

void note(const char *format, ...) {
    fflush(stdout);  // the library's lines, which share the stream, come first
    fputs("rangefinder: ", stderr);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

}  // namespace cli
