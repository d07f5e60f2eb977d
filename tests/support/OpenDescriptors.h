// How many descriptors this process has open: a call that must leave none
// behind is checked by the count before and after it.
#ifndef RANGEFINDER_TESTS_OPENDESCRIPTORS_H
#define RANGEFINDER_TESTS_OPENDESCRIPTORS_H

namespace testsupport {

// The open descriptors, less the one the count itself uses; -1 when
// /proc/self/fd cannot be read.
int openDescriptors();

}  // namespace testsupport

#endif
