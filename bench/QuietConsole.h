// Silences the console while it lives: the library's console text goes
// nowhere (so, like a program that does not show it, the library skips
// formatting it), and standard output and standard error go to /dev/null
// for anything else. The library reports every exchange on the console,
// which would bury the benchmark's own output, and on a terminal cost a
// write per scan that the plain loops beside it do not make.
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
