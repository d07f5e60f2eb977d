// Records what the simulated sensor sends, byte for byte, so that a plain
// peer can send the very same reply.
#ifndef RANGEFINDER_BENCH_SIM_CAPTURE_H
#define RANGEFINDER_BENCH_SIM_CAPTURE_H

#include <string>
#include <vector>

namespace bench {

// Starts a simulated SCIP2 sensor at full speed, sends it the set-up
// commands (each answered by one reply), then the command, and returns the
// bytes of its answer up to `replies` reply ends. Throws std::runtime_error
// if the sensor does not answer.
std::string recordSimReply(const std::vector<std::string> &setup, const std::string &command, int replies);

// The text cut after every reply end (a line feed right after a line feed).
std::vector<std::string> splitReplies(const std::string &text);

}  // namespace bench

#endif
