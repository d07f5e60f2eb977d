// Keeps the tool's standard output for data.
//
// The sensor library's console text (its progress, the sensor's status
// lines, its failures) goes to the standard error stream, routed there once
// at start-up; the data go to the standard output. The sensor's reports,
// which the info command writes as its data, are read from the library's
// text first (SensorReports.h). The data stream gives way to a stop signal
// rather than wait on a reader that does not read (DataStream.h).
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

private:
    FILE *data_ = stdout;  // the data stream when one could be made; null once finished
};

}  // namespace cli

#endif
