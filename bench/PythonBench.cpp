// The Python module's cost per scan: Sensor.scan() from Python beside the
// same library call made from C, both on one simulated sensor at full
// speed, taking turns on its line. The interpreter runs inside this
// program, so both sides are timed by the same clock in the same
// iterations; the ratio is what the module adds to the library's call.
#include "ConnectedSim.h"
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
constexpr double kTarget = 1.2;

// One interpreter for the program's life: numpy cannot be loaded into a
// second one after the first has ended.
void startInterpreter() {
    static py::scoped_interpreter *interpreter = nullptr;
    if (interpreter != nullptr) return;
    interpreter = new py::scoped_interpreter();
    py::module_::import("sys").attr("path").attr("insert")(0, RF_PYTHON_PACKAGE_PARENT);
}

bool takeScanFromC(tPort *port) {
    int count = 0;
    int *scan = scip2GetScan(port, kFirstStep, kLastStep, 1, ENC_3CHAR, &count);
    free(scan);
    return scan != nullptr && count == kValues;
}

void pythonScan(benchmark::State &state) {
    bench::QuietConsole quiet;
    startInterpreter();
    bench::ConnectedSim link(bench::fullSpeedSensor());
    if (link.port == nullptr) {
        state.SkipWithError("could not connect to the sensor");
        return;
    }
    try {
        py::module_ rangefinder = py::module_::import("rangefinder");
        py::object sensor = rangefinder.attr("Sensor")(link.sensor.path(), py::arg("bitrate") = 19200,
                                                      py::arg("protocol") = 2);
        py::object scan = sensor.attr("scan");
        scan();  // the laser on, the first scan's allocations made
        std::vector<double> fromPython, fromC;
        bool ok = true, pythonFirst = true;
        for (auto _ : state) {
            double python = 0, c = 0;
            auto runPython = [&] {
                python = bench::timed([&] { ok = py::len(scan().attr("ranges")) == kValues; });
            };
            auto runC = [&] { c = bench::timed([&] { ok = takeScanFromC(link.port); }); };
            // Each side goes first every other time, so that neither gains
            // from what the other leaves behind.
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
                break;
            }
            fromPython.push_back(python);
            fromC.push_back(c);
            state.SetIterationTime(python);
        }
        sensor.attr("close")();
        if (ok) bench::reportMedianPair(state, fromPython, fromC, 1, kTarget);
    } catch (const py::error_already_set &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(pythonScan)->Name("python/overhead_per_scan")->UseManualTime()->Iterations(1000);
