#include "SensorInfo.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace view {

namespace {

bool isFieldName(const std::string &line, size_t colon) {
    if (colon == 0 || colon == std::string::npos) return false;
    for (size_t i = 0; i < colon; ++i)
        if (line[i] < 'A' || line[i] > 'Z') return false;
    return true;
}

// What the library prints on the standard output while `call` runs.
std::string printedBy(const std::function<void()> &call) {
    fflush(stdout);
    FILE *capture = tmpfile();
    const int saved = capture == nullptr ? -1 : dup(STDOUT_FILENO);
    if (saved < 0) {
        if (capture) fclose(capture);
        call();
        return "";
    }
    dup2(fileno(capture), STDOUT_FILENO);
    call();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    rewind(capture);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, capture)) > 0) text.append(buffer, n);
    fclose(capture);
    return text;
}

}  // namespace

Report parseReport(const std::string &text, int protocol) {
    Report report;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (!isFieldName(line, colon)) continue;
        std::string value = line.substr(colon + 1);
        if (protocol == 2) {
            const size_t check = value.rfind(';');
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
    summary.stepsPerTurn = static_cast<int>(std::lround(2 * M_PI / perStep));
    summary.frontStep = static_cast<int>(std::lround(-step2rad(0) / perStep));
}

}  // namespace view
