#include "Replay.h"

#include "Errors.h"
#include "Json.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace cli {

namespace {

constexpr int kStepsPerTurn = 1024;
constexpr int kMaxGroup = 99;  // two digits on the line
// A full turn as the writer writes it is about 120 kB; a longer line is no
// recorded scan, and is refused before it is parsed.
constexpr size_t kMaxLineBytes = 256 * 1024;

std::string shown(double number) {
    char text[32];
    snprintf(text, sizeof text, "%.17g", number);
    return text;
}

// A whole number within [min, max], checked while it is still a double.
int wholeNumber(const json::Value &value, const std::string &what, int min, int max) {
    if (value.kind != json::Value::Number) throw json::ParseError(what + " is no number");
    const double number = value.number;
    if (number != std::floor(number)) throw json::ParseError(what + " " + shown(number) + " is no whole number");
    if (number < min || number > max)
        throw json::ParseError(what + " " + shown(number) + " is out of range (" + std::to_string(min) + " to " +
                               std::to_string(max) + ")");
    return static_cast<int>(number);
}

sim::RecordedScan scanOf(const json::Value &scan) {
    const json::Value &points = scan.at("points");
    if (points.kind != json::Value::Array) throw json::ParseError("'points' is no array");
    if (points.array.size() > static_cast<size_t>(kStepsPerTurn))
        throw json::ParseError(std::to_string(points.array.size()) + " values, more than the " +
                               std::to_string(kStepsPerTurn) + " steps of a turn");
    const auto chars = scan.object.find("chars");
    const int width = chars == scan.object.end() ? 3 : wholeNumber(chars->second, "chars", 2, 3);
    const int maxRange = (1 << (6 * width)) - 1;

    sim::RecordedScan recorded;
    recorded.group = std::max(wholeNumber(scan.at("group"), "group", 0, kMaxGroup), 1);
    // Recordings of streams carry the sensor's time of each scan.
    const auto sensorTime = scan.object.find("sensor_time_ms");
    if (sensorTime != scan.object.end())
        recorded.sensorTimeMs = wholeNumber(sensorTime->second, "sensor_time_ms", 0, INT_MAX);
    recorded.values.reserve(points.array.size());
    for (size_t i = 0; i < points.array.size(); ++i) {
        const json::Value &point = points.array[i];
        const std::string where = "point " + std::to_string(i) + ": ";
        const int step = wholeNumber(point.at("step"), where + "step", 0, kStepsPerTurn - 1);
        const int range = wholeNumber(point.at("range"), where + "range", 0, maxRange);
        recorded.values.push_back({step, range});
    }
    return recorded;
}

struct CloseFile {
    void operator()(FILE *file) const { fclose(file); }
};

// Reads the next line, without its line feed, into `line`; false at the end
// of the file. A line longer than kMaxLineBytes is cut there and `tooLong`
// set; what is left of it is not read.
bool readLine(FILE *in, std::string &line, bool &tooLong) {
    line.clear();
    tooLong = false;
    int c;
    while ((c = getc_unlocked(in)) != EOF) {
        if (c == '\n') return true;
        if (line.size() == kMaxLineBytes) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

}  // namespace

std::vector<sim::RecordedScan> loadReplay(const std::string &path) {
    std::unique_ptr<FILE, CloseFile> in(fopen(path.c_str(), "r"));
    if (!in) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
    std::vector<sim::RecordedScan> scans;
    std::string line;
    bool tooLong = false;
    for (int number = 1; readLine(in.get(), line, tooLong); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (tooLong)
            throw UsageError(where + "not a recorded scan: longer than " + std::to_string(kMaxLineBytes / 1024) +
                             " KiB");
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            scans.push_back(scanOf(json::parse(line)));
        } catch (const json::ParseError &e) {
            throw UsageError(where + "not a recorded scan: " + e.what());
        }
    }
    if (ferror(in.get())) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
    if (scans.empty()) throw UsageError(path + " holds no scan");
    scans.shrink_to_fit();
    return scans;
}

}  // namespace cli
