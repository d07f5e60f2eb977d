// The tool's JSON reader and the recording loader, on small texts.
#include <Errors.h>
#include <Json.h>
#include <Replay.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

TEST(Json, ReadsNestedValuesOfEveryKind) {
    json::Value v = json::parse(R"( {"a":[1,-2.5e1,{"b":"x\"y\\n"}],"t":true,"f":false,"n":null,"e":{},"l":[]} )");
    ASSERT_EQ(v.kind, json::Value::Object);
    const auto &a = v.at("a").array;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].number, 1);
    EXPECT_EQ(a[1].number, -25);
    EXPECT_EQ(a[2].at("b").string, "x\"y\\n");
    EXPECT_TRUE(v.at("t").boolean);
    EXPECT_EQ(v.at("f").kind, json::Value::Bool);
    EXPECT_FALSE(v.at("f").boolean);
    EXPECT_EQ(v.at("n").kind, json::Value::Null);
    EXPECT_TRUE(v.at("e").object.empty());
    EXPECT_TRUE(v.at("l").array.empty());
    EXPECT_THROW(v.at("missing"), json::ParseError);
}

TEST(Json, RefusesBrokenTexts) {
    for (const char *text : {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1} x", "\"open", "[1 2]", "{1:2}", "tru"})
        EXPECT_THROW(json::parse(text), json::ParseError) << text;
    std::string deep(1000, '[');
    EXPECT_THROW(json::parse(deep), json::ParseError) << "deep nesting must not recurse without bound";
}

// A file of its own for each call: tests run in parallel processes.
std::string writeRecording(const std::string &text) {
    std::string path = ::testing::TempDir() + "/json-replay-test-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    std::ofstream(path) << text;
    return path;
}

TEST(Replay, EachValueFillsTheStepsOfItsGroup) {
    std::string path = writeRecording(
        "{\"group\":3,\"points\":[{\"step\":10,\"range\":500},{\"step\":13,\"range\":600}]}\n"
        "\n"
        "{\"group\":1,\"points\":[{\"step\":1023,\"range\":7},{\"step\":1030,\"range\":9}]}\n");
    auto turns = cli::loadReplay(path);
    std::remove(path.c_str());
    ASSERT_EQ(turns.size(), 2u) << "the empty line is no scan";
    ASSERT_EQ(turns[0].size(), 1024u);
    EXPECT_EQ(turns[0][9], 0);
    for (int s = 10; s < 13; ++s) EXPECT_EQ(turns[0][s], 500);
    for (int s = 13; s < 16; ++s) EXPECT_EQ(turns[0][s], 600);
    EXPECT_EQ(turns[0][16], 0);
    EXPECT_EQ(turns[1][1023], 7);
}

TEST(Replay, NamesTheLineThatIsNoRecordedScan) {
    std::string path = writeRecording("{\"group\":1,\"points\":[]}\n{\"group\":1}\n");
    try {
        cli::loadReplay(path);
        ADD_FAILURE() << "accepted a scan without points";
    } catch (const cli::UsageError &e) {
        EXPECT_NE(std::string(e.what()).find(":2: not a recorded scan"), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
    EXPECT_THROW(cli::loadReplay(::testing::TempDir() + "/no-such-recording"), cli::UsageError);
}

}  // namespace
