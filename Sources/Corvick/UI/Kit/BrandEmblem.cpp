#include "Corvick/UI/Kit/BrandEmblem.hpp"

#include "Corvick/UI/Kit/FrameTimer.hpp"
#include "Corvick/UI/Kit/Motion.hpp"
#include "Corvick/UI/Kit/SparklePaths.hpp"
#include "Corvick/UI/Kit/Theme.hpp"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>

namespace Corvick::Kit {

namespace {
QColor rgbF(qreal r, qreal g, qreal b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

struct BrandPaths
{
    QPainterPath wall = SparklePaths::wall();
    QPainterPath doorway = SparklePaths::doorway();
    QPainterPath sparkle = SparklePaths::brandSparkle();
};
const BrandPaths &brandPaths()
{
    static const BrandPaths paths;
    return paths;
}
} // namespace

BrandEmblem::BrandEmblem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(28, 28);
    setAntialiasing(true);
}

void BrandEmblem::draw(QPainter *painter, qreal side)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, side);
    tile.setColorAt(0, rgbF(0.16, 0.17, 0.18));
    tile.setColorAt(1, rgbF(0.07, 0.08, 0.08));
    QPainterPath background;
    background.addRoundedRect(QRectF(0, 0, side, side), 0.23 * side, 0.23 * side);
    painter->fillPath(background, tile);

    const qreal inset = 0.16 * side;
    const qreal unit = (side - 2 * inset) / SparklePaths::designGrid;
    painter->translate(inset, inset);
    painter->scale(unit, unit);
    const BrandPaths &paths = brandPaths();
    QLinearGradient door(256, 178, 256, 448);
    door.setColorAt(0, rgbF(0.31, 0.85, 0.63));
    door.setColorAt(1, rgbF(0.04, 0.56, 0.39));
    painter->fillPath(paths.doorway, door);
    painter->fillPath(paths.wall, rgbF(0.95, 0.95, 0.94));
    painter->fillPath(paths.sparkle, Qt::white);
    painter->restore();
}

void BrandEmblem::paint(QPainter *painter)
{
    draw(painter, std::min(width(), height()));
}

BrandGlow::BrandGlow(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(120, 120);
    setAntialiasing(true);
    connect(&m_frames, &FrameTimer::runningChanged, this, &BrandGlow::animatingChanged);
    Theme *theme = Theme::instance();
    connect(theme, &Theme::darkChanged, this, [this] { update(); });
}

void BrandGlow::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) {
        m_frames.refresh();
    }
}

void BrandGlow::setStill(bool still)
{
    if (still == m_still)
        return;
    m_still = still;
    m_frames.setHeld(still);
    update();
    emit stillChanged();
}

void BrandGlow::draw(QPainter *painter, qreal side, double g, bool reduceMotion, bool dark)
{
    const Motion::Glow glow = Motion::glow(g, reduceMotion);
    const BrandPaths &paths = brandPaths();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal unit = side / SparklePaths::designGrid;
    painter->scale(unit, unit);
    painter->fillPath(paths.wall, tokenColor(Token::ink, dark));
    painter->fillPath(paths.doorway, tokenColor(Token::agent, dark));
    if (glow.rise > 0) {
        painter->save();
        painter->setClipPath(paths.doorway);
        const QRectF light(164, 448 - glow.rise * 270, 184, glow.rise * 270);
        QLinearGradient gradient(0, light.top(), 0, 448);
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        QColor bottom(Qt::white);
        bottom.setAlphaF(float(glow.brightness * 0.34));
        gradient.setColorAt(1, bottom);
        painter->fillRect(light, gradient);
        painter->restore();
    }
    painter->translate(256, 357);
    painter->scale(glow.sparkle, glow.sparkle);
    painter->translate(-256, -357);
    painter->fillPath(paths.sparkle, Qt::white);
    painter->restore();
}

void BrandGlow::paint(QPainter *painter)
{
    const Theme *theme = Theme::instance();
    const double g = Motion::phase(QDateTime::currentMSecsSinceEpoch(), Motion::glowCycleMs);
    draw(painter, std::min(width(), height()), g, m_still || theme->reduceMotion(), theme->dark());
}

} // namespace Corvick::Kit
