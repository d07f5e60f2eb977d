// Runs every benchmark, then prints the ratio table. Exits 1 if a row
// missed its target or failed, once the whole table is printed.
#include "RatioTable.h"

#include <benchmark/benchmark.h>
#include <omniORB4/CORBA.h>

int main(int argc, char **argv) {
    // The ORB's character code-set converters exist only once an ORB has
    // been initialised; the image types marshal char data through them.
    int orbArgc = 1;
    char orbName[] = "rangefinder-bench";
    char *orbArgv[] = {orbName, nullptr};
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);

    benchmark::Initialize(&argc, argv);
    bench::RatioCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool allMet = reporter.printTable();
    benchmark::Shutdown();
    orb->destroy();
    return allMet ? 0 : 1;
}
