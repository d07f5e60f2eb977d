// Console routing: the library's text reaches a callback or chosen streams,
// or nowhere, and never the process's own standard streams then.
#include "ConsoleCapture.h"
#include "SimSensor.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using testsupport::ConsoleCapture;

namespace {

using Line = std::pair<int, std::string>;

void collect(int kind, const char *line, void *user) {
    static_cast<std::vector<Line> *>(user)->emplace_back(kind, line);
}

// Restores the default console when a test ends, pass or fail.
struct ConsoleSetting {
    ~ConsoleSetting() { scipSetConsole(nullptr, nullptr); }
};

// Connects to a SCIP2 sensor (a progress line, a status line and a refused
// SCIP1 probe, a failure), copies its version report (pieces of sensor
// text), and fails to set up a line that is no terminal (a system call's
// failure). Every kind of console text the library writes.
void everyKindOfText() {
    sim::Sensor sensor;
    sensor.start();
    tPort *port = scipConnect2(sensor.path().c_str());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(scip2ShowVersion(port), 0);
    EXPECT_EQ(closePort(port), 0);
    EXPECT_EQ(openPort("/dev/null", 19200), nullptr);
}

std::string contentOf(FILE *file) {
    std::string text;
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

}  // namespace

TEST(ConsoleRouting, CallbackReceivesEveryKindOfLineAndTheStandardStreamsNothing) {
    ConsoleSetting restore;
    std::vector<Line> lines;
    scipSetConsole(collect, &lines);
    ConsoleCapture console;
    everyKindOfText();
    console.finish();
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");

    const std::vector<Line> expectedInOrder = {
        {SCIP_CONSOLE_PROGRESS, "Connecting at 19200 bps ..."},
        {SCIP_CONSOLE_PROGRESS, "Trying to communicate in SCIP1 ..."},
        {SCIP_CONSOLE_PROGRESS, "status = 0Ee"},
        {SCIP_CONSOLE_FAILURE, "STATUS CHECK FAILED : 0Ee"},
        {SCIP_CONSOLE_PROGRESS, "Trying to communicate in SCIP2 ..."},
        {SCIP_CONSOLE_PROGRESS, "Communicating in SCIP2"},
        {SCIP_CONSOLE_PROGRESS, "Connected at 19200 bps"},
        {SCIP_CONSOLE_PROGRESS, ""},
        {SCIP_CONSOLE_PROGRESS, "Showing sensor version ..."},
        {SCIP_CONSOLE_FAILURE, "Could not set terminal parameters : Inappropriate ioctl for device"},
    };
    size_t next = 0;
    for (const Line &line : lines) {
        EXPECT_EQ(line.second.find('\n'), std::string::npos) << line.second;
        if (next < expectedInOrder.size() && line == expectedInOrder[next]) ++next;
    }
    EXPECT_EQ(next, expectedInOrder.size()) << "first line not seen in order: " << expectedInOrder[next].second;
    // The report's lines arrive whole, each as progress.
    bool sawVendorLine = false;
    for (const Line &line : lines) sawVendorLine |= line.first == SCIP_CONSOLE_PROGRESS && line.second.rfind("VEND:", 0) == 0;
    EXPECT_TRUE(sawVendorLine);
}

TEST(ConsoleRouting, StreamsReceiveTheDefaultTextByKind) {
    ConsoleSetting restore;
    std::string defaultOut, defaultErr;
    {
        ConsoleCapture console;
        everyKindOfText();
        console.finish();
        defaultOut = console.out();
        defaultErr = console.err();
    }
    FILE *progress = tmpfile();
    FILE *failure = tmpfile();
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(failure, nullptr);
    scipSetConsoleStreams(progress, failure);
    ConsoleCapture console;
    everyKindOfText();
    console.finish();
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(contentOf(progress), defaultOut);
    EXPECT_EQ(contentOf(failure), defaultErr);
    EXPECT_NE(defaultErr.find("Could not set terminal parameters : "), std::string::npos);
    fclose(progress);
    fclose(failure);
}

TEST(ConsoleRouting, SilenceWritesNothing) {
    ConsoleSetting restore;
    scipSetConsoleStreams(nullptr, nullptr);
    ConsoleCapture console;
    everyKindOfText();
    console.finish();
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
}
