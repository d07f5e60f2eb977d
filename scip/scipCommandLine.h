// A command line built piece by piece (not installed): the same text that
// snprintf gives for literal pieces and "%0Nd" fields into a buffer of
// kCmdBufSize, without parsing a format for every scan.
#ifndef RANGEFINDER_SCIP_COMMAND_LINE_H
#define RANGEFINDER_SCIP_COMMAND_LINE_H

#include "scipCommand.h"

#include <cstddef>

namespace scip {

class CommandLine {
public:
    CommandLine() { text_[0] = '\0'; }
    // Appends the text; what does not fit is cut, as snprintf cuts.
    CommandLine &add(const char *text);
    // Appends the value as "%0*d" with this width does.
    CommandLine &add(int value, int width);
    const char *c_str() const { return text_; }

private:
    char text_[kCmdBufSize];
    size_t length_ = 0;
};

}  // namespace scip

#endif
