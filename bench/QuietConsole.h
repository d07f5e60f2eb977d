// Sends standard output and standard error to /dev/null while it lives: the
// library reports every exchange on the console, which would bury the
// benchmark's own output (and cost a terminal's speed besides).
#ifndef RANGEFINDER_BENCH_QUIET_CONSOLE_H
#define RANGEFINDER_BENCH_QUIET_CONSOLE_H

namespace bench {

class QuietConsole {
public:
    QuietConsole();
    ~QuietConsole();
    QuietConsole(const QuietConsole &) = delete;
    QuietConsole &operator=(const QuietConsole &) = delete;

private:
    int savedOut_ = -1;
    int savedErr_ = -1;
};

}  // namespace bench

#endif
