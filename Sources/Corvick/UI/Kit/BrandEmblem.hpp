// The brand emblem (a lit doorway with a sparkle on a dark tile) and its live variant, the brand
// glow, whose light rises in the doorway while the sparkle pulses.
#pragma once

#include "Corvick/UI/Kit/FrameTimer.hpp"
#include <QQmlEngine>
#include <QQuickPaintedItem>

namespace Corvick::Kit {

// Drawn by BrandEmblem.qml and BrandGlow.qml, which add what screen readers are told.
class BrandEmblem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BrandEmblemSurface)
public:
    explicit BrandEmblem(QQuickItem *parent = nullptr);
    // Draws the emblem into a `side` x `side` square at the painter's origin.
    static void draw(QPainter *painter, qreal side);
    void paint(QPainter *painter) override;
};

class BrandGlow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BrandGlowSurface)
    /// @brief True while the glow redraws itself (shown on a window, motion allowed).
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
    /// @brief True for the still frame only (the doorway lit, the sparkle peaked), as where motion
    /// is reduced: for a page that shows the emblem and is not at work.
    Q_PROPERTY(bool still READ still WRITE setStill NOTIFY stillChanged)
public:
    explicit BrandGlow(QQuickItem *parent = nullptr);

    [[nodiscard]] bool animating() const { return m_frames.running(); }
    [[nodiscard]] bool still() const { return m_still; }
    void setStill(bool still);
    // One frame at glow phase g into a `side` x `side` square, in the given appearance.
    static void draw(QPainter *painter, qreal side, double g, bool reduceMotion, bool dark);
    void paint(QPainter *painter) override;

signals:
    void animatingChanged();
    void stillChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // 30 frames a second at most.
    FrameTimer m_frames{this, 33};
    bool m_still = false;
};

} // namespace Corvick::Kit
