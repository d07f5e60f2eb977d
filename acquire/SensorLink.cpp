/*
 * Opens the connection to a sensor and closes it again. Without a device path it starts a
 * simulated sensor and connects to that one's path, so both cases share the same connecting code.
 * The line rate and protocol that worked are stored per device and serve as the hint for the next
 * connect.
 */
#include "SensorLink.h"

#include "ConnectCache.h"
#include "ConnectReport.h"
#include "Notes.h"
#include "DeviceCheck.h"
#include "Errors.h"

#include <SimSensor.h>

#include <cerrno>
#include <exception>
#include <string>

namespace cli {

SensorLink::SensorLink(const LinkTarget &target) {
    ConnectHint hint;
    if (target.device.empty()) {
        sim::Config config;
        config.protocol = target.simProtocol;
        config.scanPeriodMs = target.simScanPeriodMs;
        config.replay = target.simReplay;
        simulated_ = std::make_unique<sim::Sensor>(config);
        simulated_->start();
        device_ = simulated_->path();
        note("no DEVICE given: using the built-in simulated sensor (SCIP%d) on %s", target.simProtocol,
             device_.c_str());
        // The simulated sensor's settings are known from its configuration, so no stored hint is
        // looked up.
        hint = {config.bitrate, config.protocol};
    } else {
        device_ = target.device;
        checkDeviceOpens(device_);
        hint = cachedHint(device_);
    }
    // Values given by the caller win over the hint; 0 means none was given.
    if (target.bitrate != 0) hint.bitrate = target.bitrate;
    if (target.protocol != 0) hint.version = target.protocol;
    int openErrno = 0;
    {
        ConnectReport report(target.verbose);
        port_ = scipConnectFast(device_.c_str(), hint.bitrate, hint.version);
        // Saved inside the block, because the report's destructor runs at its end and could change
        // errno before it is tested.
        openErrno = errno;
    }
    if (port_ == nullptr && openErrno == EBUSY) {
        // The PID is named only when the lookup gives a positive number.
        const long holder = scipLockHolder(device_.c_str());
        throw SensorError(device_ + " is in use by another program" +
                          (holder > 0 ? " (PID " + std::to_string(holder) + ")" : std::string()));
    }
    if (port_ == nullptr)
        throw SensorError("no sensor answered on " + device_ +
                          " (tried SCIP1 and SCIP2 at 19200, 57600 and 115200 bps" +
                          (target.verbose ? ")" : "; --verbose shows every exchange)"));
    if (!target.verbose) note("connected at %d bps in SCIP%d", lineRate(), version());
    rememberLine();
}

SensorLink::~SensorLink() {
    if (port_ != nullptr) {
        // Must come before the close, since the rate and protocol are read from the open port.
        rememberLine();
        // A command that ran to its end read every reply to its end: the
        // line is quiet. One that failed may leave it mid-reply.
        if (std::uncaught_exceptions() == 0)
            scipCloseFast(port_);
        else
            closePort(port_);
    }
    // Stopped after the port is closed, so the simulated sensor is still there for whatever the
    // close exchanges with it.
    if (simulated_) simulated_->stop();
}

int SensorLink::lineRate() const { return scipLineBitrate(port_); }

// The built-in sensor's path names a different sensor each run: nothing to keep.
void SensorLink::rememberLine() const {
    // Needs an open port, as both values come from it.
    if (!simulated_) rememberHint(device_, {lineRate(), port_->version});
}

}  // namespace cli
