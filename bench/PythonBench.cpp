// The Python module's cost per scan: Sensor.scan() and one iteration of
// Sensor.stream() from Python, each beside the same library calls made
// from C on a simulated sensor at full speed. The interpreter runs inside
// this program, so both sides are timed by the same clock in the same
// iterations; the ratio is what the module adds to the library's calls.
#include "ConnectedSim.h"
#include "CpuPin.h"
#include "Paired.h"
#include "QuietConsole.h"

#include <pybind11/embed.h>

#include <cstdlib>
#include <vector>

namespace py = pybind11;

namespace {

constexpr int kFirstStep = 44;
constexpr int kLastStep = 725;
constexpr int kValues = kLastStep - kFirstStep + 1;
constexpr int kStreamScans = 50;  // scans a side reads per iteration
constexpr double kTarget = 1.2;
// Each side, its sensor's thread and the interpreter on one processor, as
// the library's own paired rows run. Left to the scheduler, where each
// sensor's thread lands moved the stream row from 0.87 to 1.16 over six
// runs of the same binary; on one processor it kept within 1.06 to 1.17.
constexpr int kProcessors = 1;

// One interpreter for the program's life: numpy cannot be loaded into a
// second one after the first has ended.
void startInterpreter() {
    static py::scoped_interpreter *interpreter = nullptr;
    if (interpreter != nullptr) return;
    interpreter = new py::scoped_interpreter();
    py::module_::import("sys").attr("path").attr("insert")(0, RF_PYTHON_PACKAGE_PARENT);
}

// Wall and thread CPU seconds of f, which says whether it succeeded.
template <class F>
bool measured(F &&f, double &wall, double &cpu) {
    const double cpu0 = bench::threadCpuSeconds();
    bool ok = false;
    wall = bench::timed([&] { ok = f(); });
    cpu = bench::threadCpuSeconds() - cpu0;
    return ok;
}

// Times each side once per iteration, taking turns at going first so that
// neither gains from what the other leaves behind; each side says whether
// its calls succeeded. Publishes the medians per scan, and beside them each
// side's own processor time per scan (python_cpu_s, c_cpu_s).
template <class Python, class C>
void pairedRuns(benchmark::State &state, double scansPerIteration, Python python, C c) {
    std::vector<double> fromPython, fromC, pythonCpu, cCpu;
    bool ok = true, pythonFirst = true;
    for (auto _ : state) {
        double pythonTime = 0, cTime = 0, pythonCpuTime = 0, cCpuTime = 0;
        auto runPython = [&] { ok = measured(python, pythonTime, pythonCpuTime); };
        auto runC = [&] { ok = measured(c, cTime, cCpuTime); };
        if (pythonFirst) {
            runPython();
            if (ok) runC();
        } else {
            runC();
            if (ok) runPython();
        }
        pythonFirst = !pythonFirst;
        if (!ok) {
            state.SkipWithError("a scan failed");
            return;
        }
        fromPython.push_back(pythonTime);
        fromC.push_back(cTime);
        pythonCpu.push_back(pythonCpuTime);
        cCpu.push_back(cCpuTime);
        state.SetIterationTime(pythonTime);
    }
    bench::reportMedianPair(state, fromPython, fromC, scansPerIteration, kTarget);
    state.counters["python_cpu_s"] = bench::median(pythonCpu) / scansPerIteration;
    state.counters["c_cpu_s"] = bench::median(cCpu) / scansPerIteration;
}

// Two like sensors, one for each side: a line has one owner at a time.
// The Python side opens its own handle, so the one made here to check
// the sensor answers is closed again.
struct SensorPair {
    explicit SensorPair(const sim::Config &config) : forPython(config), forC(config) {
        if (forPython.port != nullptr) closePort(forPython.port);
        pythonAnswered = forPython.port != nullptr;
        forPython.port = nullptr;
    }
    bool connected() const { return pythonAnswered && forC.port != nullptr; }

    bench::ConnectedSim forPython, forC;
    bool pythonAnswered = false;
};

bool takeScanFromC(tPort *port) {
    int count = 0;
    int *scan = scip2GetScan(port, kFirstStep, kLastStep, 1, ENC_3CHAR, &count);
    free(scan);
    return scan != nullptr && count == kValues;
}

// Sensor.scan() and scip2GetScan(), each on a sensor of its own.
void pythonScan(benchmark::State &state) {
    bench::QuietConsole quiet;
    bench::CpuPin pin(kProcessors);
    startInterpreter();
    SensorPair sensors(bench::fullSpeedSensor());
    if (!sensors.connected()) {
        state.SkipWithError("could not connect to the sensors");
        return;
    }
    bench::ConnectedSim &forPython = sensors.forPython, &forC = sensors.forC;
    try {
        py::object sensor =
            py::module_::import("rangefinder")
                .attr("Sensor")(forPython.sensor.path(), py::arg("bitrate") = 19200, py::arg("protocol") = 2);
        py::object scan = sensor.attr("scan");
        scan();  // the laser on, the first scan's allocations made
        pairedRuns(
            state, 1, [&] { return py::len(scan().attr("ranges")) == kValues; },
            [&] { return takeScanFromC(forC.port); });
        sensor.attr("close")();
    } catch (const py::error_already_set &e) {
        state.SkipWithError(e.what());
    }
}

// A sensor that streams on a measurement of 0 scans, as fast as the line
// takes its blocks.
sim::Config streamingSensor() {
    sim::Config config = bench::fullSpeedSensor();
    config.endlessOnZeroScans = true;
    return config;
}

// Iterations of Sensor.stream() and scipStreamRead(), each on a sensor of
// its own.
void pythonStream(benchmark::State &state) {
    bench::QuietConsole quiet;
    bench::CpuPin pin(kProcessors);
    startInterpreter();
    SensorPair sensors(streamingSensor());
    if (!sensors.connected()) {
        state.SkipWithError("could not connect to the sensors");
        return;
    }
    bench::ConnectedSim &forPython = sensors.forPython, &forC = sensors.forC;
    scipStream *stream = scipStreamStart(forC.port, kFirstStep, kLastStep, 1, 0, ENC_3CHAR);
    if (stream == nullptr) {
        state.SkipWithError("the C stream did not start");
        return;
    }
    try {
        py::object sensor =
            py::module_::import("rangefinder")
                .attr("Sensor")(forPython.sensor.path(), py::arg("bitrate") = 19200, py::arg("protocol") = 2);
        py::object scans = sensor.attr("stream")();
        py::object next = py::module_::import("builtins").attr("next");
        pairedRuns(
            state, kStreamScans,
            [&] {
                bool ok = true;
                for (int k = 0; k < kStreamScans; ++k) ok = py::len(next(scans).attr("ranges")) == kValues && ok;
                return ok;
            },
            [&] {
                bool ok = true;
                scipScan scan;
                for (int k = 0; k < kStreamScans; ++k)
                    ok = scipStreamRead(stream, &scan) == SCIP_STREAM_SCAN && scan.count == kValues && ok;
                return ok;
            });
        scans.attr("close")();
        sensor.attr("close")();
    } catch (const py::error_already_set &e) {
        state.SkipWithError(e.what());
    }
    scipStreamStop(stream);
}

}  // namespace

BENCHMARK(pythonScan)->Name("python/overhead_per_scan")->UseManualTime()->Iterations(1000);
BENCHMARK(pythonStream)->Name("python/overhead_per_scan/stream")->UseManualTime()->Iterations(200);
