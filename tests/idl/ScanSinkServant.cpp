/*
 * Judges each received payload by its own time stamp and asks the ORB to shut down once both kinds
 * have reached rounds_. Counts and verdict change only in record, under mutex_, which complete and
 * allRight also take to read them.
 */
#include "ScanSinkServant.h"

#include <cstdio>

#include "ScanPattern.h"

ScanSinkServant::ScanSinkServant(CORBA::ORB_ptr orb, unsigned long rounds)
    : orb_(CORBA::ORB::_duplicate(orb)), rounds_(rounds) {}

ScanSinkServant::~ScanSinkServant() { CORBA::release(orb_); }

// The check runs before record takes the lock, so a long comparison does not hold up other calls.
void ScanSinkServant::putLaser(const Laserdata &d) { record(lasers_, scanpattern::mismatch(d)); }

void ScanSinkServant::putImage(const Imagedata &d) { record(images_, scanpattern::mismatch(d)); }

void ScanSinkServant::record(unsigned long &count, const std::string &problem) {
    bool shutDownNow = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wrong payloads count too, so bad data cannot delay the shutdown.
        ++count;
        if (!problem.empty()) {
            allRight_ = false;
            std::fprintf(stderr, "idl_scan_sink: %s\n", problem.c_str());
        }
        if (lasers_ >= rounds_ && images_ >= rounds_ && !shutdownRequested_) {
            shutdownRequested_ = true;
            shutDownNow = true;
        }
    }
    // Not waiting for completion: this call itself is still in progress.
    if (shutDownNow) orb_->shutdown(false);
}

bool ScanSinkServant::complete() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lasers_ >= rounds_ && images_ >= rounds_;
}

bool ScanSinkServant::allRight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allRight_;
}
