// Timing for the benchmarks' figures, in milliseconds: one run, or the best of several (the figure
// printed beside a floor; the minimum is the run least disturbed by the rest of the machine).
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace CorvickBench {

template <typename F> double milliseconds(F &&run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

template <typename F> double bestMilliseconds(int repeats, F &&run)
{
    double best = 1e100;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, milliseconds(run));
    return best;
}

// The same, with `reset` run untimed before each run (a pass that changes what the next one sees).
template <typename R, typename F> double bestMilliseconds(int repeats, R &&reset, F &&run)
{
    double best = 1e100;
    for (int i = 0; i < repeats; ++i) {
        reset();
        best = std::min(best, milliseconds(run));
    }
    return best;
}

// A figure and its floor, each the best of `repeats` runs taken in turns (which of them goes first
// changes each round), so that a machine whose speed drifts weighs on both alike; `reset` runs
// untimed before each run of the figure (a pass that changes what the next one sees).
template <typename R, typename F, typename G>
std::pair<double, double> bestInTurns(int repeats, R &&reset, F &&run, G &&floorRun)
{
    double best = 1e100;
    double bestFloor = 1e100;
    const auto figure = [&] {
        reset();
        best = std::min(best, milliseconds(run));
    };
    for (int i = 0; i < repeats; ++i) {
        if (i % 2 == 0) {
            figure();
            bestFloor = std::min(bestFloor, milliseconds(floorRun));
        } else {
            bestFloor = std::min(bestFloor, milliseconds(floorRun));
            figure();
        }
    }
    return {best, bestFloor};
}

template <typename F, typename G> std::pair<double, double> bestInTurns(int repeats, F &&run, G &&floorRun)
{
    return bestInTurns(
        repeats, [] {}, std::forward<F>(run), std::forward<G>(floorRun));
}

// One figure in milliseconds beside its floor and their ratio, the name padded to `width`.
inline void reportMilliseconds(const char *what, double value, double floor, int width = 34)
{
    std::printf("%-*s %9.3f ms   floor %9.3f ms   ratio %.2f\n", width, what, value, floor,
                floor > 0 ? value / floor : 0.0);
}

} // namespace CorvickBench
