// The sensor's protocol state and its answers: what it replies to each
// command line in SCIP 1.1 or SCIP 2.0, and the data blocks of a running
// measurement. It does no I/O; the serving thread writes what it returns.
#ifndef RANGEFINDER_SIM_RESPONDER_H
#define RANGEFINDER_SIM_RESPONDER_H

#include "Scene.h"
#include "SensorClock.h"
#include "SimSensor.h"

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace sim {

// A reply is one text, its lines back to back (each ends in its line feed),
// so that it goes out as it was built; only a fault splits it into Lines.
struct Outcome {
    std::string reply;
    int rateAfterReply = 0;  // bit rate to switch to once the reply is written; 0: none
};

class Responder {
public:
    explicit Responder(const Config &config);

    // The reply to one command line (with its line feed, never empty).
    Outcome respond(const std::string &line);

    // A measurement with data blocks still to send.
    bool streaming() const { return measurement_.active; }
    // Turns the running measurement lets pass between two scans it sends
    // (its command's scan interval).
    int skippedTurns() const { return measurement_.interval; }
    // The next data block of the running measurement, its scan taken at
    // `taken`; empty when none runs.
    std::string nextBlock(SensorClock::TimePoint taken);
    const SensorClock &clock() const { return clock_; }
    // Milliseconds a recording puts between the last scan and the next; 0 if none.
    double recordedGapMs() const { return source_.recordedGapMs(); }

    void setBitrate(int rate) { bitrate_ = rate; }
    // Back to the state of a freshly booted sensor, at this bit rate.
    void reboot(int rate);

    int protocol() const { return protocol_; }
    int bitrate() const { return bitrate_; }
    bool laserOn() const { return laserOn_; }
    bool timeAdjust() const { return timeAdjust_; }
    // The last kMaxSentScans scans sent, oldest first.
    const std::deque<std::vector<int>> &sentScans() const { return sentScans_; }
    static constexpr size_t kMaxSentScans = 1000;

private:
    struct Measurement {
        bool active = false;
        std::string head;  // the command up to its scans field
        int first = 0, last = 0, group = 0, width = 3;
        int interval = 0;
        int remaining = 0;  // blocks still to send; unused when endless
        bool endless = false;
        bool laserBefore = false;
    };
    // The data lines of the last scan and what they were made from.
    struct EncodedScan {
        bool valid = false;  // may be sent again: the scene did not change
        int first = 0, last = 0, group = 0, width = 0;
        bool check = false;
        std::vector<int> values;
        std::string lines;
    };
    struct ScanRequest {
        int first = 0, last = 0, group = 0;
    };

    Outcome respond2(const std::string &text, const std::string &line);
    Outcome respond1(const std::string &text, const std::string &line);
    // Echo, status line, the data lines as they stand, and the end line.
    std::string reply2(const std::string &echo, const std::string &code, const std::string &data = {}) const;
    std::string reply1(const std::string &echo, const std::string &code, const std::string &data = {}) const;
    // Appends the data lines of one scan taken at `taken`: time stamp
    // (SCIP 2.0) and the values.
    void appendScan(std::string &out, int first, int last, int group, int width, bool scip2,
                    SensorClock::TimePoint taken);

    Outcome versionReport2(const std::string &line) const;
    Outcome parameterReport2(const std::string &line) const;
    Outcome statusReport2(const std::string &line) const;
    Outcome bitrateChange(const std::string &digits, bool scip2, const std::string &line);
    Outcome timeCommand(char mode, const std::string &line);
    Outcome singleScan2(const std::string &text, const std::string &line);
    Outcome measure(const std::string &text, const std::string &line);
    Outcome singleScan1(const std::string &text, const std::string &line);

    void stopMeasurement();
    std::string timeStampLine(SensorClock::TimePoint t) const;

    bool usb_;
    bool endlessOnZero_;
    int protocol_;
    int bitrate_;
    bool laserOn_;
    bool timeAdjust_ = false;
    int scanSpeedRpm_ = 600;
    Measurement measurement_;
    ScanSource source_;
    EncodedScan encoded_;
    std::deque<std::vector<int>> sentScans_;
    SensorClock clock_;
};

// True if every character of the text is a decimal digit (and there is one).
bool allDigits(const std::string &text);

// Parses a scan request's fields starting at `at`: first and last step of
// `stepDigits` digits each, then a grouping of two. False unless all are
// digits and ask for steps the sensor has (first <= last <= 768).
bool parseScanRequest(const std::string &text, size_t at, int stepDigits, int &first, int &last, int &group);

}  // namespace sim

#endif
