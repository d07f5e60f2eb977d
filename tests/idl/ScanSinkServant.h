// Receiver side of ScanSink: checks every payload against the pattern its
// time stamp calls for and shuts the ORB down once all expected payloads
// have arrived.
#pragma once

#include <mutex>
#include <string>

#include "ScanSinkStub.h"

class ScanSinkServant : public POA_ScanSink {
public:
    ScanSinkServant(CORBA::ORB_ptr orb, unsigned long rounds);
    ~ScanSinkServant() override;

    void putLaser(const Laserdata &d) override;
    void putImage(const Imagedata &d) override;

    // All rounds of both kinds arrived.
    bool complete() const;
    // Every payload that arrived was right.
    bool allRight() const;

private:
    void record(unsigned long &count, const std::string &problem);

    CORBA::ORB_ptr orb_;
    const unsigned long rounds_;
    mutable std::mutex mutex_;
    unsigned long lasers_ = 0;
    unsigned long images_ = 0;
    bool allRight_ = true;
    bool shutdownRequested_ = false;
};
