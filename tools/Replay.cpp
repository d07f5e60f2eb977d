/*
 * Reads a file of JSON lines into full turns of ranges, one turn for each line that is not blank.
 * loadReplay parses a line and checks that its points are an array, then turnOf spreads them over
 * the turn. One bad line rejects the whole file, with its line number in the message.
 */
#include "Replay.h"

#include "Errors.h"
#include "Json.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace cli {

namespace {

constexpr int kStepsPerTurn = 1024;

// With a group of 3, a point at step 44 with range 500 sets steps 44, 45 and 46 to 500. A group
// below 1 counts as 1, steps outside 0 to 1023 are dropped, and where points overlap the later one
// wins.
std::vector<int> turnOf(const json::Value &scan) {
    int group = static_cast<int>(scan.at("group").number);
    if (group < 1) group = 1;
    std::vector<int> turn(kStepsPerTurn, 0);
    for (const json::Value &point : scan.at("points").array) {
        int step = static_cast<int>(point.at("step").number);
        int range = static_cast<int>(point.at("range").number);
        for (int s = step; s < step + group; ++s)
            if (s >= 0 && s < kStepsPerTurn) turn[s] = range;
    }
    return turn;
}

}  // namespace

std::vector<std::vector<int>> loadReplay(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
    std::vector<std::vector<int>> turns;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Blank lines are skipped but still counted, so the number in an error matches the line an
        // editor shows.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            json::Value scan = json::parse(line);
            if (scan.at("points").kind != json::Value::Array) throw json::ParseError("'points' is no array");
            turns.push_back(turnOf(scan));
        } catch (const json::ParseError &e) {
            throw UsageError(path + ":" + std::to_string(number) + ": not a recorded scan: " + e.what());
        }
    }
    if (turns.empty()) throw UsageError(path + " holds no scan");
    return turns;
}

}  // namespace cli
