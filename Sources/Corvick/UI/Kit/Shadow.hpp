// A soft drop shadow for the software renderer: a blurred rounded rectangle (or sparkle) drawn once
// into an image and reused while its size and look stay the same. No shaders are needed.
#pragma once

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickPaintedItem>

namespace Corvick::Kit {

class Shadow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The shape that casts the shadow: its rectangle is this item inset by `blur` on every side.
    Q_PROPERTY(ShapeKind shape READ shape WRITE setShape NOTIFY lookChanged)
    /// @brief Corner radius of the rounded rectangle.
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY lookChanged)
    /// @brief Blur radius; the item extends this far beyond the shape.
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY lookChanged)
    /// @brief Shadow colour, opacity included.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)

public:
    enum ShapeKind { RoundedRect, Sparkle };
    Q_ENUM(ShapeKind)

    explicit Shadow(QQuickItem *parent = nullptr);

    [[nodiscard]] ShapeKind shape() const { return m_shape; }
    void setShape(ShapeKind shape);
    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    [[nodiscard]] qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The shadow image of a `size` item (device pixels) with the shape inset by `blur`. A rounded
    // rectangle's shadow larger than its corners is drawn at the least size that holds them and
    // stretched, with the same pixels as `renderWhole`.
    [[nodiscard]] static QImage render(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur,
                                       const QColor &color);
    // The same drawn over the whole size: the shape filled, blurred and coloured pixel by pixel.
    [[nodiscard]] static QImage renderWhole(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur,
                                            const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void lookChanged();

private:
    void invalidate();

    ShapeKind m_shape = RoundedRect;
    qreal m_cornerRadius = 0;
    qreal m_blur = 4;
    QColor m_color = QColor(0, 0, 0, 20);
    QImage m_cache;
};

} // namespace Corvick::Kit
