// Deterministic test payloads. Every value is derived from its time stamp
// (tm.sec is the seed), so a receiver can check a payload on its own.
#pragma once

#include <cstdint>
#include <string>

#include "ImageStub.h"
#include "LaserStub.h"

namespace scanpattern {

void fill(laser &scan, std::uint32_t seed);
void fill(Laserdata &stamped, std::uint32_t seed);
// Over the seeds 0 to 255 every element of both pictures takes every
// character value once.
void fill(Image &pair, std::uint32_t seed);
void fill(Imagedata &stamped, std::uint32_t seed);

bool sameValue(const laser &a, const laser &b);
bool sameValue(const Laserdata &a, const Laserdata &b);
bool sameValue(const Image &a, const Image &b);
bool sameValue(const Imagedata &a, const Imagedata &b);

// Empty when the payload is the one its time stamp calls for, otherwise a
// description of the first difference.
std::string mismatch(const Laserdata &received);
std::string mismatch(const Imagedata &received);

}  // namespace scanpattern
