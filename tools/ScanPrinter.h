// The subscribers' output: every scan as it comes, in the formats of
// `rangefinder scan`, flushed scan by scan, up to a count.
#ifndef RANGEFINDER_TOOLS_SCANPRINTER_H
#define RANGEFINDER_TOOLS_SCANPRINTER_H

#include <Scan.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace cli {

enum class Format {
    Table,
    Csv,
    Json
};

// The --format value; UsageError for another.
Format formatNamed(const std::string &name);

// Writes every scan as it comes, flushed, until `count` (0: no end); print()
// may be called from any thread.
class ScanPrinter {
public:
    ScanPrinter(FILE *out, Format format, int every, int count);

    // Writes the scan, numbered by the scans written before it.
    void print(Scan scan);

    bool finished() const { return finished_.load(); }
    // The scans written whole.
    int written();
    // For the closing line: "; N not written whole: ..." when a stop cut
    // the output short (DataStream.h), else empty.
    std::string cutText();
    // The reason writing failed (see writeFailure), 0 while it works.
    int writeError();

private:
    bool done() const { return (count_ > 0 && written_ >= count_) || writeError_ != 0 || cut_ > 0; }

    FILE *out_;
    Format format_;
    int every_;
    int count_;
    std::mutex mutex_;
    int written_ = 0;
    int writeError_ = 0;
    int cut_ = 0;  // scans a stop left unwritten, or not whole
    std::atomic<bool> finished_{false};
};

}  // namespace cli

#endif
