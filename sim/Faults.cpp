// The faults that a test can script into a reply, and the two markers.
#include "Codec.h"
#include "SimSensor.h"

#include <algorithm>
#include <utility>

namespace sim {

// Neither marker ends in a line feed, so no real line can be taken for one.
const std::string kPause = "\x01<pause>";
const std::string kUnplug = "\x01<unplug>";

namespace faults {

namespace {
// A SCIP 2.0 status line holds two characters, a check character and the
// line feed; a SCIP 1.1 one is shorter.
bool isScip2StatusLine(const std::string &line) { return line.size() >= 4; }
}  // namespace

Fault silence() {
    return [](Lines &reply) { reply.clear(); };
}

Fault wrongEcho(const std::string &echoLine) { return replaceLine(0, echoLine); }

Fault status(const std::string &code) {
    return [code](Lines &reply) {
        if (reply.size() < 2) return;
        reply[1] = isScip2StatusLine(reply[1]) ? statusLine2(code) : code + '\n';
    };
}

Fault statusLine(const std::string &line) { return replaceLine(1, line); }

Fault dropEndLine() {
    return [](Lines &reply) {
        if (!reply.empty()) reply.pop_back();
    };
}

Fault keepLines(size_t n) {
    return [n](Lines &reply) {
        if (reply.size() > n) reply.resize(n);
    };
}

Fault insertLines(size_t at, const Lines &lines) {
    return [at, lines](Lines &reply) {
        size_t where = std::min(at, reply.size());
        reply.insert(reply.begin() + static_cast<std::ptrdiff_t>(where), lines.begin(), lines.end());
    };
}

Fault cutLine(size_t index, size_t keep) {
    return [index, keep](Lines &reply) {
        if (index >= reply.size() || keep >= reply[index].size()) return;
        std::string rest = reply[index].substr(keep);
        reply[index].resize(keep);
        auto after = reply.begin() + static_cast<std::ptrdiff_t>(index) + 1;
        reply.insert(after, {kPause, rest});
    };
}

Fault replaceLine(size_t index, const std::string &line) {
    return [index, line](Lines &reply) {
        if (index < reply.size()) reply[index] = line;
    };
}

Fault corrupt(size_t index, size_t column, char c) {
    return [index, column, c](Lines &reply) {
        if (index < reply.size() && column < reply[index].size()) reply[index][column] = c;
    };
}

Fault replace(const Lines &whole) {
    return [whole](Lines &reply) { reply = whole; };
}

Fault unplugAfter(size_t lines) { return insertLines(lines, {kUnplug}); }

Fault chain(std::vector<Fault> all) {
    return [all = std::move(all)](Lines &reply) {
        for (const Fault &f : all) f(reply);
    };
}

}  // namespace faults
}  // namespace sim
