// What the program says while the library connects: one line for each bit
// rate and protocol that did not answer, and a word before the full
// detection's long wait, instead of the library's own text for every probe
// (its status lines and the failures of the probes that were meant to fail).
#ifndef RANGEFINDER_ACQUIRE_CONNECTREPORT_H
#define RANGEFINDER_ACQUIRE_CONNECTREPORT_H

namespace cli {

class ConnectReport {
public:
    // Verbose: the library's text goes where it went, unchanged. Otherwise
    // the library's console comes here until destruction, which routes it
    // back to the standard error stream, where the program keeps it.
    explicit ConnectReport(bool verbose);
    ~ConnectReport();
    ConnectReport(const ConnectReport &) = delete;
    ConnectReport &operator=(const ConnectReport &) = delete;

private:
    static void take(int kind, const char *line, void *self);
    void progress(const char *line);
    // Says that the quick probe under way found nothing, if one is.
    void closeProbe();

    bool verbose_;
    int probeVersion_ = 0;  // the quick probe under way; 0: none
    int probeRate_ = 0;
};

}  // namespace cli

#endif
