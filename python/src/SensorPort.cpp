/*
 * Drives one sensor handle for Python: connecting, single scans, laser, bit rate, reports and
 * streams. Commands go through onHandle(), which takes lock_ and refuses a closed handle or one
 * with a stream running. Reading and stopping a stream, like close(), take lock_ themselves and
 * work on the stream directly. The lambdas given to blocking() return plain results; Python
 * objects are built and Python exceptions raised outside them. stream_ is null unless a stream is
 * running, and the number given at its start keeps an old stream object from acting on a newer
 * stream.
 */
#include "SensorPort.h"

#include "Blocking.h"
#include "Exceptions.h"

#include <scipScanArgs.h>  // the library's own count of a scan's values

#include <DeviceCheck.h>
#include <Errors.h>
#include <SensorReports.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/time.h>

namespace py = pybind11;

namespace pyrf {

namespace {

// Seconds since the epoch with microseconds as the fraction: 12 s and 500000 us give 12.5. This
// clock can jump when the system time is set, so it suits time stamps, not the measuring of
// intervals.
double realtimeNow() {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) * 1e-6;
}

// A scan array with the function that releases it.
struct ScanValues {
    // Null means that no buffer is owned. Once this is set, release must be set too, because the
    // destructor calls it.
    int *values = nullptr;
    int count = 0;
    void (*release)(void *) = nullptr;
    double arrived = 0;
    int laserResult = 0;  // the laser command's result, when one was needed
    ~ScanValues() {
        if (values != nullptr) release(values);
    }
    ScanValues() = default;
    ScanValues(ScanValues &&other) noexcept { *this = std::move(other); }
    // Swapping hands this object's former buffer to the other one, whose destructor releases it. A
    // newly constructed target hands over null, so the buffer has one owner throughout.
    ScanValues &operator=(ScanValues &&other) noexcept {
        std::swap(values, other.values);
        std::swap(count, other.count);
        std::swap(release, other.release);
        arrived = other.arrived;
        laserResult = other.laserResult;
        return *this;
    }
};

void releaseScip2(void *values) { free(values); }
// The two protocols' buffers are released differently, so scan() stores the matching function next
// to the values it got.
void releaseScip1(void *values) { scip1FreeScan(static_cast<int *>(values)); }

int laserCommand(tPort *port, bool on) { return scipSwitchLaser(port, on ? 1 : 0); }

// Measuring counts as on, so scan() sends no command to turn the laser on in that state, and
// close() does send one to turn it off.
bool laserIsOn(const tPort *port) { return port->state == STATE_LASER_ON || port->state == STATE_MEASURING; }

// An array over the values that takes their buffer over; its capsule
// releases the buffer with the array.
py::array_t<int> rangesOf(ScanValues taken) {
    // If creating the capsule throws, `taken` still owns the buffer and releases it. Once the
    // capsule exists, taken.values must be cleared, or the buffer would be released twice.
    py::capsule owner(taken.values, taken.release);
    int *values = taken.values;
    const py::ssize_t count = taken.count;
    taken.values = nullptr;
    return py::array_t<int>(count, values, owner);
}

// A failed command's exception: the kind its console text points to, or
// for a code without such text the kind the code means.
[[noreturn]] void commandFailed(const std::string &what, int result, const scipFailure &failure,
                               const Transcript &transcript) {
    // Used only where classify() finds no kind for the recorded failure: -3 then gives
    // ArgumentError, -1 LineLostError and any other code, such as 2, BadReplyError.
    Failure fallback = result == -3 ? Failure::Argument : result == -1 ? Failure::LineLost : Failure::BadReply;
    std::string text = what;
    if (failure.kind == SCIP_FAILURE_BAD_STATUS && result > 0)
        text += " (sensor status " + std::to_string(result) + ")";
    raise(classify(failure, fallback), text, transcript);
}

// Refuses, naming the argument and the values the command line can carry,
// what the library would refuse unsent (scip::scanArgsFit): steps 0 to the
// protocol's largest, the last not before the first, a two-digit grouping
// and, for a stream (in either protocol), a one-digit interval.
void checkScanArgs(const scip::ScanArgs &args, const scip::ScanLimits &limits, bool stream) {
    // Both ends are allowed: a group of 99 passes, 100 raises "group must be 0 to 99, not 100".
    auto within = [](const char *name, int value, int least, int most) {
        if (value < least || value > most)
            raise(Failure::Argument, std::string(name) + " must be " + std::to_string(least) + " to " +
                                         std::to_string(most) + ", not " + std::to_string(value));
    };
    within("first", args.first, 0, limits.maxStep);
    within("last", args.last, 0, limits.maxStep);
    if (args.last < args.first)
        raise(Failure::Argument, "last must not lie before first (" + std::to_string(args.last) + " < " +
                                     std::to_string(args.first) + ")");
    within("group", args.group, 0, 99);
    if (stream) within("interval", args.interval, 0, 9);
}

const scip::ScanLimits &scanLimitsOf(int version, bool measurement) {
    // SCIP1 has one set of limits for scans and streams alike; `measurement` matters only for the
    // other protocol.
    if (version == 1) return scip::kScip1ScanLimits;
    return measurement ? scip::kScip2MeasureLimits : scip::kScip2ScanLimits;
}

// The kind of failure a stream's end reason names.
Failure endKind(const std::string &reason) {
    // 10 is the length of "the sensor". A shorter or empty reason compares unequal and counts as a
    // lost line. The kind hangs on the wording of the reason, so a change of that text changes the
    // exception.
    return reason.compare(0, 10, "the sensor") == 0 ? Failure::BadReply : Failure::LineLost;
}

}  // namespace

