/*
 * Computes the ranges of a fixed room, four walls and a round post, and turns them or a recording
 * into scans. ScanSource works the room out once; nextScan then hands it out unchanged, or builds
 * a turn from it or from the recording and adds noise. groupValues cuts the requested steps out of
 * such a turn. Throughout, a range of 0 means no echo.
 */
#include "Scene.h"

#include "SimSensor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

// The step that looks along +x; higher steps turn towards +y, the left wall.
constexpr int kFrontStep = 384;
constexpr double kPi = 3.14159265358979323846;

// The room, in metres, the sensor at the origin looking along +x.
constexpr double kWallAhead = 3.0;
constexpr double kWallBehind = -1.5;
constexpr double kWallLeft = 2.0;
constexpr double kWallRight = -2.5;
constexpr double kPostX = 1.5, kPostY = 0.6, kPostRadius = 0.3;

// Distance along the unit ray (dx, dy) to the first wall.
double wallDistance(double dx, double dy) {
    double t = std::numeric_limits<double>::infinity();
    if (dx > 0) t = std::min(t, kWallAhead / dx);
    // Wall position and direction are both negative here, so the distance is positive. A zero
    // component is skipped: that ray runs parallel to the wall.
    if (dx < 0) t = std::min(t, kWallBehind / dx);
    if (dy > 0) t = std::min(t, kWallLeft / dy);
    if (dy < 0) t = std::min(t, kWallRight / dy);
    return t;
}

// Distance along the unit ray to the round post, or infinity if it misses.
double postDistance(double dx, double dy) {
    double along = dx * kPostX + dy * kPostY;
    // The squared radius less the squared distance by which the ray passes the centre; negative is
    // a miss. Straight ahead it is 2.25 - 2.52 = -0.27, so that ray goes on to the wall at 3 m.
    double disc = along * along - (kPostX * kPostX + kPostY * kPostY - kPostRadius * kPostRadius);
    if (disc < 0) return std::numeric_limits<double>::infinity();
    double t = along - std::sqrt(disc);
    return t > 0 ? t : std::numeric_limits<double>::infinity();
}

// Each character carries six bits: 64 * 64 - 1 for two, 64 * 64 * 64 - 1 for three.
int maxValue(int width) { return width == 2 ? 4095 : 262143; }

}  // namespace

int sceneRange(int step) {
    if (step < kFirstFieldStep || step > kLastFieldStep) return 0;
    double angle = (step - kFrontStep) * 2.0 * kPi / kStepsPerTurn;
    double dx = std::cos(angle), dy = std::sin(angle);
    double metres = std::min(wallDistance(dx, dy), postDistance(dx, dy));
    long mm = std::lround(metres * 1000.0);
    return mm > kMaxRangeMm ? 0 : static_cast<int>(mm);
}

std::vector<int> groupValues(const std::vector<int> &stepRanges, int first, int last, int group, int width) {
    int g = group <= 0 ? 1 : group;
    std::vector<int> values;
    if (last < first) return values;
    // Steps 0 to 4 in groups of 2 give 4 / 2 + 1 = 3 values, the last from step 4 alone.
    values.resize(static_cast<size_t>((last - first) / g + 1));
    const int steps = static_cast<int>(stepRanges.size());
    const int maximum = maxValue(width);
    size_t index = 0;
    for (int start = first; start <= last; start += g) {
        // Steps outside the recording read 0 (no echo), so only the part
        // of the group inside it is looked at.
        const int from = std::max(start, 0), to = std::min({start + g - 1, last, steps - 1});
        int nearest = 0;
        for (int step = from; step <= to; ++step) {
            const int r = stepRanges[static_cast<size_t>(step)];
            // The nearest echo wins and zeros are passed over: 0, 900, 850 gives 850.
            if (r > 0 && (nearest == 0 || r < nearest)) nearest = r;
        }
        // A range too long for the width is sent as the largest value, so 5000 becomes 4095 in two
        // characters.
        values[index++] = std::min(nearest, maximum);
    }
    return values;
}

std::vector<int> Sensor::sceneRanges(int first, int last, int group, int width) {
    std::vector<int> ranges(kStepsPerTurn);
    for (int step = 0; step < kStepsPerTurn; ++step) ranges[static_cast<size_t>(step)] = sceneRange(step);
    return groupValues(ranges, first, last, group, width);
}

ScanSource::ScanSource(double noiseMm, unsigned seed, std::vector<RecordedScan> replay)
    : noiseMm_(noiseMm), rng_(seed), replay_(std::move(replay)), scene_(kStepsPerTurn) {
    for (int step = 0; step < kStepsPerTurn; ++step) scene_[static_cast<size_t>(step)] = sceneRange(step);
}

double ScanSource::recordedGapMs() const {
    const size_t n = replay_.size();
    if (n < 2 || taken_ == 0) return 0;
    // The scan after the last of the recording is its first again, at the
    // first step of the recording.
    const size_t next = taken_ % n;
    const double gap = next == 0 ? replay_[1].sensorTimeMs - replay_[0].sensorTimeMs
                                 : replay_[next].sensorTimeMs - replay_[next - 1].sensorTimeMs;
    // A negative time on either scan marks the recording as untimed there, and the gap is then 0.
    const bool timed = replay_[next].sensorTimeMs >= 0 && replay_[next == 0 ? 1 : next - 1].sensorTimeMs >= 0;
    return timed && gap > 0 && gap < 10000 ? gap : 0;
}

// The result refers to a member, and a later call may overwrite it, so callers use it before
// taking another scan.
const std::vector<int> &ScanSource::nextScan() {
    if (constant()) {
        ++taken_;
        return scene_;
    }
    std::vector<int> &ranges = ranges_;
    ranges.assign(kStepsPerTurn, 0);
    if (replay_.empty()) {
        ranges = scene_;
    } else {
        const RecordedScan &recorded = replay_[taken_ % replay_.size()];
        const int group = std::max(recorded.group, 1);
        for (const RecordedScan::Value &value : recorded.values) {
            if (value.step < 0 || value.step >= kStepsPerTurn) continue;
            // The count is limited rather than the sum, so a huge group can neither run past the
            // turn nor overflow.
            const int end = value.step + std::min(group, kStepsPerTurn - value.step);
            std::fill(ranges.begin() + value.step, ranges.begin() + end, std::max(value.range, 0));
        }
    }
    ++taken_;
    // Steps without an echo stay 0, and noise can't push an echo below the shortest range.
    if (noiseMm_ > 0) {
        std::normal_distribution<double> noise(0.0, noiseMm_);
        for (int &r : ranges)
            if (r > 0) r = std::max(kMinRangeMm, static_cast<int>(std::lround(r + noise(rng_))));
    }
    return ranges;
}

}  // namespace sim
