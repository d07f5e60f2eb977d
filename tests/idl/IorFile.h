// Hand-over of an object reference between processes through a file.
#pragma once

#include <optional>
#include <string>

namespace iorfile {

// Writes text to a temporary file beside path and renames it into place,
// so a reader sees either no file or the whole reference. False on any
// failure, with nothing left behind.
bool writeAtomically(const std::string &path, const std::string &text);

// The file's text without trailing white space, or nothing if it cannot
// be read.
std::optional<std::string> read(const std::string &path);

}  // namespace iorfile
