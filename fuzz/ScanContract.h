// What every returned scan must satisfy, whatever the sensor sent.
#ifndef RANGEFINDER_FUZZ_SCANCONTRACT_H
#define RANGEFINDER_FUZZ_SCANCONTRACT_H

namespace fuzzing {

// The value count of a step range and grouping (0 counting as 1), worked out
// here on its own rather than taken from the library.
int expectedValueCount(int first, int last, int group);

// Aborts unless the count is the expected one and every entry is -1 or a
// value that `width` characters can carry.
void checkScan(const int *scan, int count, int expectedCount, int width);

}  // namespace fuzzing

#endif
