// Line primitives shared by every unit of the sensor library (not installed).
//
// Reading goes through the handle's buffered stream, one piece of at most
// 79 characters at a time; writing goes straight to the descriptor under the
// stream. The stream therefore never switches from reading to writing, so
// input that it has already buffered is never lost when a command is sent
// right after a read, and reading stays cheap (one system call per buffer,
// not per byte).
#ifndef RANGEFINDER_SCIP_IO_H
#define RANGEFINDER_SCIP_IO_H

#include <cstddef>
#include <cstdio>

namespace scip {

// Every reply line is read into a buffer of this size: at most 79
// characters and the terminating zero.
constexpr int kLineBufSize = 80;

// Bytes the handle's stream reads at once: a few scans' worth, more than a
// pty or a serial driver hands over in one read.
constexpr size_t kStreamBufSize = 16384;

// The end line of every reply. Each unit that includes this has its own copy.
static const char LF_STRING[] = "\n";

// Reads the next piece of a line (up to and including a line feed, at most
// 79 characters) into buf. Returns false when the read yields nothing: the
// sensor stayed silent for half a second, or the line is gone. The stream's
// end-of-file and error marks are cleared first, so a pause never ends the
// stream for later reads.
bool readLine(FILE *stream, char *buf);

// Writes all of data to the descriptor under the stream, looping on partial
// writes. Returns false if the write failed (errno tells why).
bool writeAll(FILE *stream, const char *data, size_t len);

// True if the line is exactly the end line.
bool isEndLine(const char *line);

}  // namespace scip

#endif
