#include "Console.h"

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
    fclose(data_);
    pointStdoutAt(savedStdout_);
    close(savedStdout_);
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
