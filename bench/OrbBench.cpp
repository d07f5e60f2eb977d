// Marshalling the laser and image types through the ORB's memory streams and
// its Any, each beside a plain copy of the same bytes.
#include "Paired.h"
#include "Payloads.h"

#include <omniORB4/CORBA.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

enum class Order {
    host,
    swapped
};

void setOrder(cdrMemoryStream &stream, Order order) {
    const bool hostLittleEndian = omni::myByteOrder != 0;
    stream.setByteSwapFlag(order == Order::host ? hostLittleEndian : !hostLittleEndian);
}

std::unique_ptr<Laserdata> filled(const Laserdata *) { return bench::filledLaserdata(); }
std::unique_ptr<Imagedata> filled(const Imagedata *) { return bench::filledImagedata(); }

// Copies of `bytes` bytes: the limit of every figure here, as the time of
// `reps` of them. At least kMinCopies are timed, so that a single large
// copy's figure is not that of one copy from a cold cache, which the work
// timed before it leaves behind (it varied threefold with the machine's load).
constexpr int kMinCopies = 16;
struct PlainCopy {
    explicit PlainCopy(size_t bytes) : from(bytes, 'x'), to(bytes) {}
    double run(int reps) {
        const int copies = reps > kMinCopies ? reps : kMinCopies;
        const double took = bench::cpuTimed([&] {
            for (int r = 0; r < copies; ++r) {
                memcpy(to.data(), from.data(), from.size());
                benchmark::ClobberMemory();
            }
        });
        return took * reps / copies;
    }
    std::vector<char> from, to;
};

// Times `reps` runs of `once(r)` beside as many plain copies in every
// iteration, after `prepare()` outside the timed stretch, and reports the
// pair with its target.
template <class Prepare, class Once>
void besideCopies(benchmark::State &state, size_t bytes, int reps, double target, Prepare prepare, Once once) {
    PlainCopy copy(bytes);
    // Processor time of each stretch, and their medians: neither another
    // program holding the processor nor one odd stretch weighs on them.
    std::vector<double> subject, limit;
    for (auto _ : state) {
        prepare();
        const double took = bench::cpuTimed([&] {
            for (int r = 0; r < reps; ++r) once(r);
        });
        subject.push_back(took);
        limit.push_back(copy.run(reps));
        state.SetIterationTime(took);
    }
    bench::reportMedianPair(state, subject, limit, reps, target);
}

void nothing() {}

template <class T>
void cdrMarshal(benchmark::State &state, Order order, int reps, double target) {
    const std::unique_ptr<T> value = filled(static_cast<T *>(nullptr));
    cdrMemoryStream stream;
    setOrder(stream, order);
    *value >>= stream;
    besideCopies(state, stream.bufSize(), reps, target, nothing, [&](int) {
        stream.rewindPtrs();
        *value >>= stream;
        benchmark::ClobberMemory();
    });
}

template <class T>
void cdrUnmarshal(benchmark::State &state, Order order, int reps, double target) {
    const std::unique_ptr<T> value = filled(static_cast<T *>(nullptr));
    auto back = std::make_unique<T>();
    cdrMemoryStream stream;
    setOrder(stream, order);
    *value >>= stream;
    besideCopies(state, stream.bufSize(), reps, target, nothing, [&](int) {
        stream.rewindInputPtr();
        *back <<= stream;
        benchmark::ClobberMemory();
    });
    if (memcmp(back.get(), value.get(), sizeof(T)) != 0) state.SkipWithError("the value read back differs");
}

