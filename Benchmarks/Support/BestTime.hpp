// The best of several timed runs, in milliseconds: the figure the benchmarks print beside their
// floors (the minimum is the run least disturbed by the rest of the machine).
#pragma once

#include <QElapsedTimer>

#include <algorithm>

namespace CorvickBench {

template <typename F> double bestMilliseconds(int repeats, F &&run)
{
    double best = 1e100;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace CorvickBench
