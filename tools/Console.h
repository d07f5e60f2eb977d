// Keeps the tool's standard output for data.
//
// The sensor library's console text (its progress, the sensor's status
// lines, its failures) goes to the standard error stream, routed there once
// at start-up; the data go to the standard output. The info command, whose
// data are the sensor's own reports, routes the library's progress text to
// the data for the duration of those calls (ReportsAsData).
#ifndef RANGEFINDER_TOOLS_CONSOLE_H
#define RANGEFINDER_TOOLS_CONSOLE_H

#include <Notes.h>

#include <cstdio>

namespace cli {

class Console {
public:
    // Routes the library's text as described above.
    Console();
    ~Console();  // flushes the data unless finished
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    FILE *data() const { return data_; }

    // Flushes and closes the data stream; OutputError with the reason when
    // any of the data (the library's reports included) did not get out.
    // Nothing may write data after it.
    void finish();

    // While one lives, the library's progress text goes to the data stream
    // instead of the standard error stream; its failures stay there.
    class ReportsAsData {
    public:
        explicit ReportsAsData(Console &console);
        ~ReportsAsData();
        ReportsAsData(const ReportsAsData &) = delete;
        ReportsAsData &operator=(const ReportsAsData &) = delete;

    private:
        Console &console_;
    };

private:
    FILE *data_ = stdout;  // null once finished
};

}  // namespace cli

#endif
