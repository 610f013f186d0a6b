// Window placement inside the screens' free areas.
#include "Corvick/App/WindowPlacement.hpp"

#include <algorithm>

namespace Corvick::WindowPlacement {

QRect likelyFreeArea(const QRect &available, const QRect &output)
{
    return available != output ? available : output.marginsRemoved(assumedPanels);
}

QSize leastOnScreen(QSize least, const QRect &available, const QMargins &frame)
{
    const QSize room = available.marginsRemoved(frame).size();
    if (room.isEmpty())
        return least;
    return least.boundedTo(room);
}

QRect firstFrame(QSize wanted, QSize minimum, const QRect &available, const QMargins &frame)
{
    const QSize room = available.marginsRemoved(frame).size();
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // A screen smaller than the minimum: keep the title bar reachable, let the bottom go.
    outer.moveTop(std::max(outer.top(), available.top()));
    outer.moveLeft(std::max(outer.left(), available.left()));
    return outer.marginsRemoved(frame);
}

bool savedFits(const QRect &saved, QSize minimum, const QList<QRect> &available, const QMargins &frame)
{
    if (!saved.isValid() || saved.width() < minimum.width() || saved.height() < minimum.height())
        return false;
    const QRect outer = saved.marginsAdded(frame);
    return std::any_of(available.begin(), available.end(), [&](const QRect &area) { return area.contains(outer); });
}

QPoint popupPosition(const QRect &anchor, QSize size, const QRect &available)
{
    QPoint at(anchor.left(), anchor.bottom() + 1);
    if (at.y() + size.height() - 1 > available.bottom())
        at.setY(anchor.top() - size.height());
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return at;
}

} // namespace Corvick::WindowPlacement
