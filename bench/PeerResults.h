// What the rows that time a peer process share: the numbers of its result
// lines, their quantiles, and figures written in microseconds for notes.
#ifndef RANGEFINDER_BENCH_PEERRESULTS_H
#define RANGEFINDER_BENCH_PEERRESULTS_H

#include <string>
#include <vector>

namespace bench {

// The numbers of a line "WORD n n n ..."; std::runtime_error for a line
// that does not start with WORD.
std::vector<double> numbersAfter(const std::string &line, const std::string &word);

// The value at quantile q (0 to 1) of the values, nearest rank; 0 for none.
double quantile(std::vector<double> values, double q);

// "123 us".
std::string micros(double seconds);

}  // namespace bench

#endif
