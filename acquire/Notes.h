// The program's own lines on the standard error stream, and the library's
// progress text held back while a run of scans would flood it.
#ifndef RANGEFINDER_ACQUIRE_NOTES_H
#define RANGEFINDER_ACQUIRE_NOTES_H

namespace cli {

// While one lives the library's progress text (a status line for every
// scan) goes nowhere; its failures still reach the standard error stream,
// where the program routes both otherwise.
class QuietProgress {
public:
    QuietProgress();
    ~QuietProgress();
    QuietProgress(const QuietProgress &) = delete;
    QuietProgress &operator=(const QuietProgress &) = delete;
};

// "rangefinder: " and a formatted line on the standard error stream.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cli

#endif
