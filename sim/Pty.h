// The pseudo-terminal the sensor sits behind. The sensor keeps a slave
// descriptor of its own open for the pty's whole life, so that the line's
// settings survive between host opens and the master never sees a hang-up.
#ifndef RANGEFINDER_SIM_PTY_H
#define RANGEFINDER_SIM_PTY_H

#include <string>

namespace sim {

class Pty {
public:
    Pty();  // throws std::runtime_error when no pty can be had
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    int master() const { return master_; }  // non-blocking; -1 once closed
    const std::string &path() const { return path_; }
    // Bytes written to the master that the host has not read yet.
    int unreadByHost() const;
    // Closes both ends: the host's reads fail from then on.
    void close();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace sim

#endif
