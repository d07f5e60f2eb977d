/*
 * Captures a command's raw answer from a simulated sensor that lives only for the call, and cuts
 * such text into single replies.
 */
#include "SimCapture.h"
#include "PlainLine.h"

#include "SimSensor.h"

namespace bench {

std::string recordSimReply(const std::vector<std::string> &setup, const std::string &command, int replies) {
    sim::Config config;
    config.protocol = 2;
    sim::Sensor sensor(config);
    sensor.start();
    PlainLine line(sensor.path(), config.bitrate);
    for (const std::string &cmd : setup) {
        line.send(cmd);
        // Taken off the line here, so that set-up replies don't end up in the returned bytes.
        line.receiveReplies(1);
    }
    line.send(command);
    return line.receiveReplies(replies);
}

std::vector<std::string> splitReplies(const std::string &text) {
    std::vector<std::string> replies;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        // An unfinished tail is kept as its own piece: "a\n\nb" gives "a\n\n" and "b".
        end = end == std::string::npos ? text.size() : end + 2;
        replies.push_back(text.substr(start, end - start));
        start = end;
    }
    return replies;
}

}  // namespace bench
