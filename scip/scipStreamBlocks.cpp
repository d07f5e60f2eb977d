// The blocks of a running stream in each protocol: every line checked, a
// broken block skipped to its end, the scan's times stamped.
#include "scipStreamState.h"

#include "scipIo.h"
#include "scipReply.h"
#include "scipWire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using scip::Block;
using scip::isEndLine;
using scip::kBlockPauseSeconds;
using scip::kLineBufSize;
using scip::Stamp;
using scip::StampedLine;
using scip::LineReader;
using scip::nextStreamLine;
using scip::readStreamLine;
using scip::streamBound;
using scip::kBlockPauseMs;

namespace {

// A line quoted in a reason: without its line feed, at most 40 characters.
struct Quoted {
    char text[48];
    explicit Quoted(const char *line) {
        size_t n = strcspn(line, "\n");
        if (n > 40) n = 40;
        memcpy(text, line, n);
        text[n] = '\0';
    }
};

bool isOurEcho(const scipStream &s, const char *line, const StampedLine &info) {
    return scip::echoFits(scip::EchoRule::streamBlock, line, info.length, s.cmd, s.cmdLength);
}

// The next line: an echo held back from the last block, or one from the line.
LineReader::Result takeLine(scipStream &s, char *line, double silence, StampedLine &info) {
    if (s.echoHeld) {
        s.echoHeld = false;
        memcpy(line, s.heldEcho, sizeof s.heldEcho);
        info = s.heldEchoLine;
        return LineReader::kLine;
    }
    return readStreamLine(s, line, silence, info);
}

void holdEcho(scipStream &s, const char *line, const StampedLine &info) {
    memcpy(s.heldEcho, line, info.length);
    s.heldEcho[info.length] = '\0';
    s.heldEchoLine = info;
    s.heldEchoLine.text = s.heldEcho;
    s.echoHeld = true;
}

Block lineEnded(scipStream &s, LineReader::Result result, double silence) {
    if (result == LineReader::kSilent)
        return streamReason(s, Block::kEnded,
                            "nothing came for %.1f s: the sensor reset, left measurement or stopped answering",
                            silence);
    if (s.reader.error() != 0) return streamReason(s, Block::kEnded, "the line failed: %s", strerror(s.reader.error()));
    return streamReason(s, Block::kEnded, "the line hung up (unplugged?)");
}

// The rest of a block that broke off: lines up to its end line, or up to
// the echo of the next block (held for the next read).
LineReader::Result skipToEnd(scipStream &s, double silence) {
    char line[kLineBufSize];
    StampedLine info;
    for (;;) {
        LineReader::Result r = readStreamLine(s, line, silence, info);
        if (r != LineReader::kLine) return r;
        if (isEndLine(line)) return r;
        if (s.version == 2 && isOurEcho(s, line, info)) {
            holdEcho(s, line, info);
            return r;
        }
    }
}

// A block that stopped mid-way: its rest, if it comes, is skipped first.
Block pausedInBlock(scipStream &s, const char *where) {
    s.resync = true;
    return streamReason(s, Block::kLost, "the line paused for %.1f s in the %s (cut line)", kBlockPauseSeconds, where);
}

// Gathers data lines up to the end line into the stream's text. kScan when
// the text holds exactly the stream's values (`end`: the end line);
// otherwise the reason is set. The lines are read where they lie in the
// reader's buffer; the full checked lines that it holds, nearly all of a
// block, go in one pass, each checked and copied at once.
Block readDataLines(scipStream &s, StampedLine &end) {
    scip::DataBlockReader block(s.reader, s.format, scip::DataLineRule::stream, s.text);
    StampedLine info;
    bool broken = false;
    for (;;) {
        scip::DataLine judged{};
        LineReader::Result r = block.next(info, judged, streamBound(kBlockPauseSeconds), kBlockPauseMs);
        if (r == LineReader::kGone) return lineEnded(s, r, kBlockPauseSeconds);
        if (r != LineReader::kLine) return broken ? (s.resync = true, Block::kLost) : pausedInBlock(s, "data lines");
        if (judged.kind == scip::DataLine::end) {
            end = info;
            break;
        }
        if (s.format.checked && isOurEcho(s, info.text, info)) {
            holdEcho(s, info.text, info);
            return broken ? Block::kLost : streamReason(s, Block::kLost, "the block's end line is missing");
        }
        if (broken) continue;
        if (judged.kind == scip::DataLine::data && block.append(info, judged)) continue;
        broken = true;
        block.stopPass();
        if (judged.kind == scip::DataLine::badLength)
            streamReason(s, Block::kLost, "data line %d of %zu characters", block.number(), info.length);
        else if (judged.kind == scip::DataLine::badCheck)
            streamReason(s, Block::kLost, "data line %d: wrong check character", block.number());
        else
            streamReason(s, Block::kLost, "more than %d values", s.count);
    }
    const size_t length = block.length();
    if (broken) return Block::kLost;
    // Terminated: a value out of range is reported with the text from its
    // character to the end.
    s.text.text[length] = '\0';
    if (length != s.text.capacity)
        return streamReason(s, Block::kLost, "%zu characters of values instead of %zu (%d values)", length,
                            s.text.capacity, s.count);
    return Block::kScan;
}

// A block whose echo or status line is not what a block's is: a lost scan,
// or the end of the stream when the sensor answered a command instead.
Block brokenHead(scipStream &s, const char *echoLine, const char *statusLine, bool echoOk, bool measuring) {
    const Quoted echoText(echoLine);
    const Quoted status(statusLine);
    if (!echoOk && !measuring) {
        // The reply to a command rather than a block: the sensor stopped
        // measuring (someone sent it "QT", say) or was never measuring.
        char line[kLineBufSize];
        StampedLine info;
        LineReader::Result r = readStreamLine(s, line, kBlockPauseSeconds, info);
        if (r == LineReader::kLine && isEndLine(line))
            return streamReason(s, Block::kEnded, "the sensor left measurement: it answered \"%s\" with status \"%s\"",
                                echoText.text, status.text);
        if (r == LineReader::kLine && isOurEcho(s, line, info))
            holdEcho(s, line, info);
        else
            s.resync = r == LineReader::kLine;
    }
    if (!echoOk) {
        s.resync = s.resync || measuring;
        return streamReason(s, Block::kLost, "wrong echo \"%s\"", echoText.text);
    }
    s.resync = true;
    return streamReason(s, Block::kLost, "status \"%s\" instead of \"99b\"", status.text);
}

void fillScan(scipStream &s, scipScan &scan) {
    scip::decodeBlockText(s.text.text, s.format.width, s.values, s.count);
    scan.values = s.values;
    scan.count = s.count;
    scan.first = s.first;
    scan.last = s.last;
    scan.group = s.group;
}

// A line inside a block did not come: the line's end, or a pause in the
// part of the block named by `where`.
Block missingInBlock(scipStream &s, LineReader::Result r, const char *where) {
    if (r == LineReader::kGone) return lineEnded(s, r, kBlockPauseSeconds);
    return pausedInBlock(s, where);
}

// A SCIP2 block's head: the echo (kept in echoLine: a reason may quote it
// after the status line has come), the status and the time stamp line.
// kScan when they are whole.
Block readBlockHead(scipStream &s, char *echoLine, StampedLine &echo, uint32_t &stamp) {
    if (s.resync) {
        s.resync = false;
        LineReader::Result r = skipToEnd(s, s.silence);
        if (r != LineReader::kLine) return lineEnded(s, r, s.silence);
    }
    LineReader::Result r = takeLine(s, echoLine, s.silence, echo);
    if (r != LineReader::kLine) return lineEnded(s, r, s.silence);
    const bool echoOk = isOurEcho(s, echoLine, echo);

    char line[kLineBufSize];
    StampedLine info;
    r = readStreamLine(s, line, kBlockPauseSeconds, info);
    if (r != LineReader::kLine) return missingInBlock(s, r, "status line");
    const bool measuring = scip::isMeasureBlockStatus(line);
    if (!echoOk || !measuring) return brokenHead(s, echoLine, line, echoOk, measuring);

    r = readStreamLine(s, line, kBlockPauseSeconds, info);
    if (r != LineReader::kLine) return missingInBlock(s, r, "time stamp line");
    if (!scip::timeStampFits(scip::TimeStampRule::exact, line, info.length)) {
        s.resync = !isEndLine(line);
        return streamReason(s, Block::kLost, "time stamp line \"%s\" does not decode", Quoted(line).text);
    }
    stamp = scip::timeStampValue(line);
    return Block::kScan;
}

}  // namespace

