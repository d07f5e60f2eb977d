// How the tool fails: the exit status and the message a user gets.
#include "TempDir.h"
#include "Text.h"
#include "ToolProcess.h"

#include <Pty.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tooltest;

namespace {

// Runs the tool with one set of arguments per test and checks its exit status and what it wrote on
// each stream. A refused command line must give status 2, while a device that cannot be opened, is
// no terminal or stays silent must give 1; help and version requests give 0. Tables of cases drive
// the usage and permission tests, and each case sets up its own state, so no order is needed
// between them. Two helpers take expected values from elsewhere, the program's own messages and
// the shipped udev rule file, so that the texts cannot drift apart unnoticed.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    std::string message;  // a piece of what the tool says on the standard error stream
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// Several cases name /dev/null as the device. Opening it would end in status 1, as it is no
// terminal, so status 2 also shows that the arguments are judged first.
TEST_P(UsageErrors, ExitWithTwoBeforeTouchingASensor) {
    RunResult run = runTool(GetParam().args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, GetParam().message)) << run.err;
    EXPECT_FALSE(contains(run.err, " bps ...")) << "a usage error must not connect";
    EXPECT_TRUE(run.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(UsageCase{"NoCommand", {}, "usage: rangefinder COMMAND"},
                      UsageCase{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
                      UsageCase{"UnknownFormat", {"scan", "--format", "xml"}, "--format is table, csv, json, svg"},
                      UsageCase{"LastBeforeFirst", {"scan", "--first", "700", "--last", "100"}, "--last lies before --first"},
                      UsageCase{"CountTooLarge", {"scan", "--count", "1000000"}, "--count 1000000 is out of range"},
                      UsageCase{"EndlessPicture", {"scan", "--count", "0", "--format", "svg"}, "a picture needs a finite --count"},
                      UsageCase{"EndlessPictureFile", {"scan", "--duration", "1", "--svg", "x.svg"}, "a picture needs a finite --count"},
                      UsageCase{"ZeroDuration", {"scan", "--duration", "0"}, "--duration wants a number"},
                      UsageCase{"FourChars", {"scan", "--chars", "4"}, "--chars 4 is out of range"},
                      UsageCase{"GroupNotANumber", {"scan", "--group", "x"}, "--group wants a whole number"},
                      UsageCase{"UnknownOption", {"scan", "--colour"}, "unknown option --colour"},
                      UsageCase{"UnknownShortOption", {"scan", "-q"}, "unknown option -q"},
                      UsageCase{"UnknownShortOptionAfterDevice", {"laser", "/dev/null", "-x", "on"}, "unknown option -x"},
                      UsageCase{"DoubleDashAlone", {"info", "--"}, "unknown option --"},
                      UsageCase{"OptionWithoutValue", {"scan", "--first"}, "option --first needs a value"},
                      UsageCase{"SimAndDevice", {"scan", "/dev/null", "--sim"}, "--sim and a DEVICE exclude each other"},
                      UsageCase{"LaserNeitherOnNorOff", {"laser", "/dev/null", "maybe"}, "say on or off"},
                      UsageCase{"LaserWithoutState", {"laser"}, "too few arguments"},
                      UsageCase{"UnknownRate", {"speed", "/dev/null", "12345"}, "no bit rate"},
                      UsageCase{"TwoDevices", {"info", "a", "b"}, "too many arguments"},
                      UsageCase{"UnknownHintRate", {"info", "--bitrate", "12345"}, "--bitrate 12345 is no rate"},
                      UsageCase{"HintProtocolThree", {"scan", "--protocol", "3"}, "--protocol 3 is out of range"},
                      UsageCase{"SimProtocolThree", {"sim", "--protocol", "3"}, "--protocol 3 is out of range"}),
    [](const ::testing::TestParamInfo<UsageCase> &p) { return std::string(p.param.name); });

TEST(Help, EveryCommandExplainsItselfOnTheStandardOutput) {
    for (std::string command : {"info", "scan", "speed", "laser", "sim"}) {
        RunResult run = runTool({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_TRUE(contains(run.out, "usage: rangefinder " + command)) << run.out;
    }
    RunResult overview = runTool({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    // The two spaces before the name and the one after it tie the match to an entry in the command
    // list; a mention inside a sentence would not pass.
    for (std::string command : {"info", "scan", "speed", "laser", "sim"})
        EXPECT_TRUE(contains(overview.out, "  " + command + " ")) << overview.out;
}

// The words between `from` and `to` in `text`, split at any of `separators`
// (and at " or "), empty ones left out.
std::vector<std::string> wordsBetween(const std::string &text, const std::string &from, const std::string &to,
                                      const std::string &separators) {
    // With `from` "[--format ", `to` "]" and separator "|", the text "[--format table|csv]" gives
    // {"table", "csv"}. A text without `from` gives an empty list.
    const size_t start = text.find(from);
    if (start == std::string::npos) return {};
    // The search begins behind `from`, so an earlier `to` does not count. If `to` is missing, the
    // span runs to the end of the text.
    const size_t end = text.find(to, start + from.size());
    std::string span = text.substr(start + from.size(), end == std::string::npos ? std::string::npos
                                                                                 : end - start - from.size());
    // "json or svg" becomes "json,svg", so the caller's separators must include the comma for such
    // a list to split. Each round shortens the span by three characters, so the loop ends.
    for (size_t at; (at = span.find(" or ")) != std::string::npos;) span.replace(at, 4, ",");
    std::vector<std::string> words;
    std::string word;
    // The separator added at the end pushes the last word out, which would otherwise be lost.
    // `separators` must therefore hold at least one character. With ", " as separators, the comma
    // in "table, csv" ends a word and the space after it finds none to push.
    for (char c : span + separators[0]) {
        if (separators.find(c) == std::string::npos) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The usage line offers the formats that the build takes: the same as the
// refusal of an unknown one lists.
TEST(Help, TheScanUsageLineOffersEveryFormatTheProgramTakes) {
    const RunResult help = runTool({"scan", "--help"});
    const RunResult refused = runTool({"scan", "--format", "xml"});
    // The list of accepted formats is cut out of this refusal, so the test stops here if there was
    // none.
    ASSERT_EQ(refused.exitCode, 2) << refused.err;
    const std::vector<std::string> offered = wordsBetween(help.out, "[--format ", "]", "|");
    const std::vector<std::string> taken = wordsBetween(refused.err, "--format is ", ", not", ", ");
    // Two failed extractions would give two empty lists, which compare equal; the minimum keeps
    // that from passing. The comparison below also demands the same order in both texts.
    EXPECT_GE(taken.size(), 5u) << refused.err;
    EXPECT_EQ(offered, taken) << help.out << refused.err;
}

// The version macro is a string literal joined in at compile time. Both streams are compared
// whole, so one extra line or warning fails the test.
TEST(Version, PrintsTheLibrarysVersionOnTheStandardOutput) {
    RunResult run = runTool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "rangefinder " RF_PROJECT_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

TEST(DeviceFailures, AMissingDeviceFailsWithTheSystemsReason) {
    RunResult run = runTool({"scan", "/dev/rangefinder-not-there"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "cannot open /dev/rangefinder-not-there: No such file or directory")) << run.err;
    EXPECT_TRUE(run.out.empty());
}

// The rule lines of the shipped udev rule file, each as it stands.
std::vector<std::string> shippedUdevRules() {
    std::vector<std::string> rules;
    // If the file cannot be opened, the loop does not run and the list comes back empty, which the
    // caller has to check.
    std::ifstream in(RF_SOURCE_DIR "/udev/99-rangefinder.rules");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') rules.push_back(line);
    return rules;
}

struct PermissionCase {
    const char *name;
    mode_t mode;
    gid_t group;
    bool lockedFolder;  // the device lies in a folder the user may not search
    std::vector<std::string> advice;  // pieces of what the tool says
};

// GoogleTest finds this by its name and prints the case with it, instead of dumping the bytes of
// the struct.
void PrintTo(const PermissionCase &c, std::ostream *os) { *os << c.name; }

class PermissionAdvice : public ::testing::TestWithParam<PermissionCase> {};

// Run as nobody, who is in none of these groups. Joining root is never
// advised; where the group can't help, the udev rule is shown as shipped.
TEST_P(PermissionAdvice, NamesARemedyThatWorksAndNeverRoot) {
    // Giving the file to another group and running the tool under another user id both need root.
    if (getuid() != 0) GTEST_SKIP() << "needs root, to open the device as another user";
    const PermissionCase &c = GetParam();
    testsupport::TempDir folder("rangefinder-locked-");
    // With 0700 the user cannot reach the file at all, so its owner and mode stay hidden as well.
    // With 0755 the file can be examined, and the refusal comes from its own mode.
    ASSERT_EQ(chmod(folder.path().c_str(), c.lockedFolder ? 0700 : 0755), 0);
    // A plain file is enough, because the open is refused before the question of a terminal
    // arises.
    const std::string device = folder.file("ttyACM0");
    int fd = open(device.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 0, c.group), 0);
    // Set explicitly, since the mode given to open() is cut by the umask. None of the cases grants
    // anything to others, so nobody is refused each time.
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    close(fd);
    // The group must change along with the user: with group 0 kept, the 0660 file of the GroupRoot
    // case would open.
    RunOptions asNobody;
    asNobody.asUid = 65534;
    asNobody.asGid = 65534;
    RunResult run = runTool({"info", device}, asNobody);

    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot open " + device + ": Permission denied")) << run.err;
    for (const std::string &piece : c.advice) EXPECT_TRUE(contains(run.err, piece)) << piece << "\n" << run.err;
    EXPECT_FALSE(contains(run.err, "usermod -aG root")) << run.err;
    EXPECT_FALSE(contains(run.err, "that owns the device")) << run.err;
    const std::vector<std::string> rules = shippedUdevRules();
    // An empty list would let the loop below pass without checking a rule.
    ASSERT_FALSE(rules.empty());
    // The rules are expected in each case, GroupThatHelps included, indented by four spaces and
    // otherwise exactly as in the file.
    for (const std::string &rule : rules) EXPECT_TRUE(contains(run.err, "    " + rule + "\n")) << rule << "\n" << run.err;
}

// The expected advice spells this id out as '4242', so it must belong to no named group on the
// machine, and the texts below must change with it.
constexpr gid_t kSomeGroup = 4242;

// The first and last cases differ only in the locked folder: the same 0660 file yields the group
// advice when its owner can be read, and the dialout advice when it cannot. In 0600 the group
// digit is 0, so joining the group would not help.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionAdvice,
    ::testing::Values(
        PermissionCase{"GroupThatHelps", 0660, kSomeGroup, false,
                       {"belongs to group '4242', which may read and write it", "sudo usermod -aG 4242 \"$USER\""}},
        PermissionCase{"GroupRoot", 0660, 0, false,
                       {"belongs to group 'root'; joining that group would give far more", "GROUP=\"dialout\"",
                        "sudo usermod -aG dialout \"$USER\"", "udevadm control --reload"}},
        PermissionCase{"ModeKeepsTheGroupOut", 0600, kSomeGroup, false,
                       {"its mode 0600 does not let that group read and write it", "sudo usermod -aG dialout"}},
        PermissionCase{"OwnerCannotBeTold", 0660, kSomeGroup, true,
                       {"Who owns the device can't be told (Permission denied)", "sudo usermod -aG dialout"}}),
    [](const ::testing::TestParamInfo<PermissionCase> &p) { return std::string(p.param.name); });

// Only a terminal can be a serial line: anything else is refused at once,
// before the library spends its probes on it.
TEST(DeviceFailures, ANonTerminalIsSaidToBeOne) {
    // mkstemp writes the final name over the X's in this string, so `file` names the real file
    // afterwards.
    std::string file = ::testing::TempDir() + "/rangefinder-plain-file-XXXXXX";
    int fd = mkstemp(file.data());
    ASSERT_GE(fd, 0);
    close(fd);
    // One character device and one regular file, so that neither kind slips past the terminal
    // check.
    for (const std::string &device : {std::string("/dev/null"), file}) {
        RunResult run = runTool({"info", device});
        EXPECT_EQ(run.exitCode, 1) << device;
        EXPECT_TRUE(contains(run.err, device + " is not a terminal")) << run.err;
        EXPECT_FALSE(contains(run.err, "no answer at")) << "no probe was sent: " << run.err;
        EXPECT_FALSE(contains(run.err, "no sensor answered")) << run.err;
    }
    unlink(file.c_str());
}

// The whole error text is compared, so order and number of lines count: three rates in two
// protocols make six quick probe lines, then come the notice of the wait, one line per rate for
// the full detection, and the final failure.
TEST(DeviceFailures, ALineNobodyAnswersFailsAfterEveryRate) {
    // A pseudo-terminal whose master this test holds and never reads.
    sim::Pty pty;
    // `pty` must outlive the run: with the master closed, the tool would meet a hung-up line
    // instead of a silent one.
    const std::string slave = pty.path();
    RunResult run = runTool({"info", slave});
    EXPECT_EQ(run.exitCode, 1);
    // A line for each rate and protocol tried, and a word before the long
    // wait; none of the library's text for the probes.
    EXPECT_EQ(run.err, "rangefinder: no answer at 19200 bps in SCIP2\n"
                       "rangefinder: no answer at 19200 bps in SCIP1\n"
                       "rangefinder: no answer at 57600 bps in SCIP2\n"
                       "rangefinder: no answer at 57600 bps in SCIP1\n"
                       "rangefinder: no answer at 115200 bps in SCIP2\n"
                       "rangefinder: no answer at 115200 bps in SCIP1\n"
                       "rangefinder: no quick probe answered; trying every bit rate in both protocols, which can "
                       "take about 10 s\n"
                       "rangefinder: no answer at 19200 bps in SCIP1 or SCIP2\n"
                       "rangefinder: no answer at 57600 bps in SCIP1 or SCIP2\n"
                       "rangefinder: no answer at 115200 bps in SCIP1 or SCIP2\n"
                       "rangefinder: info: no sensor answered on " +
                           slave +
                           " (tried SCIP1 and SCIP2 at 19200, 57600 and 115200 bps; --verbose shows every "
                           "exchange)\n");
    EXPECT_TRUE(run.out.empty());
}

TEST(DeviceFailures, AStoppedSimulatorIsASensorThatDoesNotAnswer) {
    SimProcess sim({});
    ASSERT_FALSE(sim.path().empty());
    // A stopped process keeps its descriptors, so the line still opens as a terminal, but nothing
    // replies. SIGSTOP cannot be caught or ignored, so the simulator has no chance to shut down
    // and close the line.
    ASSERT_EQ(kill(sim.pid(), SIGSTOP), 0);
    RunResult run = runTool({"laser", sim.path(), "on"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "no sensor answered")) << run.err;
}

}  // namespace
