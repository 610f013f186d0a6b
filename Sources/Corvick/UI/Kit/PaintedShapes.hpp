// Two outlines of the kit painted into an image, as the symbols are: the sparkle, filled, and a
// dashed rounded border. On the software renderer an image is clipped with the list it sits in,
// where a QtQuick.Shapes path was drawn in full over what lay beside the list.
#pragma once

#include <QColor>
#include <QQmlEngine>
#include <QQuickPaintedItem>

namespace Corvick::Kit {

// The four-pointed sparkle, as large as fits and centred, filled with `color`.
class SparkleMark : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The fill colour.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SparkleMark(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

signals:
    void colorChanged();

private:
    QColor m_color = Qt::black;
};

// A one-pixel dashed border just inside the item, its corners rounded by `radius` (half the
// height makes a pill): dashes of 3 px with gaps of 2 px.
class DashedOutline : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The dashes' colour.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    /// @brief The corners' radius, at most half the shorter side.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY lookChanged)

public:
    explicit DashedOutline(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    void paint(QPainter *painter) override;

signals:
    void lookChanged();

private:
    QColor m_color = Qt::black;
    qreal m_radius = 0;
};

} // namespace Corvick::Kit
