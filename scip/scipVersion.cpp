#include "scip.h"

// The version this library was built as, which may differ from the header
// a caller compiled against.
const char *scipVersion(void) { return RANGEFINDER_VERSION_STRING; }
