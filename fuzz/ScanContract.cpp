/*
 * Checks a returned scan's length and entries against bounds computed without the library.
 */
#include "ScanContract.h"
#include "FuzzLink.h"

namespace fuzzing {

int expectedValueCount(int first, int last, int group) {
    int g = group == 0 ? 1 : group;
    // Rounds up: steps 0 to 10 in groups of 3 give (11 + 2) / 3 = 4.
    return (last - first + 1 + g - 1) / g;
}

void checkScan(const int *scan, int count, int expectedCount, int width) {
    require(count == expectedCount, "a returned scan has the wrong value count");
    // Six bits a character: width 2 allows up to 4095.
    const int maxValue = (1 << (6 * width)) - 1;
    for (int i = 0; i < count; ++i)
        require(scan[i] == -1 || (scan[i] >= 0 && scan[i] <= maxValue), "a scan entry is no decoded value");
}

}  // namespace fuzzing
