// The kit's outlines: the four-pointed sparkle and the brand emblem's arch, doorway and wall, each
// one QPainterPath.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace Corvick::Kit::SparklePaths {

// The sparkle designed on a 16 x 16 grid, square, as large as fits and centred in `rect`.
[[nodiscard]] QPainterPath sparkle(const QRectF &rect);

// The brand geometry on its 512 x 512 design grid.
[[nodiscard]] QPainterPath outerArch();
[[nodiscard]] QPainterPath doorway();
// The arch with the doorway left open (even-odd fill).
[[nodiscard]] QPainterPath wall();
// The sparkle of a 122 x 122 square centred at (256, 357).
[[nodiscard]] QPainterPath brandSparkle();
inline constexpr qreal designGrid = 512;

} // namespace Corvick::Kit::SparklePaths
