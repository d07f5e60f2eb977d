// Bounded polling, and the files that child programs write their output
// into, read while they run.
#ifndef RANGEFINDER_SERVICES_PROGRAMFILES_H
#define RANGEFINDER_SERVICES_PROGRAMFILES_H

#include <chrono>
#include <functional>
#include <string>

namespace localservices {

// Polls `condition` every 20 ms for up to `limit`; its last answer.
bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(30));

std::string readFile(const std::string &path);
// How often `text` occurs in the file.
int countIn(const std::string &path, const std::string &text);

}  // namespace localservices

#endif
