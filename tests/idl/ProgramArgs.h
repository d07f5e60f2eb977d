// Command-line numbers of the ScanSink programs.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <optional>

// A decimal count from 1 to max, or nothing.
inline std::optional<unsigned long> parseCount(const char *text, unsigned long max) {
    if (!text || *text < '0' || *text > '9') return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > max) return std::nullopt;
    return value;
}
