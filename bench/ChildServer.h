// A server program run as a child process, whose first lines of standard
// output say where to reach it. Every wait on it is bounded.
#ifndef RANGEFINDER_BENCH_CHILD_SERVER_H
#define RANGEFINDER_BENCH_CHILD_SERVER_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

class ChildServer {
public:
    // Starts the program; throws std::runtime_error if it can't be started.
    ChildServer(const std::string &program, const std::vector<std::string> &args);
    // Waits a while for the child to end by itself, then ends it.
    ~ChildServer();
    ChildServer(const ChildServer &) = delete;
    ChildServer &operator=(const ChildServer &) = delete;

    // The next line of its output without the line feed; throws
    // std::runtime_error if none comes within the time.
    std::string readLine(double timeoutSeconds);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

}  // namespace bench

#endif
