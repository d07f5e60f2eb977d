// The host's end of a simulated sensor's line, with plain POSIX I/O.
#ifndef RANGEFINDER_TESTS_SIM_HOSTLINE_H
#define RANGEFINDER_TESTS_SIM_HOSTLINE_H

#include <optional>
#include <string>
#include <vector>

class HostLine {
public:
    HostLine(const std::string &path, int bitrate);  // raw, at this speed
    ~HostLine();
    HostLine(const HostLine &) = delete;
    HostLine &operator=(const HostLine &) = delete;

    void setSpeed(int bitrate);
    void send(const std::string &text);
    // The next line (with its line feed), or nothing if none completes
    // within the time.
    std::optional<std::string> readLine(int timeoutMs = 3000);
    // Lines up to and including the end line; stops early on silence.
    std::vector<std::string> readReply(int timeoutMs = 3000);
    // Everything that arrives until the line stays silent for quietMs.
    std::string readUntilQuiet(int quietMs);
    // One read() after waiting up to timeoutMs: its result and errno.
    int readOnce(int timeoutMs, int &error);

private:
    int fd_ = -1;
    std::string pending_;
};

#endif
