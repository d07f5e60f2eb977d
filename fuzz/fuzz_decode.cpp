// scipDecode against a decoder written here from the character rule.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "scip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace fuzzing;

namespace {
// Six bits a character, "0" (0x30) to "o" (0x6F), most significant first;
// -1 at the first character out of range (the terminator included).
long expectedDecode(const char *text, int n) {
    if (n < 0) return -1;
    long value = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x30 || c > 0x6F) return -1;
        value = value * 64 + (c - 0x30);
    }
    return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    quietConsole();
    FuzzInput in(data, size);
    // -1 to 5 characters: the counts whose values fit an int.
    const int n = static_cast<int>(in.byte() % 7) - 1;
    const std::string rest = in.rest();
    // A heap copy of exactly the text and its terminator, so that a read
    // past the terminator is caught.
    char *text = static_cast<char *>(malloc(rest.size() + 1));
    require(text != nullptr, "out of memory");
    memcpy(text, rest.data(), rest.size());
    text[rest.size()] = '\0';
    const int value = scipDecode(text, n);
    require(value == expectedDecode(text, n), "scipDecode disagrees with the character rule");
    free(text);
    return 0;
}
