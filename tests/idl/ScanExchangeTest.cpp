// Two processes exchange laser and image payloads over IIOP on loopback:
// idl_scan_sink receives and judges them, idl_scan_source sends them; the
// receiver's exit status is its verdict.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "IorFile.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::ExitStatus;

// Generous bounds: they only catch hangs.
constexpr auto kReferenceWait = 60s;
constexpr auto kExchangeWait = 120s;

// The programs write to the test's own streams, where a failure shows them.
testsupport::ChildOptions shownOutput() {
    testsupport::ChildOptions options;
    options.out = testsupport::Sink::inherit;
    options.err = testsupport::Sink::inherit;
    return options;
}

class ScanExchange : public ::testing::Test {
protected:
    // Waits until the server has published its reference; false if it ended
    // or the wait ran out first.
    bool referencePublished(ChildProcess &server) const {
        const auto deadline = std::chrono::steady_clock::now() + kReferenceWait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(iorPath_)) return true;
            if (!server.running()) return false;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    struct Verdicts {
        ExitStatus source;
        ExitStatus sink;
    };

    Verdicts exchange(const std::string &rounds, bool corruptImage) {
        ChildProcess sink({SCAN_SINK_PROGRAM, iorPath_, rounds, "90"}, shownOutput());
        EXPECT_TRUE(referencePublished(sink)) << "no object reference from the sink";
        const auto ior = iorfile::read(iorPath_);
        EXPECT_TRUE(ior && ior->rfind("IOR:", 0) == 0);
        std::vector<std::string> sourceArgs{SCAN_SOURCE_PROGRAM, iorPath_, rounds};
        if (corruptImage) sourceArgs.push_back("--corrupt-image");
        ChildProcess source(sourceArgs, shownOutput());
        Verdicts verdicts;
        verdicts.source = source.finish(kExchangeWait);
        verdicts.sink = sink.finish(kExchangeWait);
        return verdicts;
    }

    testsupport::TempDir directory_{"idl_exchange_"};
    const std::string iorPath_ = directory_.file("sink.ior");
};

TEST_F(ScanExchange, ReceiverAcceptsEveryLaserAndImageAndBothEnd) {
    const Verdicts verdicts = exchange("3", false);
    EXPECT_EQ(verdicts.source.code, 0) << "sender: " << verdicts.source;
    EXPECT_EQ(verdicts.sink.code, 0) << "receiver: " << verdicts.sink;
}

TEST_F(ScanExchange, ReceiverRejectsACorruptedImage) {
    const Verdicts verdicts = exchange("1", true);
    EXPECT_EQ(verdicts.source.code, 0) << "sender: " << verdicts.source;
    EXPECT_EQ(verdicts.sink.code, 1) << "receiver: " << verdicts.sink;
}

// A sink that no sender reaches must still end on its own, and say why.
TEST_F(ScanExchange, ReceiverWithoutSenderEndsAtItsDeadline) {
    ChildProcess sink({SCAN_SINK_PROGRAM, iorPath_, "1", "1"}, shownOutput());
    EXPECT_TRUE(referencePublished(sink));
    const ExitStatus end = sink.finish(kExchangeWait);
    EXPECT_EQ(end.code, 3) << end;
}

}  // namespace