// Few enough that the Anys prepared for one stretch stay in the cache.
constexpr int kAnyReps = 16;
constexpr size_t kLaserdataWireBytes = 8 + 2 * 720 * 8;
// Targets, each above the highest ratio measured with room to spare: the
// ORB copies scalars one by one when it swaps them (the swapped rows vary
// most), and character arrays go one by one through its code-set converter,
// so an image takes 160 to 200 times a warm copy of its bytes on a quiet
// machine of one processor generation and 250 to 320 times on a newer one,
// whose copies are faster while the converter's time stays the same (less on
// a busy machine, whose copies are slower). The image rows' ratio moves with
// the copy's time, which varies by a fifth from one process to the next.
constexpr double kMarshalHostTarget = 3.0, kMarshalSwappedTarget = 40, kMarshalImageTarget = 400;
constexpr double kUnmarshalHostTarget = 3.0, kUnmarshalSwappedTarget = 30, kUnmarshalImageTarget = 400;
constexpr double kAnyInsertTarget = 3.5, kAnyExtractTarget = 8.0;

void anyInsert(benchmark::State &state) {
    const std::unique_ptr<Laserdata> value = bench::filledLaserdata();
    besideCopies(state, kLaserdataWireBytes, kAnyReps, kAnyInsertTarget, nothing, [&](int) {
        CORBA::Any any;
        any <<= *value;
        benchmark::DoNotOptimize(any);
    });
}

// The first extraction from an Any that arrived marshalled, as one taken
// from a request does: it unpacks the value from the Any's own stream. The
// Anys are unmarshalled outside the timed stretch.
void anyExtract(benchmark::State &state) {
    const std::unique_ptr<Laserdata> value = bench::filledLaserdata();
    cdrMemoryStream wire;
    {
        CORBA::Any sent;
        sent <<= *value;
        sent >>= wire;
    }
    std::unique_ptr<CORBA::Any[]> anys;
    bool equal = true;
    besideCopies(
        state, kLaserdataWireBytes, kAnyReps, kAnyExtractTarget,
        [&] {
            anys = std::make_unique<CORBA::Any[]>(kAnyReps);
            for (int r = 0; r < kAnyReps; ++r) {
                wire.rewindInputPtr();
                anys[r] <<= wire;
            }
        },
        [&](int r) {
            const Laserdata *out = nullptr;
            equal = (anys[r] >>= out) && out != nullptr && memcmp(out, value.get(), sizeof *out) == 0 && equal;
            benchmark::DoNotOptimize(out);
        });
    if (!equal) state.SkipWithError("extraction failed or gave another value");
}

// Registered by hand: the benchmark macros take no template arguments.
const bool registered = [] {
    using benchmark::RegisterBenchmark;
    using benchmark::State;
    RegisterBenchmark("cdr_marshal/Laserdata_host_order", [](State &s) {
        cdrMarshal<Laserdata>(s, Order::host, 64, kMarshalHostTarget);
    })->UseManualTime();
    RegisterBenchmark("cdr_marshal/Laserdata_swapped", [](State &s) {
        cdrMarshal<Laserdata>(s, Order::swapped, 64, kMarshalSwappedTarget);
    })->UseManualTime();
    RegisterBenchmark("cdr_marshal/Imagedata", [](State &s) {
        cdrMarshal<Imagedata>(s, Order::host, 1, kMarshalImageTarget);
    })->UseManualTime();
    RegisterBenchmark("cdr_unmarshal/Laserdata_host_order", [](State &s) {
        cdrUnmarshal<Laserdata>(s, Order::host, 64, kUnmarshalHostTarget);
    })->UseManualTime();
    RegisterBenchmark("cdr_unmarshal/Laserdata_swapped", [](State &s) {
        cdrUnmarshal<Laserdata>(s, Order::swapped, 64, kUnmarshalSwappedTarget);
    })->UseManualTime();
    RegisterBenchmark("cdr_unmarshal/Imagedata", [](State &s) {
        cdrUnmarshal<Imagedata>(s, Order::host, 1, kUnmarshalImageTarget);
    })->UseManualTime();
    return true;
}();

}  // namespace

BENCHMARK(anyInsert)->Name("any/insert_Laserdata")->UseManualTime();
BENCHMARK(anyExtract)->Name("any/extract_Laserdata")->UseManualTime();
