#include "Console.h"

#include "DataStream.h"
#include "Output.h"

#include <scip.h>

#include <cerrno>
#include <unistd.h>

namespace cli {

Console::Console() {
    scipSetConsoleStreams(stderr, stderr);
    FILE *data = openDataStream(STDOUT_FILENO);
    if (data != nullptr) data_ = data;
}

// The library's text stays on the standard error stream to the end: the
// standard output may be closed already.
Console::~Console() {
    if (data_ != nullptr) fflush(data_);
}

void Console::finish() {
    // The stream's error flag is sticky: this sees every failed write.
    int error = writeFailure(data_);
    if (fclose(data_) != 0 && error == 0) error = errno;
    data_ = nullptr;
    if (error != 0) failedToWrite("the standard output", error);
}

}  // namespace cli
