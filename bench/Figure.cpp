/*
 * Gathers rows from any thread in one list under a mutex until a caller takes them all and leaves
 * it empty.
 */
#include "Figure.h"

#include <mutex>

namespace bench {

namespace {
std::mutex pendingMutex;
std::vector<Figure> pending;
}  // namespace

void reportFigure(const Figure &figure) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    for (Figure &earlier : pending) {
        if (earlier.name == figure.name) {
            // Overwriting in place keeps the row's position in the order.
            earlier = figure;
            return;
        }
    }
    pending.push_back(figure);
}

std::vector<Figure> takeReportedFigures() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    std::vector<Figure> taken;
    taken.swap(pending);
    return taken;
}

}  // namespace bench
