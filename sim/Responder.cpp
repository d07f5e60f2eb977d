// State shared by both protocol versions, and the SCIP 2.0 command set.
#include "Responder.h"

#include "Codec.h"
#include "LineSpeed.h"

#include <cstdio>

namespace sim {

namespace {

const char kOk2[] = "00";
// The two-character codes here get their check character and line feed from statusLine2; this one
// is already a whole line. Its 'b' is the check character of "99": 0x39 + 0x39 = 0x72, the low six
// bits are 0x32, and adding 0x30 gives 0x62.
const char kMeasureStatus[] = "99b\n";
const char kBadParameter2[] = "01";
const char kUsbRateRefused2[] = "03";
const char kBadScanRequest2[] = "04";
const char kUnknown2[] = "0E";
const char kLaserOff2[] = "10";

// A report line of SCIP 2.0: the text, ';', and the check character of the
// text before the ';'.
std::string reportLine(const std::string &text) { return text + ';' + checkChar(text) + '\n'; }

}  // namespace

// Guards the std::stoi calls below, which would throw on text without a leading number. Empty text
// is refused, and so are signs and blanks, which stoi alone would accept.
bool allDigits(const std::string &text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

Responder::Responder(const Config &config)
    : usb_(config.usb),
      endlessOnZero_(config.endlessOnZeroScans),
      protocol_(config.protocol),
      bitrate_(config.bitrate),
      laserOn_(config.protocol == 1),  // a SCIP 1.1 sensor starts with its laser on
      source_(config.noiseMm, config.seed, config.replay),
      clock_(config.clockStartMs, config.clockDriftPpm) {}

// `text` without the line feed is what commands are matched against; `line` is passed on untouched
// because replies begin with it as the echo.
Outcome Responder::respond(const std::string &line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return protocol_ == 1 ? respond1(text, line) : respond2(text, line);
}

// The echo must bring its own line feed, as none is added after it. In the reserved size, 2 stands
// for the status line's check character and line feed, and 1 for the empty line that closes the
// reply.
std::string Responder::reply2(const std::string &echo, const std::string &code, const std::string &data) const {
    std::string reply;
    reply.reserve(echo.size() + code.size() + 2 + data.size() + 1);
    reply += echo;
    reply += statusLine2(code);
    reply += data;
    reply += '\n';
    return reply;
}

// Four characters of six bits each hold the 24-bit stamp; with the check character and the line
// feed the line is six characters long.
std::string Responder::timeStampLine(SensorClock::TimePoint t) const {
    return checkedLine(encode(static_cast<int>(SensorClock::stamp24(clock_.at(t))), 4));
}

void Responder::appendScan(std::string &out, int first, int last, int group, int width, bool scip2,
                           SensorClock::TimePoint taken) {
    const std::vector<int> &ranges = source_.nextScan();
    if (scip2) out += timeStampLine(taken);
    clock_.recordScan(taken);
    // A scene without noise or recording is the same every turn: its data
    // lines are encoded once per request and then copied, which keeps the
    // sensor ahead of a host reading at full speed.
    EncodedScan &e = encoded_;
    // `check` is part of the key: lines encoded for SCIP 2.0 carry check characters and must not
    // be copied into a reply without them.
    const bool same =
        e.valid && e.first == first && e.last == last && e.group == group && e.width == width && e.check == scip2;
    if (!same || !source_.constant()) {
        e = EncodedScan{true, first, last, group, width, scip2, groupValues(ranges, first, last, group, width), {}};
        appendDataLines(e.lines, e.values, width, scip2);
        // With noise or a recording the entry stays invalid, so the next scan is encoded afresh
        // even for the same request.
        e.valid = source_.constant();
    }
    out += e.lines;
    // Kept for the tests that compare what a host decoded; bounded so that
    // a long run does not grow without end.
    if (sentScans_.size() >= kMaxSentScans) sentScans_.pop_front();
    // A copy, since the cached entry still needs its values. Scans sent from the cache are
    // recorded too, one entry for each scan.
    sentScans_.push_back(e.values);
}

// Leaves the laser as it is and does not restore laserBefore; reboot and the QT and RS commands
// set the laser themselves afterwards.
void Responder::stopMeasurement() { measurement_.active = false; }

// Puts laser, time adjustment and scan speed back to their starting values at the given rate. The
// clock, the cached lines and the recorded scans are kept.
void Responder::reboot(int rate) {
    stopMeasurement();
    laserOn_ = protocol_ == 1;
    timeAdjust_ = false;
    scanSpeedRpm_ = 600;
    bitrate_ = rate;
}

// A CR or TM of the wrong length falls through to the unknown-command reply, while scan requests
// are matched by their first two letters alone, so that a malformed one gets the scan handlers'
// own error code.
Outcome Responder::respond2(const std::string &text, const std::string &line) {
    if (text == "VV") return versionReport2(line);
    if (text == "PP") return parameterReport2(line);
    if (text == "II") return statusReport2(line);
    if (text == "BM") {
        laserOn_ = true;
        return {reply2(line, kOk2)};
    }
    if (text == "QT" || text == "RS") {
        stopMeasurement();
        laserOn_ = false;
        if (text == "QT") return {reply2(line, kOk2)};
        timeAdjust_ = false;
        scanSpeedRpm_ = 600;
        // The rate travels in the Outcome; bitrate_ is not changed here.
        return {reply2(line, kOk2), 19200};
    }
    if (text.size() == 4 && text.compare(0, 2, "CR") == 0) {
        std::string digits = text.substr(2);
        int number = allDigits(digits) ? std::stoi(digits) : -1;
        if (number < 0 || (number > 10 && number != 99)) return {reply2(line, kBadParameter2)};
        // Each unit takes 10 rpm off: "CR03" gives 570, and "CR10" the slowest, 500. Both 00 and
        // 99 restore 600.
        scanSpeedRpm_ = (number == 0 || number == 99) ? 600 : 600 - 10 * number;
        return {reply2(line, kOk2)};
    }
    if (text.compare(0, 2, "SS") == 0) return bitrateChange(text.substr(2), true, line);
    if (text.size() == 3 && text.compare(0, 2, "TM") == 0) return timeCommand(text[2], line);
    if (text.compare(0, 2, "GD") == 0 || text.compare(0, 2, "GS") == 0) return singleScan2(text, line);
    if (text.compare(0, 2, "MD") == 0 || text.compare(0, 2, "MS") == 0) return measure(text, line);
    return {reply2(line, kUnknown2)};
}

Outcome Responder::versionReport2(const std::string &line) const {
    std::string data = reportLine("VEND:Example Sensors") + reportLine("PROD:SIM-RF simulated range finder") +
                       reportLine("FIRM:1.0.0") + reportLine("PROT:SCIP 2.0") + reportLine("SERI:SIM00001");
    return {reply2(line, kOk2, data)};
}

Outcome Responder::parameterReport2(const std::string &line) const {
    std::string data =
        reportLine("MODL:SIM-RF") + reportLine("DMIN:" + std::to_string(kMinRangeMm)) +
        reportLine("DMAX:" + std::to_string(kMaxRangeMm)) + reportLine("ARES:" + std::to_string(kStepsPerTurn)) +
        reportLine("AMIN:" + std::to_string(kFirstFieldStep)) + reportLine("AMAX:" + std::to_string(kLastFieldStep)) +
        reportLine("AFRT:384") + reportLine("SCAN:600");
    return {reply2(line, kOk2, data)};
}

Outcome Responder::statusReport2(const std::string &line) const {
    // Only the four stamp characters are kept, because reportLine computes a check character over
    // the whole "TIME:" text.
    std::string stamp = timeStampLine(std::chrono::steady_clock::now()).substr(0, 4);
    std::string data = reportLine("MODL:SIM-RF") + reportLine(laserOn_ ? "LASR:ON" : "LASR:OFF") +
                       reportLine("SCSP:" + std::to_string(scanSpeedRpm_)) +
                       reportLine(measurement_.active ? "MESM:Measuring" : "MESM:Idle") +
                       reportLine("SBPS:" + std::to_string(bitrate_)) + reportLine("TIME:" + stamp) +
                       reportLine("STAT:sensor is working normally");
    return {reply2(line, kOk2, data)};
}

Outcome Responder::bitrateChange(const std::string &request, bool scip2, const std::string &line) {
    // Six digits of the rate, then the fixed tail the host appends.
    std::string digits = request.substr(0, 6);
    // Anything but six digits becomes rate 0, which has no speed code and so is refused as a bad
    // parameter. "019200" gives 19200.
    int rate = digits.size() == 6 && allDigits(digits) ? std::stoi(digits) : 0;
    auto reply = [&](const std::string &code) { return scip2 ? reply2(line, code) : reply1(line, code); };
    // Tested before the USB refusal, so an unknown rate is reported as a bad parameter on USB as
    // well.
    if (speedCode(rate) == 0) return {reply(scip2 ? kBadParameter2 : "1")};
    if (usb_) return {reply(scip2 ? kUsbRateRefused2 : "3")};
    return {reply(scip2 ? kOk2 : "0"), rate};
}

Outcome Responder::timeCommand(char mode, const std::string &line) {
    switch (mode) {
        case '0': timeAdjust_ = true; return {reply2(line, kOk2)};
        case '1':
            // The time is given only between TM0 and TM2.
            if (!timeAdjust_) return {reply2(line, kBadParameter2)};
            return {reply2(line, kOk2, timeStampLine(std::chrono::steady_clock::now()))};
        case '2': timeAdjust_ = false; return {reply2(line, kOk2)};
        default: return {reply2(line, kUnknown2)};
    }
}

// Reads first step, last step and a two-digit group from position `at`. Longer text passes, so
// callers that need an exact length test it themselves. The outputs may already be overwritten
// when the step range is refused.
bool parseScanRequest(const std::string &text, size_t at, int stepDigits, int &first, int &last, int &group) {
    size_t w = static_cast<size_t>(stepDigits);
    if (text.size() < at + 2 * w + 2) return false;
    std::string f = text.substr(at, w), l = text.substr(at + w, w), g = text.substr(at + 2 * w, 2);
    if (!allDigits(f) || !allDigits(l) || !allDigits(g)) return false;
    first = std::stoi(f);
    last = std::stoi(l);
    group = std::stoi(g);
    return first <= last && last <= kLastRequestStep;
}

Outcome Responder::singleScan2(const std::string &text, const std::string &line) {
    int first = 0, last = 0, group = 0;
    // "GD0044072501" is 2 + 4 + 4 + 2 = 12 characters: steps 44 to 725, group 1. A malformed
    // request is reported as such even with the laser off.
    if (text.size() != 12 || !parseScanRequest(text, 2, 4, first, last, group)) return {reply2(line, kBadScanRequest2)};
    if (!laserOn_) return {reply2(line, kLaserOff2)};
    int width = text[1] == 'S' ? 2 : 3;
    // Built in place: the data lines are most of the reply.
    std::string reply = line + statusLine2(kOk2);
    appendScan(reply, first, last, group, width, true, std::chrono::steady_clock::now());
    reply += '\n';
    return {std::move(reply)};
}

Outcome Responder::measure(const std::string &text, const std::string &line) {
    int first = 0, last = 0, group = 0;
    // Three digits follow the group, one for the interval and two for the scan count, making 15.
    // The length test comes first, so substr(12) stays within the text.
    if (text.size() != 15 || !parseScanRequest(text, 2, 4, first, last, group) || !allDigits(text.substr(12)))
        return {reply2(line, kBadScanRequest2)};
    int scans = std::stoi(text.substr(13, 2));
    Outcome outcome{reply2(line, kOk2)};
    // A count of 00 is then only acknowledged: a measurement already running goes on unchanged.
    if (scans == 0 && !endlessOnZero_) return outcome;

    // A request during a measurement finds the laser on because of that measurement, so the state
    // saved by the earlier one is carried over.
    bool laserBefore = measurement_.active ? measurement_.laserBefore : laserOn_;
    measurement_ = Measurement{};
    measurement_.active = true;
    // The echo up to the interval digit; nextBlock puts the current count in place of the
    // requested one.
    measurement_.head = text.substr(0, 13);
    measurement_.first = first;
    measurement_.last = last;
    measurement_.group = group;
    measurement_.width = text[1] == 'S' ? 2 : 3;
    measurement_.interval = text[12] - '0';
    measurement_.remaining = scans;
    measurement_.endless = scans == 0;
    measurement_.laserBefore = laserBefore;
    laserOn_ = true;  // the laser runs while the sensor measures
    return outcome;
}

std::string Responder::nextBlock(SensorClock::TimePoint taken) {
    Measurement &m = measurement_;
    if (!m.active) return {};
    // Counted down before the block is written, so a request for 03 scans yields blocks marked 02,
    // 01 and 00. An endless measurement shows 00 in each block.
    if (!m.endless) --m.remaining;
    char left[12];
    std::snprintf(left, sizeof left, "%02d", m.endless ? 0 : m.remaining);
    std::string block = m.head + left + '\n' + kMeasureStatus;
    appendScan(block, m.first, m.last, m.group, m.width, true, taken);
    block += '\n';
    // The block marked 00 is the last: the measurement ends and the laser returns to its state
    // before it. Later calls return an empty string.
    if (!m.endless && m.remaining <= 0) {
        m.active = false;
        laserOn_ = m.laserBefore;
    }
    return block;
}

}  // namespace sim
