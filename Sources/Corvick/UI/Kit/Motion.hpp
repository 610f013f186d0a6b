// The clock-driven motion of the indicators: one shared phase so every indicator on screen moves
// in step, the brand glow's rise, brightness and sparkle scale, and the waiting text's sweep band.
#pragma once

#include <QtGlobal>

namespace Corvick::Kit::Motion {

// Milliseconds from the Unix epoch to 2001-01-01 00:00 UTC, the reference the phases count from.
inline constexpr qint64 referenceEpochMs = 978307200000;
inline constexpr qint64 glowCycleMs = 2200;
inline constexpr qint64 sweepCycleMs = 3000;

// The phase in [0, 1) of a cycle at a wall-clock instant, computed in whole milliseconds.
[[nodiscard]] double phase(qint64 msSinceEpoch, qint64 cycleMs);

struct Glow
{
    double rise;       // a: how far up the doorway the glow reaches, 0..1
    double brightness; // b: the glow's strength, 0..0.9
    double sparkle;    // l: the sparkle's scale
};
// The glow at phase g; with reduce motion the still frame (g = 0.55, fully risen).
[[nodiscard]] Glow glow(double g, bool reduceMotion);

struct Band
{
    double x;     // left edge, relative to the text's leading edge
    double width; // max(W / 4, 40)
};
// The highlight band over text W wide at phase p.
[[nodiscard]] Band sweepBand(double textWidth, double p);

// The sweep moves in steps, the same instants for every waiting text: an eighth of a second apart,
// so a band a quarter of its text wide moves a quarter of its own width from one frame to the next.
// Each step is a frame of the whole window, so the step count is most of what an idle window with
// waiting text on it costs.
inline constexpr int sweepSteps = 24;
// The step nearest a wall-clock instant, counted from the start of its cycle: 0 … sweepSteps, the
// last being the next cycle's first step, reached when the cycle is nearly over.
[[nodiscard]] int sweepStep(qint64 msSinceEpoch);
// The phase step `index` draws; indexes past the cycle's last step count on into the next cycle.
[[nodiscard]] double sweepStepPhase(int index);
// Whole milliseconds from `msSinceEpoch` until step `index` of the cycle it falls in (an index past
// the last step lies in the next cycle): at least 1, so a frame already due is asked for at once.
[[nodiscard]] qint64 msUntilSweepStep(qint64 msSinceEpoch, int index);

} // namespace Corvick::Kit::Motion
