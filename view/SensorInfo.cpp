/*
 * Fills a sensor summary from what the library prints and computes. The library's show functions
 * print their reports instead of returning them, so printedBy diverts the console into a string
 * for the length of one call, and parseReport splits that text into fields. The angles need no
 * port: they are derived from step2rad alone.
 */
#include "SensorInfo.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace view {

namespace {

// Accepts a non-empty run of the capitals A to Z before the colon; a space, digit or small letter
// rules the line out.
bool isFieldName(const std::string &line, size_t colon) {
    if (colon == 0 || colon == std::string::npos) return false;
    for (size_t i = 0; i < colon; ++i)
        if (line[i] < 'A' || line[i] > 'Z') return false;
    return true;
}

// The library's progress text (its reports among it) while `call` runs;
// its failures still go to the standard error stream. Afterwards both go
// there again, as the program routes them.
void keepProgress(int kind, const char *line, void *user) {
    if (kind == SCIP_CONSOLE_PROGRESS) {
        std::string &text = *static_cast<std::string *>(user);
        text += line;
        text += '\n';
    } else {
        fprintf(stderr, "%s\n", line);
    }
}

std::string printedBy(const std::function<void()> &call) {
    std::string text;
    scipSetConsole(keepProgress, &text);
    // The console holds the address of the local text until the next line redirects it, so call
    // must not throw.
    call();
    scipSetConsoleStreams(stderr, stderr);
    return text;
}

}  // namespace

Report parseReport(const std::string &text, int protocol) {
    Report report;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read, and start then passes the end and stops the
        // loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (!isFieldName(line, colon)) continue;
        std::string value = line.substr(colon + 1);
        if (protocol == 2) {
            const size_t check = value.rfind(';');
            // The semicolon must be the last character but one: in "ABC;k" it is at 3, and 3 + 2
            // is the size 5, leaving "ABC". Lines that do not fit are dropped.
            if (check == std::string::npos || check + 2 != value.size()) continue;
            value.erase(check);
        }
        report.emplace_back(line.substr(0, colon), value);
    }
    return report;
}

void readReports(tPort *port, SensorSummary &summary) {
    const int protocol = port->version;
    auto report = [protocol](int (*show)(tPort *), tPort *handle) {
        int result = 0;
        std::string text = printedBy([&] { result = show(handle); });
        // Text printed before a failure is discarded, so a report is never half filled.
        return result == 0 ? parseReport(text, protocol) : Report();
    };
    if (protocol == 1) {
        summary.version = report(scip1ShowVersion, port);
        return;
    }
    summary.version = report(scip2ShowVersion, port);
    summary.parameters = report(scip2ShowParameter, port);
    summary.status = report(scip2ShowStatus, port);
}

void readAngles(SensorSummary &summary) {
    // The page places values as the library's step2rad() does.
    const double perStep = step2rad(1) - step2rad(0);
    // Rounded, not cut off, as the quotient may fall just short of a whole number. If step 0 lies
    // 384 steps of 1/1024 turn before straight ahead, the results are 1024 and 384.
    summary.stepsPerTurn = static_cast<int>(std::lround(2 * M_PI / perStep));
    summary.frontStep = static_cast<int>(std::lround(-step2rad(0) / perStep));
}

}  // namespace view
