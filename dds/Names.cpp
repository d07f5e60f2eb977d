/*
 * Checks a ROS 2 topic name and turns it into the DDS topic names for the two message types,
 * throwing std::invalid_argument on a bad name.
 */
#include "Names.h"

#include <cctype>
#include <stdexcept>

namespace rfdds {

std::string topicName(const std::string &name) {
    // Only one leading slash is dropped: "/scan" becomes "scan", while "//scan" keeps one and is
    // refused below for an empty part.
    const std::string bare = !name.empty() && name.front() == '/' ? name.substr(1) : name;
    const auto refuse = [&name](const char *why) {
        throw std::invalid_argument("the name '" + name + "' is not a ROS 2 topic name: " + why);
    };
    // Must come first, as back() needs a non-empty string.
    if (bare.empty()) refuse("it is empty");
    if (bare.back() == '/') refuse("it ends in '/'");
    bool partStart = true;
    for (const char c : bare) {
        if (c == '/') {
            if (partStart) refuse("it has an empty part");
            partStart = true;
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes above 127 are refused whatever the locale says of them.
        if (c != '_' && (u > 127 || !std::isalnum(u)))
            refuse("it has a character other than letters, digits, '_' and '/'");
        if (partStart && std::isdigit(u)) refuse("a part starts with a digit");
        partStart = false;
    }
    return bare;
}

std::string laserScanTopic(const std::string &name) { return "rt/" + topicName(name); }

std::string recordTopic(const std::string &name) { return "rangefinder/" + topicName(name); }

}  // namespace rfdds
