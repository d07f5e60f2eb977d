/*
 * Points standard output and standard error at /dev/null for the object's lifetime, keeping
 * duplicates of both descriptors so that the destructor can put them back.
 */
#include "QuietConsole.h"

#include "scip.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace bench {

namespace {
void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    fflush(stdout);
    fflush(stderr);
}
}  // namespace

QuietConsole::QuietConsole() {
    // Text buffered before this point still belongs on the real output, so it must leave before
    // the descriptors change.
    flushAll();
    scipSetConsoleStreams(nullptr, nullptr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;  // stays loud rather than failing the benchmark
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

QuietConsole::~QuietConsole() {
    // What was buffered while silent drains into /dev/null here, before the descriptors return.
    flushAll();
    scipSetConsole(nullptr, nullptr);  // the standard streams again
    if (savedOut_ >= 0) {
        dup2(savedOut_, STDOUT_FILENO);
        close(savedOut_);
    }
    if (savedErr_ >= 0) {
        dup2(savedErr_, STDERR_FILENO);
        close(savedErr_);
    }
}

}  // namespace bench
