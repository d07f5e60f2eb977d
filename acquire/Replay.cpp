#include "Replay.h"

#include "Errors.h"
#include "Json.h"
#include "McapReplay.h"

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

}  // namespace

// A scan's values come as "points" (each with its step and range, as the
// JSON lines have them) or as "ranges" from the step "first" on (as the
// MCAP recordings' own records have them).
sim::RecordedScan recordedScanOf(const json::Value &scan) {
    const auto ranges = scan.object.find("ranges");
    const bool plain = ranges != scan.object.end();
    const json::Value &values = plain ? ranges->second : scan.at("points");
    if (values.kind != json::Value::Array) throw json::ParseError(plain ? "'ranges' is no array" : "'points' is no array");
    if (values.array.size() > static_cast<size_t>(kStepsPerTurn))
        throw json::ParseError(std::to_string(values.array.size()) + " values, more than the " +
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
    const int first = plain ? wholeNumber(scan.at("first"), "first", 0, kStepsPerTurn - 1) : 0;
    recorded.values.reserve(values.array.size());
    for (size_t i = 0; i < values.array.size(); ++i) {
        const json::Value &value = values.array[i];
        const std::string where = (plain ? "range " : "point ") + std::to_string(i) + ": ";
        if (plain) {
            const int step = first + static_cast<int>(i) * recorded.group;
            if (step >= kStepsPerTurn) throw json::ParseError(where + "past the turn's last step");
            recorded.values.push_back({step, wholeNumber(value, where + "range", 0, maxRange)});
        } else {
            const int step = wholeNumber(value.at("step"), where + "step", 0, kStepsPerTurn - 1);
            recorded.values.push_back({step, wholeNumber(value.at("range"), where + "range", 0, maxRange)});
        }
    }
    return recorded;
}

namespace {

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
    if (isMcapFile(in.get())) return loadMcapReplay(path);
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
            scans.push_back(recordedScanOf(json::parse(line)));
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
