/*
 * Opens a pseudo-terminal pair, sets the line to raw mode and makes the master non-blocking. The
 * constructor either completes all of this or closes what it opened and throws. close() may be
 * called repeatedly, since it sets both descriptors to -1.
 */
#include "Pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {
[[noreturn]] void fail(const char *what) {
    throw std::runtime_error(std::string("pty: ") + what + ": " + std::strerror(errno));
}
}  // namespace

Pty::Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        // close() can overwrite errno, so the cause is saved for the message. A throwing
        // constructor gets no destructor call, hence the explicit close.
        int saved = errno;
        close();
        errno = saved;
        fail("grantpt/unlockpt/ptsname");
    }
    path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio;
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        int saved = errno;
        close();
        errno = saved;
        fail("opening the slave");
    }
    cfmakeraw(&tio);
    int flags = fcntl(master_, F_GETFL);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0 || flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        int saved = errno;
        close();
        errno = saved;
        fail("setting up the line");
    }
}

Pty::~Pty() { close(); }

int Pty::unreadByHost() const {
    int count = 0;
    // Asked on the slave, FIONREAD counts the input waiting there, which is what the master wrote.
    if (slave_ < 0 || ioctl(slave_, FIONREAD, &count) != 0) return 0;
    return count;
}

void Pty::close() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = -1;
    slave_ = -1;
}

}  // namespace sim
