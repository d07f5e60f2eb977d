// Keeps the tool's standard output for data.
//
// The sensor library reports its progress on the standard output. The tool
// moves file descriptor 1 onto the standard error stream once, at start-up,
// so that everything the library prints lands there, and writes its data to
// a stream of its own on a duplicate of the original standard output. The
// info command, whose data are the sensor's own reports, points descriptor 1
// back at the data for the duration of those calls (ReportsAsData).
#ifndef RANGEFINDER_TOOLS_CONSOLE_H
#define RANGEFINDER_TOOLS_CONSOLE_H

#include <cstdio>

namespace cli {

class Console {
public:
    // Splits the streams as described above; the data stream is then the
    // program's original standard output.
    Console();
    ~Console();  // flushes the data and puts descriptor 1 back
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    FILE *data() const { return data_; }

    // Flushes and closes the data stream; OutputError with the reason when
    // any of the data (the library's reports included) did not get out.
    // Nothing may write data after it.
    void finish();

    // While one lives, what the library prints on the standard output goes
    // to the data stream instead of the standard error stream.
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
    void pointStdoutAt(int fd);
    int savedStdout_ = -1;
    FILE *data_ = nullptr;
    int reportsFailure_ = 0;  // errno of a failed write of the library's reports
};

// "rangefinder: " and a formatted line on the standard error stream.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cli

#endif
