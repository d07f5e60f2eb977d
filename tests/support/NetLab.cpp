/*
 * Drives a network lab through an external script, running one child process per step. Each
 * operation turns its arguments into a subcommand line and waits for the script to end. The lab's
 * name, made once in the constructor, ties the later commands to the same lab until the destructor
 * takes it down. Most failures surface as exceptions from run(), while unavailable() and
 * roundTripMs() report them in their return values.
 */
#include "NetLab.h"

#include "ChildProcess.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// Generous: a step of the script takes well under a second; this only
// catches a hang.
const std::chrono::seconds kStepLimit(60);

// The process id keeps concurrent test processes apart and the atomic counter keeps labs within
// one process apart: process 4321 gets rf4321_0, then rf4321_1.
std::string freshName() {
    static std::atomic<int> made{0};
    return "rf" + std::to_string(getpid()) + "_" + std::to_string(made++);
}

Finished runScript(const std::vector<std::string> &args) {
    std::vector<std::string> argv{NetLab::program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runToEnd(argv, kStepLimit);
}

}  // namespace

const char *NetLab::program() { return NETLAB_PROGRAM; }

// Empty means usable. A check killed at the limit has code -1, so it also yields a message.
std::string NetLab::unavailable() {
    const Finished check = runScript({"check"});
    if (check.status.code == 0) return "";
    return check.err.empty() ? "netlab check: " + describe(check.status) : check.err;
}

NetLab::NetLab(int hosts, const std::map<int, std::string> &delays) : name_(freshName()), hosts_(hosts) {
    std::vector<std::string> args{"up", name_, std::to_string(hosts), "--owner", std::to_string(getpid())};
    // A delay of "20ms" for host 2 becomes the two arguments --delay and 2=20ms.
    for (const auto &[host, amount] : delays) {
        args.push_back("--delay");
        args.push_back(std::to_string(host) + "=" + amount);
    }
    run(args);
}

// Ignores the script's exit status, where run() would throw out of a destructor.
NetLab::~NetLab() { runScript({"down", name_}); }

// The arguments must not be empty, since the error message takes the first as the step's name.
std::string NetLab::run(const std::vector<std::string> &args) const {
    const Finished done = runScript(args);
    if (done.status.code != 0) throw std::runtime_error("netlab " + args.front() + ": " + describe(done.status) + ": " + done.err);
    return done.out;
}

std::string NetLab::address(int host) const { return "10.231.0." + std::to_string(host); }

// Only builds the command line; the caller starts it.
std::vector<std::string> NetLab::on(int host, const std::vector<std::string> &argv) const {
    // The script execs the program in the end, so the line's process is the
    // program's own.
    std::vector<std::string> line{program(), "exec", name_, std::to_string(host)};
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

void NetLab::delay(int host, const std::string &amount) { run({"delay", name_, std::to_string(host), amount}); }

void NetLab::cut(int host, const std::vector<int> &peers) {
    std::vector<std::string> args{"cut", name_, std::to_string(host)};
    for (int peer : peers) args.push_back(std::to_string(peer));
    run(args);
}

void NetLab::heal(int host) { run({"heal", name_, std::to_string(host)}); }

void NetLab::loss(int host, int percent) { run({"loss", name_, std::to_string(host), std::to_string(percent)}); }

// Gives -1 when the script fails instead of throwing; output that starts with no number reads as
// 0.
double NetLab::roundTripMs(int a, int b, int count) const {
    const Finished done = runScript({"rtt", name_, std::to_string(a), std::to_string(b), std::to_string(count)});
    if (done.status.code != 0) return -1;
    return std::strtod(done.out.c_str(), nullptr);
}

}  // namespace testsupport
