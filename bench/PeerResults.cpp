/*
 * Parses a result line into numbers, picks quantiles from a set of values and formats seconds as
 * whole microseconds.
 */
#include "PeerResults.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace bench {

std::vector<double> numbersAfter(const std::string &line, const std::string &word) {
    if (line.compare(0, word.size(), word) != 0) throw std::runtime_error("unexpected peer line: " + line);
    std::istringstream in(line.substr(word.size()));
    std::vector<double> numbers;
    // Reading ends at the first non-number, keeping what came before.
    for (double value; in >> value;) numbers.push_back(value);
    return numbers;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cast rounds to the nearest index: four values at q = 0.5 give 1.5 +
    // 0.5 = 2, the third smallest.
    const size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

std::string micros(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
    return text;
}

}  // namespace bench
