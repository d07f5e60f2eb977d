/*
 * Starts the rangefinder tool for the service tests and turns what it writes back into values they
 * can compare. publish() and subscribe() add the command word and the naming service's reference,
 * then hand over to startTool(), which gives the process files named after its label.
 * receivedScans() and linesIn() read such files, even while the process still writes.
 * simulatedScan() computes the ranges to expect from the simulator's own scene functions.
 */
#include "ScanChannel.h"

#include <Json.h>
#include <Scene.h>

#include <fstream>

namespace servicetest {

std::vector<ReceivedScan> receivedScans(const std::string &path) {
    std::vector<ReceivedScan> scans;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written
        const json::Value value = json::parse(line);
        ReceivedScan scan;
        scan.index = static_cast<long>(value.at("sequence").number);
        scan.protocol = static_cast<int>(value.at("protocol").number);
        scan.first = static_cast<int>(value.at("first").number);
        scan.group = static_cast<int>(value.at("group").number);
        scan.hostTime = value.at("host_time").number;
        for (const json::Value &point : value.at("points").array)
            scan.ranges.push_back(static_cast<int>(point.at("range").number));
        scans.push_back(std::move(scan));
    }
    return scans;
}

// Agrees with receivedScans(), which also leaves out a last line without its line break: once n
// lines are counted, n scans can be read.
size_t linesIn(const std::string &path) { return static_cast<size_t>(countIn(path, "\n")); }

std::vector<int> simulatedScan(int protocol, int first, int last, int group) {
    std::vector<int> steps(sim::kStepsPerTurn);
    // The whole turn is filled first, so that groupValues() can be given step numbers as they are,
    // without an offset.
    for (int step = 0; step < sim::kStepsPerTurn; ++step) steps[step] = sim::sceneRange(step);
    return sim::groupValues(steps, first, last, group, protocol == 1 ? 2 : 3);
}

namespace {

// Output in the run's files (or onto `outFd`), with the environment given
// as NAME=value.
testsupport::ChildOptions loggedTo(const ToolRun &run, const std::vector<std::string> &environment, int outFd) {
    testsupport::ChildOptions options;
    options.outFile = run.out;
    options.outFd = outFd;
    options.errFile = run.err;
    for (const std::string &setting : environment) {
        // Only the first '=' separates, as a value may hold others: ORBInitRef=NameService=...
        // gives the name ORBInitRef and the rest as its value. A setting must contain at least
        // one.
        const size_t equals = setting.find('=');
        options.setEnv.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    }
    return options;
}

}  // namespace

ToolRun startTool(const TempDir &dir, const std::string &label, const std::vector<std::string> &args,
                  std::vector<std::string> environment, int outFd, const std::string &config,
                  const std::vector<std::string> &prefix) {
    const std::string configPath = dir.file(label + ".cfg");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // process starts.
    std::ofstream(configPath) << "# nothing but what the test gives\n" << config;
    environment.push_back("OMNIORB_CONFIG=" + configPath);
    ToolRun run;
    run.out = dir.file(label + ".out");
    run.err = dir.file(label + ".err");
    std::vector<std::string> argv = prefix;
    argv.push_back(RF_TOOL_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    run.program = std::make_unique<testsupport::ChildProcess>(argv, loggedTo(run, environment, outFd));
    return run;
}

ToolRun ScanChannelTest::publish(const std::string &label, std::vector<std::string> args) {
    args.insert(args.begin(), "publish");
    args.insert(args.end(), {"-ORBInitRef", naming.initRef()});
    return startTool(dir, label, args);
}

ToolRun ScanChannelTest::subscribe(const std::string &label, std::vector<std::string> args, int outFd) {
    args.insert(args.begin(), "subscribe");
    args.insert(args.end(), {"--format", "json", "-ORBInitRef", naming.initRef()});
    ToolRun run = startTool(dir, label, args, {}, outFd);
    EXPECT_TRUE(run.said("connected to channel")) << readFile(run.err);
    return run;
}

}  // namespace servicetest
