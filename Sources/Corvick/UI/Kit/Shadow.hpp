// A soft drop shadow for the software renderer: a blurred rounded rectangle (or sparkle) drawn once
// into an image and reused while its size and look stay the same. No shaders are needed.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRect>

namespace Corvick::Kit {

class Shadow : public QQuickItem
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

    // The shadow of a `size` item (device pixels) as an image and the pieces that place it: a
    // rounded rectangle's shadow larger than its corners is drawn at the least size that holds
    // them, its middle row and column repeated across the rest, with the same pixels as
    // `renderWhole`. The item shows the pieces as image nodes, so a window-sized card's shadow is
    // neither drawn nor held at its whole size.
    struct Piece
    {
        QRect target; // in the item, device pixels
        QRect source; // in `image`
    };
    struct Pieces
    {
        QImage image;
        QList<Piece> pieces;
    };
    [[nodiscard]] static Pieces pieces(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur,
                                       const QColor &color);
    // The pieces drawn into one image of `size`.
    [[nodiscard]] static QImage render(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur,
                                       const QColor &color);
    // The same drawn over the whole size: the shape filled, blurred and coloured pixel by pixel.
    [[nodiscard]] static QImage renderWhole(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur,
                                            const QColor &color);

signals:
    void lookChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void invalidate();

    ShapeKind m_shape = RoundedRect;
    qreal m_cornerRadius = 0;
    qreal m_blur = 4;
    QColor m_color = QColor(0, 0, 0, 20);
    // The nodes no longer show the item's size or look.
    bool m_stale = true;
};

} // namespace Corvick::Kit
