// What the sensor sees: the room around it, step by step, and how a scan
// merges steps into the values it carries.
#ifndef RANGEFINDER_SIM_SCENE_H
#define RANGEFINDER_SIM_SCENE_H

#include "SimSensor.h"

#include <random>
#include <vector>

namespace sim {

constexpr int kStepsPerTurn = 1024;
constexpr int kFirstFieldStep = 44;  // the sensor's field of view, in steps
constexpr int kLastFieldStep = 725;
constexpr int kLastRequestStep = 768;  // the highest step a scan may ask for
constexpr int kMinRangeMm = 20;
constexpr int kMaxRangeMm = 5600;

// Range in mm at a step in the noise-free scene; 0 for no echo (outside the
// field of view or beyond the maximum range).
int sceneRange(int step);

// One value a group of steps from per-step ranges (indexed by step; steps
// past the end read 0): the smallest echo in the group, 0 if none of its
// steps has one, clipped to what `width` characters can carry.
std::vector<int> groupValues(const std::vector<int> &stepRanges, int first, int last, int group, int width);

// The per-step ranges of each scan the sensor takes: the scene or a
// recording, with noise when configured.
class ScanSource {
public:
    ScanSource(double noiseMm, unsigned seed, std::vector<RecordedScan> replay);
    // Valid until the next call: the scene itself when nothing changes it.
    const std::vector<int> &nextScan();
    // Every scan is the scene itself: no noise and no recording.
    bool constant() const { return replay_.empty() && noiseMm_ <= 0; }
    // Milliseconds between the last scan served and the next one as the
    // recording has them; 0 without a recording that gives times (or where
    // its times do not step forward by less than 10 s).
    double recordedGapMs() const;

private:
    double noiseMm_;
    std::mt19937 rng_;
    std::vector<RecordedScan> replay_;
    std::vector<int> scene_;
    std::vector<int> ranges_;  // the last scan, where it differs from the scene
    unsigned long long taken_ = 0;
};

}  // namespace sim

#endif