template <class F>
auto SensorPort::onHandle(Transcript &transcript, F &&f) {
    using Result = decltype(f(port_));
    // Kept apart from the result, because the Result() returned on a refusal is 0 for the int
    // commands, which is also their success.
    enum {
        Open,
        Closed,
        Streaming
    } found = Open;
    Result result = blocking(transcript, [&]() -> Result {
        std::lock_guard<std::mutex> hold(lock_);
        // Tested under the same hold of lock_ as the call itself, so no other thread can close the
        // handle or start a stream between the test and f(). The refusal is only noted here and
        // raised below, as raise() needs the interpreter lock.
        found = port_ == nullptr ? Closed : stream_ != nullptr ? Streaming : Open;
        return found == Open ? f(port_) : Result();
    });
    if (found == Closed) raise(Failure::General, "the sensor is closed");
    if (found == Streaming) raise(Failure::General, "a stream is running on the sensor: stop it first");
    return result;
}

SensorPort::SensorPort(const std::string &device, int bitrate, int protocol) : device_(device) {
    // As Python's own open() does: a C path ends at its first NUL.
    if (device.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    if (protocol != 0 && protocol != 1 && protocol != 2) raise(Failure::Argument, "protocol must be 1 or 2");
    // The leading :: reaches the global function, which the parameter of the same name hides. A
    // rate of 0 means unknown and skips the check.
    if (bitrate != 0 && ::bitrate(bitrate) == 0)
        raise(Failure::Argument, "bit rate " + std::to_string(bitrate) + " is not one a line can run at");
    try {
        cli::checkDeviceOpens(device);
    } catch (const cli::SensorError &e) {
        raise(Failure::NoSensor, e.what());
    }
    Transcript transcript;
    tPort *port = blocking(transcript, [&] { return scipConnectFast(device.c_str(), bitrate, protocol); });
    // Asked without a port, since the failed connect gave none. The PID is added to the message
    // only when the holder is known, that is, above 0.
    if (port == nullptr && scipLastFailure(nullptr).kind == SCIP_FAILURE_DEVICE_BUSY) {
        const long holder = scipLockHolder(device.c_str());
        raise(Failure::NoSensor, device + " is in use by another program" +
                                     (holder > 0 ? " (PID " + std::to_string(holder) + ")" : std::string()));
    }
    if (port == nullptr)
        raise(Failure::NoSensor,
              "no sensor answered on " + device + " (tried SCIP1 and SCIP2 at 19200, 57600 and 115200 bps)",
              transcript);
    if (protocol != 0 && port->version != protocol) {
        const int found = port->version;
        // The destructor does not run when a constructor throws, so the port has to be closed
        // here. For the same reason port_ is set only at the very end.
        blocking(transcript, [&] { return closePort(port); });
        raise(Failure::NoSensor, "the sensor on " + device + " answers in SCIP" + std::to_string(found) +
                                     ", not in SCIP" + std::to_string(protocol));
    }
    port_ = port;
}

SensorPort::~SensorPort() {
    // An exception that left the destructor would end the process, so a Python error is reported
    // as unraisable instead.
    try {
        close();
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable("rangefinder.Sensor");
    }
}

void SensorPort::close() {
    Transcript transcript;
    const int laserResult = blocking(transcript, [&] {
        std::lock_guard<std::mutex> hold(lock_);
        // A repeated close() ends here: 0 means that there is nothing to report below.
        if (port_ == nullptr) return 0;
        int result = 0;
        if (stream_ != nullptr) {
            // Either branch needs the port, so both come before closePort(). Only one of them
            // runs, as stopping the stream already turns the laser off.
            result = scipStreamStop(stream_);  // "QT" or "L0": the laser goes off with it
            stream_ = nullptr;
        } else if (laserIsOn(port_)) {
            result = laserCommand(port_, false);
        }
        closePort(port_);
        port_ = nullptr;
        return result;
    });
    if (laserResult != 0) {
        Transcript note;
        note.add(SCIP_CONSOLE_FAILURE, ("the sensor on " + device_ + " did not turn its laser off (result " +
                                        std::to_string(laserResult) + ")")
                                           .c_str());
        note.log();
    }
}

tPort *SensorPort::open() const {
    // Takes no lock itself: lineRate() calls it while holding lock_, and a std::mutex must not be
    // locked twice by one thread.
    if (port_ == nullptr) raise(Failure::General, "the sensor is closed");
    return port_;
}

int SensorPort::protocol() const { return open()->version; }

int SensorPort::lineRate() const {
    std::lock_guard<std::mutex> hold(lock_);
    return scipLineBitrate(open());
}

bool SensorPort::laserOn() const { return laserIsOn(open()); }

py::tuple SensorPort::scan(int first, int last, int group, int chars) {
    checkScanArgs(scip::ScanArgs{first, last, group, 0, 0}, scanLimitsOf(protocol(), false), false);
    Transcript transcript;
    transcript.keepProgressOnlyIfLogged();
    ScanValues taken = onHandle(transcript, [&](tPort *port) {
        ScanValues scan;
        if (!laserIsOn(port)) {
            scan.laserResult = laserCommand(port, true);
            if (scan.laserResult != 0) return scan;
        }
        if (port->version == 1) {
            scan.values = scip1GetScan(port, first, last, group, &scan.count);
            scan.release = releaseScip1;
        } else {
            // Any `chars` other than 2 selects the three-character encoding; the SCIP1 call above
            // has no such choice.
            scan.values = scip2GetScan(port, first, last, group, chars == 2 ? ENC_2CHAR : ENC_3CHAR, &scan.count);
            scan.release = releaseScip2;
        }
        // Taken straight after the library call, before the array is built, so that later work
        // does not shift the time stamp.
        scan.arrived = realtimeNow();
        return scan;
    });
    // Tested before the values, which are null in this case too; the other way round, a laser
    // failure would be reported as a failed scan.
    if (taken.laserResult != 0)
        commandFailed("the sensor did not turn its laser on", taken.laserResult, scipLastFailure(port_), transcript);
    if (taken.values == nullptr)
        raise(classify(scipLastFailure(port_), Failure::BadReply), "the scan failed: no complete data block came",
              transcript);
    const double arrived = taken.arrived;
    return py::make_tuple(rangesOf(std::move(taken)), arrived);
}

void SensorPort::laser(bool on) {
    Transcript transcript;
    int result = onHandle(transcript, [&](tPort *port) { return laserCommand(port, on); });
    if (result != 0)
        commandFailed(on ? "the laser did not turn on" : "the laser did not turn off", result, scipLastFailure(port_),
                      transcript);
}

void SensorPort::setBitrate(int rate) {
    Transcript transcript;
    int result = onHandle(transcript, [&](tPort *port) {
        return scipSetComSpeed(port, rate);
    });
    if (result != 0)
        commandFailed("the bit rate did not change to " + std::to_string(rate), result, scipLastFailure(port_),
                      transcript);
}

cli::ReportFields SensorPort::report(const std::string &name) {
    // Stays null for an unknown name and for a SCIP2 report asked of a SCIP1 sensor, so both end
    // in the same ArgumentError before a command is sent.
    int (*show)(tPort *) = nullptr;
    const int version = protocol();
    if (name == "version") show = scipShowVersion;
    if (version == 2 && name == "parameters") show = scip2ShowParameter;
    if (version == 2 && name == "status") show = scip2ShowStatus;
    if (show == nullptr) raise(Failure::Argument, "no " + name + " report in SCIP" + std::to_string(version));
    Transcript transcript;
    int result = onHandle(transcript, show);
    if (result != 0) commandFailed("the " + name + " report failed", result, scipLastFailure(port_), transcript);
    // The report arrives as console text, not as a return value, so its fields are read from the
    // progress lines that the transcript collected; failure lines are left out.
    std::vector<std::string> lines;
    for (const ConsoleLine &line : transcript.lines())
        if (line.kind == SCIP_CONSOLE_PROGRESS) lines.push_back(line.text);
    return cli::reportFields(lines, version);
}

}  // namespace pyrf

