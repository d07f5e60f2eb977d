// A listening TCP socket on 127.0.0.1 for the plain-TCP side of a row.
#ifndef RANGEFINDER_BENCH_LOOPBACKLISTEN_H
#define RANGEFINDER_BENCH_LOOPBACKLISTEN_H

namespace bench {

// A socket listening on 127.0.0.1 at a port the system picks, which goes
// into `port`; -1 on failure.
int listenOnLoopback(int &port);

}  // namespace bench

#endif
