// The closing lines of `rangefinder publish` and `rangefinder subscribe`,
// read back from their standard error for the tests and the benchmarks.
#ifndef RANGEFINDER_SERVICES_TOOLREPORTS_H
#define RANGEFINDER_SERVICES_TOOLREPORTS_H

#include <string>

namespace localservices {

struct PublisherReport {
    bool found = false;
    long offered = 0, sent = 0, dropped = 0, queueFull = 0, unsent = 0, lost = 0, reconnections = 0;
};
PublisherReport publisherReport(const std::string &errPath);

struct SubscriberReport {
    bool found = false;
    long written = 0, behind = 0, lostUpstream = 0, stale = 0, outOfOrder = 0, reconnections = 0, silent = 0;
};
SubscriberReport subscriberReport(const std::string &errPath);

// The last line of the file that holds `text`; empty if none does.
std::string lastLineWith(const std::string &path, const std::string &text);

}  // namespace localservices

#endif
