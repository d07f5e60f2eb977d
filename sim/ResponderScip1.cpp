// The SCIP 1.1 command set: no check characters, one-character status.
#include "Codec.h"
#include "Responder.h"

namespace sim {

namespace {
const char kOk1[] = "0";
const char kLaserOff1[] = "1";
// The same digit as kLaserOff1: the host tells them apart by the command it sent, L or G.
const char kBadParameter1[] = "1";
const char kBadScanRequest1[] = "4";
const char kUnknown1[] = "E";
}  // namespace

std::string Responder::reply1(const std::string &echo, const std::string &code, const std::string &data) const {
    // The echo already ends in its line feed. Without data the reply is echo, status and an empty
    // line.
    return echo + code + '\n' + data + '\n';
}

Outcome Responder::respond1(const std::string &text, const std::string &line) {
    if (text == "V") {
        const std::string data =
            "VEND:Example Sensors\nPROD:SIM-RF simulated range finder\nFIRM:1.0.0\nPROT:SCIP 1.1\nSERI:SIM00001\n";
        return {reply1(line, kOk1, data)};
    }
    if (text == "SCIP2.0") {
        // This reply still has the SCIP 1.1 form; the next command goes to respond2, with the
        // laser off until BM or a measurement.
        protocol_ = 2;
        laserOn_ = false;
        return {reply1(line, kOk1)};
    }
    if (text.size() == 2 && text[0] == 'L') {
        if (text[1] != '0' && text[1] != '1') return {reply1(line, kBadParameter1)};
        laserOn_ = text[1] == '1';
        return {reply1(line, kOk1)};
    }
    // Too few digits, as in "S192", pass here and are refused with 1 by bitrateChange; a non-digit
    // falls through to E.
    if (text.size() > 1 && text[0] == 'S' && allDigits(text.substr(1, 6)))
        return bitrateChange(text.substr(1), false, line);
    if (text.size() > 1 && text[0] == 'G' && allDigits(text.substr(1, 1))) return singleScan1(text, line);
    return {reply1(line, kUnknown1)};
}

Outcome Responder::singleScan1(const std::string &text, const std::string &line) {
    int first = 0, last = 0, group = 0;
    // "G04472501" has the nine characters: G, 044, 725 and 01.
    if (text.size() != 9 || !parseScanRequest(text, 1, 3, first, last, group)) return {reply1(line, kBadScanRequest1)};
    if (!laserOn_) return {reply1(line, kLaserOff1)};
    std::string data;
    appendScan(data, first, last, group, 2, false, std::chrono::steady_clock::now());
    return {reply1(line, kOk1, data)};
}

}  // namespace sim
