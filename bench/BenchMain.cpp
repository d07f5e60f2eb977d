// Runs every benchmark, then prints the ratio table. Exits 0 whatever the
// figures are: missed targets are shown, they never fail a build.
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
    reporter.printTable();
    benchmark::Shutdown();
    orb->destroy();
    return 0;
}
