/*
 * Polls a condition against a deadline, and reads whole files afresh on each call, so that output
 * still being written can be watched.
 */
#include "ProgramFiles.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace localservices {

bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // One last try at the deadline, so a condition that came true during the final sleep still
        // counts.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int countIn(const std::string &path, const std::string &text) {
    const std::string all = readFile(path);
    int count = 0;
    // Counts without overlap: "aa" occurs twice in "aaaa". An empty text would never advance, so
    // it must not be passed.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
}

}  // namespace localservices