namespace pyrf {

unsigned long long SensorPort::streamStart(int first, int last, int group, int interval, int chars) {
    checkScanArgs(scip::ScanArgs{first, last, group, interval, 0}, scanLimitsOf(protocol(), true), true);
    Transcript transcript;
    scipStream *started = onHandle(transcript, [&](tPort *port) {
        scipStream *stream = scipStreamStart(port, first, last, group, interval, chars == 2 ? ENC_2CHAR : ENC_3CHAR);
        // A failed start stores null, which leaves the handle free for other commands. The version
        // and the value count are kept for streamRead(), which shapes its results by them.
        stream_ = stream;
        streamVersion_ = port->version;
        streamValues_ = scip::scanValueCount(scip::ScanArgs{first, last, group, interval, 0});
        return stream;
    });
    if (started == nullptr)
        raise(classify(scipLastFailure(port_), Failure::BadReply), "the stream did not start", transcript);
    // Only a stream that started is counted, so numbers begin at 1 and streamRead() and
    // streamStop() act on the latest alone.
    return ++streamsStarted_;
}

py::object SensorPort::streamRead(unsigned long long id) {
    struct Read {
        int result = SCIP_STREAM_ENDED;
        bool running = false;
        scipScan scan{};
        std::string reason;
    };
    // The values go straight into an array of numpy's: the stream reuses
    // its buffer for the next block. Allocated before the read (numpy needs
    // the interpreter lock), for the stream's shape.
    py::array_t<int> ranges(static_cast<py::ssize_t>(streamValues_));
    int *out = ranges.mutable_data();
    Transcript transcript;
    Read read = blocking(transcript, [&] {
        Read r;
        // Held for the whole read, so a close() or streamStop() from another thread waits until
        // the read returns.
        std::lock_guard<std::mutex> hold(lock_);
        if (stream_ == nullptr || id != streamsStarted_) return r;
        r.running = true;
        r.result = scipStreamRead(stream_, &r.scan);
        // Only a scan of exactly streamValues_ values is copied. With 100 expected, one of 98 is
        // turned into a lost block with its own reason, and the stream goes on.
        if (r.result == SCIP_STREAM_SCAN && r.scan.count == streamValues_) {
            memcpy(out, r.scan.values, sizeof(int) * static_cast<size_t>(r.scan.count));
        } else if (r.result == SCIP_STREAM_SCAN) {
            r.result = SCIP_STREAM_LOST;
            r.reason =
                "a scan of " + std::to_string(r.scan.count) + " values instead of " + std::to_string(streamValues_);
        } else {
            r.reason = scipStreamLostReason(stream_);
        }
        if (r.result == SCIP_STREAM_ENDED) {
            scipStreamStop(stream_);  // sends "QT"/"L0" all the same, so that the sensor is left idle
            stream_ = nullptr;
        }
        return r;
    });
    // Must come before the test for an ended stream: a read that found no stream of this number
    // carries the default SCIP_STREAM_ENDED too, and would otherwise raise with an empty reason.
    if (!read.running) return py::none();
    if (read.result == SCIP_STREAM_ENDED) raise(endKind(read.reason), "the stream ended: " + read.reason, transcript);
    const py::int_ sequence(read.scan.sequence);
    if (read.result == SCIP_STREAM_LOST)
        return py::make_tuple(py::none(), sequence, py::none(), py::none(), read.reason);
    // SCIP1 sends no time stamp.
    const py::object sensorTime = streamVersion_ == 2 ? py::object(py::int_(read.scan.sensorTime)) : py::none();
    return py::make_tuple(std::move(ranges), sequence, sensorTime, read.scan.hostTime, py::none());
}

void SensorPort::streamStop(unsigned long long id) {
    Transcript transcript;
    const int result = blocking(transcript, [&] {
        std::lock_guard<std::mutex> hold(lock_);
        // A stream that has already ended, or an older number, gives 0, so stopping twice raises
        // nothing and a newer stream keeps running.
        if (stream_ == nullptr || id != streamsStarted_) return 0;
        const int stopped = scipStreamStop(stream_);
        stream_ = nullptr;
        return stopped;
    });
    if (result != 0) commandFailed("the sensor did not stop measuring", result, scipLastFailure(port_), transcript);
}

bool SensorPort::streaming() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stream_ != nullptr;
}

}  // namespace pyrf
