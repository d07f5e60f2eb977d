// The sensor library's console text inside Python: while a call of this
// module runs, the calling thread's lines are kept in a transcript; once
// the call is back under the interpreter lock they go to the logger
// "rangefinder" (progress at DEBUG, failures at INFO), and the failures
// become the reason an exception carries.
#ifndef RANGEFINDER_PYTHON_CONSOLE_LOG_H
#define RANGEFINDER_PYTHON_CONSOLE_LOG_H

#include <cstddef>
#include <string>
#include <vector>

namespace pyrf {

struct ConsoleLine {
    int kind;  // SCIP_CONSOLE_PROGRESS or SCIP_CONSOLE_FAILURE
    std::string text;
};

// The console lines of one call, at most kMaxLines of them (a call that
// drains a chattering line could produce any number); later ones are
// counted, not kept.
class Transcript {
public:
    static constexpr size_t kMaxLines = 2000;

    void add(int kind, const char *line);
    // From now on progress lines are kept only if the logger passes DEBUG:
    // for a call whose progress text is no part of its result (a scan's
    // status line, at every scan), so that no line nobody logs is kept.
    // Needs the interpreter lock.
    void keepProgressOnlyIfLogged();
    const std::vector<ConsoleLine> &lines() const { return lines_; }
    // The distinct failure lines in order, at most `limit`, joined by "; "
    // (tabs as spaces); empty when the call reported no failure.
    std::string reasons(size_t limit = 4) const;
    // Hands every line to the logger. Needs the interpreter lock.
    void log() const;

private:
    std::vector<ConsoleLine> lines_;
    size_t dropped_ = 0;
    bool keepProgress_ = true;
};

// While one lives, the library's console text on this thread goes to the
// transcript. Nests: the previous one is restored on destruction.
class Recording {
public:
    explicit Recording(Transcript &transcript);
    ~Recording();
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

private:
    Transcript *previous_;
};

// Points the library's console at this module; called once, at import.
// Text from a thread with no recording goes to the logger directly.
void routeConsole();

}  // namespace pyrf

#endif
