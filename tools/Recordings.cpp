/*
 * Sends a ROS bag to its own loader, where that is built in, and everything else to loadReplay.
 */
#include "Recordings.h"

#include <Replay.h>

#ifdef RF_HAVE_ROS
#include "BagFormat.h"
#endif

namespace cli {

std::vector<sim::RecordedScan> loadRecording(const std::string &path) {
#ifdef RF_HAVE_ROS
    if (isBagFile(path)) return loadBagReplay(path);
#endif
    return loadReplay(path);
}

}  // namespace cli
