// Where the data go, and the check that they got there.
//
// Every writer writes through stdio, whose error flag is sticky: a write
// that fails at any point leaves it set, so checking the flag and the final
// flush and close catches every lost byte. A named output file is written
// under a temporary name in its own folder and renamed into place only when
// all of it is written, so a failure never leaves a partial file behind.
#ifndef RANGEFINDER_TOOLS_OUTPUT_H
#define RANGEFINDER_TOOLS_OUTPUT_H

#include <cstdio>
#include <string>

namespace cli {

// Throws OutputError: "cannot write WHAT: reason of `error`".
[[noreturn]] void failedToWrite(const std::string &what, int error);

// A write failed, and the system's reason is gone (a line-buffered stream
// drops what it could not write).
constexpr int kReasonUnknown = -1;

// The reason (an errno value, or kReasonUnknown) a write to `out` has
// failed, after flushing it; 0 when everything written so far is out.
int writeFailure(FILE *out);

// Throws OutputError naming `what` (e.g. "the standard output") and the
// system's reason when a write to `out` has failed or its buffered data
// can't be flushed. Call it after each piece of output that must be out.
void checkWritten(FILE *out, const std::string &what);

class OutputFile {
public:
    // Opens the temporary file beside `path`; OutputError when that fails.
    // A path that names something other than a regular file (a FIFO,
    // /dev/stdout) is written directly: there is nothing to replace.
    explicit OutputFile(const std::string &path);
    // Without commit(): closes and removes the temporary file; whatever was
    // at `path` stays as it was.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    FILE *stream() const { return stream_; }
    const std::string &path() const { return path_; }

    // Flushes, syncs and closes the file, then renames it into place;
    // OutputError (and the temporary file removed) when any step fails.
    void commit();

private:
    void discard();

    std::string path_;       // as given, for messages
    std::string target_;     // what the finished file replaces: `path_`, or the file it links to
    std::string temporary_;  // empty when writing directly
    FILE *stream_ = nullptr;
};

}  // namespace cli

#endif
