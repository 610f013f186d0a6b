#include "Corvick/UI/Kit/PaintedShapes.hpp"

#include "Corvick/UI/Kit/SparklePaths.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace Corvick::Kit {

SparkleMark::SparkleMark(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SparkleMark::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SparkleMark::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(SparklePaths::sparkle(QRectF(0, 0, width(), height())), m_color);
}

DashedOutline::DashedOutline(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DashedOutline::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit lookChanged();
    update();
}

void DashedOutline::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit lookChanged();
    update();
}

void DashedOutline::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, 1);
    pen.setDashPattern({3, 2});
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The line's middle half a pixel in, so the whole pixel column stays inside the item.
    const QRectF line = QRectF(0, 0, width(), height()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = std::clamp(m_radius - 0.5, 0.0, std::min(line.width(), line.height()) / 2);
    painter->drawRoundedRect(line, r, r);
}

} // namespace Corvick::Kit
