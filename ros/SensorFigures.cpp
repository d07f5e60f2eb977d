#include "SensorFigures.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace rosnode {

namespace {

// A report's value as a whole number from `least` to below a million.
std::optional<int> fieldNumber(const std::string &text, const char *name, int least) {
    const std::string key = std::string("\n") + name + ":";
    const std::string padded = "\n" + text;
    const size_t at = padded.find(key);
    if (at == std::string::npos) return std::nullopt;
    const char *start = padded.c_str() + at + key.size();
    char *end = nullptr;
    const long value = std::strtol(start, &end, 10);
    // The value ends at its check character's separator or at the line's end.
    const bool whole = end != start && (*end == ';' || *end == '\n' || *end == '\0');
    if (!whole || value < least || value >= 1000000) return std::nullopt;
    return static_cast<int>(value);
}

void keepProgress(int kind, const char *line, void *user) {
    if (kind == SCIP_CONSOLE_PROGRESS) {
        std::string &text = *static_cast<std::string *>(user);
        text += line;
        text += '\n';
    } else {
        fprintf(stderr, "%s\n", line);
    }
}

}  // namespace

SensorFigures figuresFromReport(const std::string &text) {
    SensorFigures figures;
    // Steps and ranges may be 0; what the times divide by may not.
    struct Field {
        const char *name;
        int *value;
        int least;
    } fields[] = {{"DMIN", &figures.minRangeMm, 0},    {"DMAX", &figures.maxRangeMm, 1},
                  {"ARES", &figures.stepsPerTurn, 1},  {"AMIN", &figures.firstStep, 0},
                  {"AMAX", &figures.lastStep, 0},      {"AFRT", &figures.frontStep, 0},
                  {"SCAN", &figures.turnsPerMinute, 1}};
    for (const Field &field : fields) {
        const std::optional<int> value = fieldNumber(text, field.name, field.least);
        if (!value) continue;
        *field.value = *value;
        figures.reported = true;
    }
    return figures;
}

SensorFigures readFigures(tPort *port) {
    if (port->version != 2) return SensorFigures();
    std::string text;
    scipSetConsole(keepProgress, &text);
    const int result = scip2ShowParameter(port);
    scipSetConsole(nullptr, nullptr);
    return result == 0 ? figuresFromReport(text) : SensorFigures();
}

}  // namespace rosnode
