/*
 * Computes each element of a test payload from a seed and the element's position. The stamped fill
 * overloads keep the seed in tm.sec, and mismatch reads it back from there to recompute what
 * should have arrived. The sameValue overloads need no seed, since they compare two payloads with
 * each other.
 */
#include "ScanPattern.h"

#include <cstring>
#include <memory>

namespace scanpattern {
namespace {

constexpr int kLayers = 3, kRows = 240, kColumns = 320;

// Seed 3, axis 1, index 8 gives -(3000 + 8 + 0.125) = -3008.125. Steps of 0.125 are exact in a
// double at this size, so mismatch can compare with != and needs no tolerance.
double scanValue(std::uint32_t seed, int axis, int index) {
    // Distinct, sign-varying and non-integral, so a swapped or shifted double
    // cannot pass for the right one.
    return (axis == 0 ? 1.0 : -1.0) * (seed * 1000.0 + index + 0.125 * (index % 7));
}

CORBA::Char pixelValue(std::uint32_t seed, int side, int i, int j, int k) {
    // The cast keeps the sum modulo 256: seed 200, side 1, i 2, j 3, k 4 gives 200 + 128 + 178 +
    // 21 + 4 = 531, stored as 19. The same position in the two pictures always differs by 128.
    return static_cast<CORBA::Char>(seed + side * 128u + i * 89u + j * 7u + k);
}

void fillPicture(CORBA::Char (&picture)[kLayers][kRows][kColumns], std::uint32_t seed, int side) {
    for (int i = 0; i < kLayers; ++i)
        for (int j = 0; j < kRows; ++j)
            for (int k = 0; k < kColumns; ++k) picture[i][j][k] = pixelValue(seed, side, i, j, k);
}

RTC::Time stampFor(std::uint32_t seed) {
    RTC::Time tm;
    tm.sec = seed;
    // Unsigned arithmetic wraps without error for large seeds, and the remainder keeps nsec below
    // one second. Seed 41 gives 324692.
    tm.nsec = (seed * 7919u + 13u) % 1000000000u;
    return tm;
}

bool sameStamp(const RTC::Time &a, const RTC::Time &b) { return a.sec == b.sec && a.nsec == b.nsec; }

}  // namespace

void fill(laser &scan, std::uint32_t seed) {
    for (int n = 0; n < 720; ++n) {
        scan.scan_x[n] = scanValue(seed, 0, n);
        scan.scan_y[n] = scanValue(seed, 1, n);
    }
}

void fill(Laserdata &stamped, std::uint32_t seed) {
    stamped.tm = stampFor(seed);
    fill(stamped.data, seed);
}

void fill(Image &pair, std::uint32_t seed) {
    fillPicture(pair.gazou_L, seed, 0);
    fillPicture(pair.gazou_R, seed, 1);
}

void fill(Imagedata &stamped, std::uint32_t seed) {
    stamped.tm = stampFor(seed);
    fill(stamped.data, seed);
}

bool sameValue(const laser &a, const laser &b) {
    for (int n = 0; n < 720; ++n)
        if (a.scan_x[n] != b.scan_x[n] || a.scan_y[n] != b.scan_y[n]) return false;
    return true;
}

bool sameValue(const Laserdata &a, const Laserdata &b) { return sameStamp(a.tm, b.tm) && sameValue(a.data, b.data); }

bool sameValue(const Image &a, const Image &b) {
    // sizeof sees the whole array member, 3 * 240 * 320 = 230400 bytes, so one memcmp covers a
    // picture.
    return std::memcmp(a.gazou_L, b.gazou_L, sizeof a.gazou_L) == 0 &&
           std::memcmp(a.gazou_R, b.gazou_R, sizeof a.gazou_R) == 0;
}

bool sameValue(const Imagedata &a, const Imagedata &b) { return sameStamp(a.tm, b.tm) && sameValue(a.data, b.data); }

std::string mismatch(const Laserdata &received) {
    // The seed is itself received data, so a damaged tm.sec shows as other values that no longer
    // fit it.
    const std::uint32_t seed = received.tm.sec;
    if (!sameStamp(received.tm, stampFor(seed))) return "laser time stamp nsec is wrong";
    for (int n = 0; n < 720; ++n) {
        if (received.data.scan_x[n] != scanValue(seed, 0, n)) return "laser scan_x[" + std::to_string(n) + "] is wrong";
        if (received.data.scan_y[n] != scanValue(seed, 1, n)) return "laser scan_y[" + std::to_string(n) + "] is wrong";
    }
    return {};
}

std::string mismatch(const Imagedata &received) {
    const std::uint32_t seed = received.tm.sec;
    if (!sameStamp(received.tm, stampFor(seed))) return "image time stamp nsec is wrong";
    // The order left, right must match the side numbers 0 and 1 that fill passes to fillPicture.
    const CORBA::Char(*pictures[2])[kRows][kColumns] = {received.data.gazou_L, received.data.gazou_R};
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < kLayers; ++i)
            for (int j = 0; j < kRows; ++j)
                for (int k = 0; k < kColumns; ++k)
                    if (pictures[side][i][j][k] != pixelValue(seed, side, i, j, k))
                        return std::string(side == 0 ? "gazou_L" : "gazou_R") + "[" + std::to_string(i) + "][" +
                               std::to_string(j) + "][" + std::to_string(k) + "] is wrong";
    return {};
}

}  // namespace scanpattern
