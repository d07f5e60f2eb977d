// Splitting the tool's text output for the tests.
#ifndef RANGEFINDER_TESTS_TOOLS_TEXT_H
#define RANGEFINDER_TESTS_TOOLS_TEXT_H

#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

inline std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

inline bool contains(const std::string &text, const std::string &piece) {
    return text.find(piece) != std::string::npos;
}

// The range column (5th) of the tool's CSV output, header row left out.
inline std::vector<int> csvRanges(const std::string &csv) {
    std::vector<int> ranges;
    std::vector<std::string> lines = split(csv, '\n');
    for (size_t i = 1; i < lines.size(); ++i) ranges.push_back(std::stoi(split(lines[i], ',').at(4)));
    return ranges;
}

}  // namespace tooltest

#endif
