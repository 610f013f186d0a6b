#include "Corvick/UI/Kit/Motion.hpp"

#include <algorithm>
#include <cmath>

namespace Corvick::Kit::Motion {

double phase(qint64 msSinceEpoch, qint64 cycleMs)
{
    qint64 rem = (msSinceEpoch - referenceEpochMs) % cycleMs;
    if (rem < 0) {
        rem += cycleMs; // a clock before 2001 still gives a phase in [0, 1)
    }
    return double(rem) / double(cycleMs);
}

Glow glow(double g, bool reduceMotion)
{
    if (reduceMotion) {
        g = 0.55;
    }
    Glow out{};
    out.rise = reduceMotion ? 1.0 : std::min(g / 0.55, 1.0);
    out.brightness = g < 0.55 ? 0.9 : std::max(0.0, 0.9 * (1 - (g - 0.55) / 0.45));
    if (g < 0.35) {
        out.sparkle = 0.7;
    } else if (g < 0.55) {
        out.sparkle = 0.7 + (g - 0.35) / 0.2 * 0.42;
    } else if (g < 0.75) {
        out.sparkle = 1.12 - (g - 0.55) / 0.2 * 0.22;
    } else {
        out.sparkle = 0.9;
    }
    return out;
}

Band sweepBand(double textWidth, double p)
{
    return {p * 1.5 * textWidth - 0.25 * textWidth, std::max(0.25 * textWidth, 40.0)};
}

namespace {

// Milliseconds since the start of the sweep's cycle at `msSinceEpoch`.
qint64 sweepCycleOffset(qint64 msSinceEpoch)
{
    qint64 rem = (msSinceEpoch - referenceEpochMs) % sweepCycleMs;
    return rem < 0 ? rem + sweepCycleMs : rem;
}

} // namespace

int sweepStep(qint64 msSinceEpoch)
{
    // Rounded to the nearest step, so a timer firing a little early or late draws the step it was
    // set for.
    const qint64 offset = sweepCycleOffset(msSinceEpoch);
    return int((offset * sweepSteps + sweepCycleMs / 2) / sweepCycleMs);
}

double sweepStepPhase(int index)
{
    return double(index % sweepSteps) / sweepSteps;
}

qint64 msUntilSweepStep(qint64 msSinceEpoch, int index)
{
    const double at = double(index) * double(sweepCycleMs) / sweepSteps;
    return std::max<qint64>(1, qint64(std::ceil(at - double(sweepCycleOffset(msSinceEpoch)))));
}

} // namespace Corvick::Kit::Motion
