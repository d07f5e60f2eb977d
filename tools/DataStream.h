// The program's standard output as the stdio stream its data are written
// to, written so that a stop signal is never kept waiting by a reader that
// does not read.
//
// While no stop is asked, a write waits for its reader as long as it takes
// (a write interrupted by a signal is retried, not a failure). Once a stop
// signal has come (StopSignals), a write waits for room at most a short
// grace without the reader taking anything; then the stream gives way: the
// rest is dropped, counted, and nothing more goes out, so that no later
// line is spliced onto a cut one. A stop is never a write failure.
//
// On a pipe each write() carries whole lines of at most PIPE_BUF bytes
// once poll() shows room, which the pipe takes whole without waiting: a
// reader who comes back after the program gave way finds whole lines only,
// but for a line longer than that (a JSON scan), cut without its line feed.
#ifndef RANGEFINDER_TOOLS_DATASTREAM_H
#define RANGEFINDER_TOOLS_DATASTREAM_H

#include <cstdio>

namespace cli {

// A buffered stream writing to `fd`, which fclose() closes; null, with
// errno, when none can be made.
FILE *openDataStream(int fd);

// The bytes a stop left unwritten on a stream openDataStream() made (0 for
// any other stream, and while everything written to it gets out).
unsigned long long unwrittenBytes(FILE *stream);

}  // namespace cli

#endif
