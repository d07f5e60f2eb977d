/*
 * Prints the program's notes and switches the library's progress text off and on.
 */
#include "Notes.h"

#include <scip.h>

#include <cstdarg>
#include <cstdio>

namespace cli {

QuietProgress::QuietProgress() { scipSetConsoleStreams(nullptr, stderr); }

// Sets stderr outright; the streams in use before are not remembered.
QuietProgress::~QuietProgress() { scipSetConsoleStreams(stderr, stderr); }

void note(const char *format, ...) {
    fputs("rangefinder: ", stderr);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

}  // namespace cli
