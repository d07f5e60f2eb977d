#include "scipCommand.h"

namespace scip {

int sendCommandWithoutData(tPort *port, const char *cmd, int version) {
    int result = scipSendCmd(port, cmd, version);
    if (result != 0) return result;
    return scipReceiveResEnd(port) == 0 ? 0 : -1;
}

}  // namespace scip
