#include "Corvick/UI/Kit/SparklePaths.hpp"

#include <algorithm>

namespace Corvick::Kit::SparklePaths {

QPainterPath sparkle(const QRectF &rect)
{
    const qreal s = std::min(rect.width(), rect.height()) / 16;
    const QPointF origin(rect.center().x() - 8 * s, rect.center().y() - 8 * s);
    const auto p = [&](qreal x, qreal y) { return origin + QPointF(x * s, y * s); };
    QPainterPath path;
    path.moveTo(p(8, 0));
    path.cubicTo(p(8.9, 5.2), p(10.8, 7.1), p(16, 8));
    path.cubicTo(p(10.8, 8.9), p(8.9, 10.8), p(8, 16));
    path.cubicTo(p(7.1, 10.8), p(5.2, 8.9), p(0, 8));
    path.cubicTo(p(5.2, 7.1), p(7.1, 5.2), p(8, 0));
    path.closeSubpath();
    return path;
}

namespace {
// A round-topped opening: straight sides from the bottom up to the centre line, a half circle over.
QPainterPath archFrom(qreal left, qreal right, qreal centreY, qreal bottom)
{
    const qreal radius = (right - left) / 2;
    QPainterPath path;
    path.moveTo(left, bottom);
    path.lineTo(left, centreY);
    path.arcTo(QRectF(left, centreY - radius, 2 * radius, 2 * radius), 180, -180);
    path.lineTo(right, bottom);
    path.closeSubpath();
    return path;
}
} // namespace

QPainterPath outerArch()
{
    return archFrom(66, 446, 226, 448);
}

QPainterPath doorway()
{
    return archFrom(164, 348, 270, 448);
}

QPainterPath wall()
{
    QPainterPath path = outerArch();
    path.addPath(doorway());
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath brandSparkle()
{
    return sparkle(QRectF(256 - 61, 357 - 61, 122, 122));
}

} // namespace Corvick::Kit::SparklePaths
