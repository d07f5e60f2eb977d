// The command exchange: scipSendCmd on a fuzzed echo and status, then
// scipReceiveResEnd on what follows.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "scip.h"

#include <cstdint>
#include <string>

using namespace fuzzing;

namespace {
struct Command {
    const char *line;
    int version;
};
const Command kCommands[] = {{"VV\n", 2}, {"BM\n", 2}, {"QT\n", 2}, {"V\n", 1}, {"L1\n", 1}, {"SCIP2.0\n", 1}};

bool startsWith(const std::string &text, const std::string &head) { return text.compare(0, head.size(), head) == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    const Command &cmd = kCommands[in.byte() % (sizeof kCommands / sizeof kCommands[0])];
    const int handleVersion = static_cast<int>(flags % 3);
    std::string reply = (flags & 4) ? std::string(cmd.line) : std::string();
    reply += in.rest();

    FuzzLink link(reply, handleVersion, STATE_LASER_OFF);
    const int result = scipSendCmd(link.port(), cmd.line, cmd.version);
    require(link.port()->version == handleVersion && link.port()->state == STATE_LASER_OFF,
            "the exchange changed the handle");

    const bool versionFits = handleVersion == 0 || handleVersion == cmd.version;
    if (!versionFits) {
        require(result == -2, "a command of the wrong version was not refused with -2");
        return 0;
    }
    // The exchange succeeds exactly when the echo and a normal status line
    // lead the reply (the commands are far shorter than a read's piece).
    const std::string echo(cmd.line);
    const bool normal = startsWith(reply, echo + "0\n") || startsWith(reply, echo + "00P\n");
    require((result == 0) == normal, "success does not match a normal echo and status");
    if (result == 0) {
        int end = scipReceiveResEnd(link.port());
        require(end == 0 || end == -1 || end == -2, "scipReceiveResEnd gave a code outside 0, -1, -2");
    }
    return 0;
}