namespace scip {

LineReader::Result nextStreamLine(scipStream &s, double silence, StampedLine &line) {
    const LineReader::Result r = s.reader.next(line, streamBound(silence), static_cast<int>(silence * 1000.0));
    return r == LineReader::kDeadline ? LineReader::kSilent : r;
}

LineReader::Result readStreamLine(scipStream &s, char *buf, double silence, StampedLine &line) {
    const LineReader::Result r = nextStreamLine(s, silence, line);
    const size_t length = r == LineReader::kLine ? line.length : 0;
    memcpy(buf, line.text, length);
    buf[length] = '\0';
    line.text = buf;
    return r;
}

Block streamReason(scipStream &s, Block result, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(s.reason, sizeof s.reason, format, args);
    va_end(args);
    return result;
}

void stampScan(scipStream &s, scipScan &scan, const StampedLine &echo, const StampedLine &end, bool hasSensorTime,
               uint64_t sensorMs) {
    // The reads that brought the echo's and the end line's last characters
    // tell the line's pace; the echo's read tells how far into the block
    // the line had got when it was stamped.
    s.pace.add(end.arrivedUpTo - echo.arrivedUpTo, end.last.monotonic - echo.last.monotonic,
               end.offset + end.length - echo.offset);
    const double sent = echo.last.monotonic - s.pace.transferSeconds(echo.arrivedUpTo - echo.offset);
    scan.arrivalMonotonic = echo.last.monotonic;
    scan.arrivalRealtime = echo.last.realtime;
    scan.sensorTime = hasSensorTime ? sensorMs : 0;
    // This block's number: the stream counts it once it is read.
    const double taken = hasSensorTime ? s.clock.stamped(s.sequence, sensorMs, sent, s.pace) : s.clock.unstamped(sent);
    scan.hostTimeMonotonic = taken;
    scan.hostTime = taken + (echo.last.realtime - echo.last.monotonic);
}

Block readScip2Block(scipStream &s, scipScan &scan) {
    char echoLine[kLineBufSize];
    StampedLine echo;
    uint32_t stamp = 0;
    Block head = readBlockHead(s, echoLine, echo, stamp);
    if (head != Block::kScan) return head;
    StampedLine end;
    Block data = readDataLines(s, end);
    if (data != Block::kScan) return data;
    const uint64_t sensorMs = s.unwrap.next(stamp);
    if (s.haveSensorMs && sensorMs < s.lastSensorMs)
        return streamReason(s, Block::kEnded, "the sensor's clock went back from %llu to %llu ms: the sensor reset",
                            static_cast<unsigned long long>(s.lastSensorMs), static_cast<unsigned long long>(sensorMs));
    s.lastSensorMs = sensorMs;
    s.haveSensorMs = true;
    fillScan(s, scan);
    stampScan(s, scan, echo, end, true, sensorMs);
    return Block::kScan;
}

Block readScip1Block(scipStream &s, scipScan &scan) {
    if (!scip::writeToPort(s.port, s.cmd, s.cmdLength))
        return streamReason(s, Block::kEnded, "could not send \"%s\": %s", Quoted(s.cmd).text, strerror(errno));
    char line[kLineBufSize];
    StampedLine echo;
    LineReader::Result r = readStreamLine(s, line, s.silence, echo);
    if (r != LineReader::kLine) return lineEnded(s, r, s.silence);
    const Quoted echoText(line);
    const bool echoOk = scip::echoFits(scip::EchoRule::exact, line, echo.length, s.cmd, s.cmdLength);
    StampedLine info;
    r = readStreamLine(s, line, kBlockPauseSeconds, info);
    if (r != LineReader::kLine) return missingInBlock(s, r, "status line");
    const Quoted status(line);
    const bool ok = strcmp(line, scip::kScip1NormalStatus) == 0;
    if (!echoOk || !ok) {
        if (!isEndLine(line)) {
            r = skipToEnd(s, kBlockPauseSeconds);
            if (r == LineReader::kGone) return lineEnded(s, r, kBlockPauseSeconds);
        }
        if (!echoOk) return streamReason(s, Block::kLost, "wrong echo \"%s\"", echoText.text);
        return streamReason(s, Block::kLost, "status \"%s\" instead of \"0\"", status.text);
    }
    StampedLine end;
    Block data = readDataLines(s, end);
    if (s.resync) {
        // A reply answers one command: what is left of it is skipped now.
        s.resync = false;
        r = skipToEnd(s, kBlockPauseSeconds);
        if (r == LineReader::kGone) return lineEnded(s, r, kBlockPauseSeconds);
    }
    if (data != Block::kScan) return data;
    fillScan(s, scan);
    stampScan(s, scan, echo, end, false, 0);
    return Block::kScan;
}

}  // namespace scip
