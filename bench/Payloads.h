// Filled values of the laser and image types, as the ORB benchmarks send them.
#ifndef RANGEFINDER_BENCH_PAYLOADS_H
#define RANGEFINDER_BENCH_PAYLOADS_H

#include "ImageStub.h"
#include "LaserStub.h"

#include <memory>

namespace bench {

// Heap values (an Imagedata is 450 KiB), every element set.
std::unique_ptr<Laserdata> filledLaserdata();
std::unique_ptr<Imagedata> filledImagedata();

}  // namespace bench

#endif
