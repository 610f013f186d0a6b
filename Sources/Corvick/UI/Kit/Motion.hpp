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

} // namespace Corvick::Kit::Motion
