#include "scipLineCheck.h"
#include "scipConsole.h"

#include <cstdio>

namespace scip {

char checkCharacter(const char *text, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(text[i]);
    return static_cast<char>((sum & 0x3Fu) + 0x30u);
}

bool lineCheckFits(const char *line, size_t length) {
    if (length < 2 || line[length - 1] != '\n') return false;
    return checkCharacter(line, length - 2) == line[length - 2];
}

bool checkedLineFits(const char *line, size_t length) {
    if (lineCheckFits(line, length)) return true;
    const bool whole = length > 0 && line[length - 1] == '\n';
    scip::failure("INVALID CHECK CHARACTER : %s%s", line, whole ? "" : "\n");
    return false;
}

}  // namespace scip
