/*
 * Passes a short text between processes through a file that appears under its final name only once
 * it is completely written.
 */
#include "IorFile.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace iorfile {

bool writeAtomically(const std::string &path, const std::string &text) {
    // The process id keeps two writing processes off each other's temporary file; staying in the
    // same directory lets rename replace the target in one step.
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written && flushed && closed && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

std::optional<std::string> read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = content.str();
    // For blank text find_last_not_of returns npos, and npos + 1 wraps to 0, so everything is
    // erased.
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

}  // namespace iorfile
