// A connected sensor as the Python module drives it: the library's handle,
// one caller at a time (a lock, since Python threads may share a Sensor),
// every call made through blocking() and every failure raised with the
// library's reason.
#ifndef RANGEFINDER_PYTHON_SENSOR_PORT_H
#define RANGEFINDER_PYTHON_SENSOR_PORT_H

#include "ConsoleLog.h"

#include <SensorReports.h>

#include <scip.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <vector>

namespace pyrf {

class SensorPort {
public:
    // Connects, trying `bitrate` and `protocol` first (0: unknown) before
    // the library's full detection; a `protocol` given is the only one
    // accepted. NoSensorError when the device won't open or nothing answers.
    SensorPort(const std::string &device, int bitrate, int protocol);
    ~SensorPort();  // close()
    SensorPort(const SensorPort &) = delete;
    SensorPort &operator=(const SensorPort &) = delete;

    // Turns the laser off where it is on, then closes the handle; a sensor
    // that did not answer is logged, not raised (the handle is closed all
    // the same). Idempotent.
    void close();
    bool closed() const { return port_ == nullptr; }

    const std::string &device() const { return device_; }
    int protocol() const;
    // The host line's bit rate, 0 if it can't be read.
    int lineRate() const;
    bool laserOn() const;

    // One scan, the laser turned on first where it is off: the values as a
    // numpy array over the library's own buffer, and the CLOCK_REALTIME
    // seconds at which the scan had arrived.
    pybind11::tuple scan(int first, int last, int group, int chars);
    void laser(bool on);
    void setBitrate(int rate);
    // A report's fields in order, as the program's info reads them:
    // "version", "parameters" or "status".
    cli::ReportFields report(const std::string &name);

    // A stream: while it runs, every other call but close() is refused.
    // Start gives the stream's number, which its reads and its stop name,
    // so that a stream object that outlived its stream stops no other.
    unsigned long long streamStart(int first, int last, int group, int interval, int chars);
    // The next block of stream `id`: (ranges, sequence, sensor_time,
    // host_time, None) for a scan, its ranges a copy of the stream's buffer; (None,
    // sequence, None, None, reason) for a lost one; None once the stream is
    // no longer running. A stream that ends is stopped (the sensor left
    // idle), then LineLostError or BadReplyError says why.
    pybind11::object streamRead(unsigned long long id);
    void streamStop(unsigned long long id);  // nothing if that stream is not running
    bool streaming() const;

private:
    tPort *open() const;  // the handle, or RangefinderError once closed
    // Runs f(port) under the lock through blocking(); RangefinderError when
    // the handle is closed or a stream runs on it.
    template <class F>
    auto onHandle(Transcript &transcript, F &&f);

    mutable std::mutex lock_;
    std::string device_;
    tPort *port_ = nullptr;
    scipStream *stream_ = nullptr;
    int streamVersion_ = 0;
    int streamValues_ = 0;  // values of each of its scans
    unsigned long long streamsStarted_ = 0;
};

}  // namespace pyrf

#endif
