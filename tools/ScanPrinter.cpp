/*
 * Prints scans one after another to a stream that several threads may share. The mutex guards the
 * counters and keeps the text of two scans from mixing. print() numbers the scan itself, writes it
 * and notes failures, which the getters report later. Once done() holds, further scans are dropped
 * without a word.
 */
#include "ScanPrinter.h"

#include "DataStream.h"
#include "Output.h"
#include "ScanWriters.h"

#include <Errors.h>

namespace cli {

Format formatNamed(const std::string &name) {
    if (name == "table") return Format::Table;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    throw UsageError("--format is table, csv or json, not '" + name + "'");
}

ScanPrinter::ScanPrinter(FILE *out, Format format, int every, int count)
    : out_(out), format_(format), every_(every), count_(count) {
    if (format_ == Format::Csv) {
        writeCsvHeader(out_);
        fflush(out_);
    }
}

void ScanPrinter::print(Scan scan) {
    std::lock_guard<std::mutex> lock(mutex_);
    // done() is called with the mutex held, so it must not lock it again.
    if (done()) return;
    scan.index = written_;
    switch (format_) {
        case Format::Table: writeTable(out_, scan, every_); break;
        case Format::Csv: writeCsv(out_, scan); break;
        case Format::Json: writeJson(out_, scan); break;
    }
    // Raised before the second done(), so that the last scan wanted sets finished_ itself.
    ++written_;
    writeError_ = writeFailure(out_);  // also flushes, so each scan is out as it comes
    // A stop gave the output up: nothing more gets out.
    if (unwrittenBytes(out_) > 0) ++cut_;
    if (done()) finished_ = true;
}

int ScanPrinter::written() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Scans cut short are taken off: 5 printed with 1 cut gives 4.
    return written_ - cut_;
}

std::string ScanPrinter::cutText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_ == 0 ? "" : "; " + std::to_string(cut_) + " not written whole: the reader of the data stopped reading";
}

int ScanPrinter::writeError() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeError_;
}

}  // namespace cli
