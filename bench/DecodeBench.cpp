// Decoding a whole scan's gathered text into its value array, beside a plain
// copy of the same bytes.
#include "Paired.h"

#include "SimSensor.h"
#include "scip.h"
#include "scipReply.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFirstStep = 44;
constexpr int kLastStep = 725;
// Scans per timed stretch: a scan decodes in a fraction of a microsecond
// and is copied in less, so each stretch is long against the clock's cost.
constexpr int kReps = 512;
// Decoding reads every character once and writes a value for every group;
// five copies of the text are room for that.
constexpr double kTarget = 5.0;

void decodeScan(benchmark::State &state, int width) {
    const std::vector<int> ranges = sim::Sensor::sceneRanges(kFirstStep, kLastStep, 1, width);
    std::string text;
    for (int value : ranges) text += sim::encode(value, width);
    const int count = static_cast<int>(ranges.size());
    std::vector<int> values(ranges.size());
    std::vector<char> copy(text.size());

    // Processor time of each stretch, and their medians: neither another
    // program holding the processor nor one odd stretch weighs on them.
    std::vector<double> decodes, copies;
    for (auto _ : state) {
        // The library's decoder of a gathered block.
        const double decode = bench::cpuTimed([&] {
            for (int r = 0; r < kReps; ++r) {
                scip::decodeBlockText(text.data(), width, values.data(), count);
                benchmark::ClobberMemory();
            }
        });
        const double plain = bench::cpuTimed([&] {
            for (int r = 0; r < kReps; ++r) {
                memcpy(copy.data(), text.data(), text.size());
                benchmark::ClobberMemory();
            }
        });
        decodes.push_back(decode);
        copies.push_back(plain);
        state.SetIterationTime(decode);
    }
    if (values != ranges) state.SkipWithError("decoded values differ from the scene");
    bench::reportMedianPair(state, decodes, copies, static_cast<double>(kReps) * count, kTarget);
}

}  // namespace

BENCHMARK_CAPTURE(decodeScan, three_char, 3)->Name("decode/GD_682_values")->UseManualTime();
BENCHMARK_CAPTURE(decodeScan, two_char, 2)->Name("decode/GS_682_values")->UseManualTime();
