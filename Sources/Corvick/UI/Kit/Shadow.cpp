#include "Corvick/UI/Kit/Shadow.hpp"

#include "Corvick/UI/Kit/SparklePaths.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Corvick::Kit {

namespace {

// One box blur pass over an 8-bit alpha image, along rows (horizontal) or columns. The pixels are
// reached through the image's memory, not a scan line looked up (and the image's sharing checked)
// for every pixel, and the columns are blurred together a row at a time, so memory is read in
// order: a window-sized card's shadow is a third of a million pixels.
void boxPass(QImage &image, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int window = 2 * radius + 1;
    if (horizontal) {
        std::vector<int> line(w);
        for (int y = 0; y < h; ++y) {
            uchar *const row = bits + y * stride;
            std::copy(row, row + w, line.begin());
            int sum = 0;
            for (int i = 0; i <= radius && i < w; ++i) {
                sum += line[i];
            }
            for (int i = 0; i < w; ++i) {
                row[i] = uchar(sum / window);
                const int out = i - radius;
                const int in = i + radius + 1;
                sum -= (out >= 0) ? line[out] : 0;
                sum += (in < w) ? line[in] : 0;
            }
        }
        return;
    }
    // Each column's running sum over the rows of the untouched image.
    const std::vector<uchar> source(bits, bits + stride * h);
    std::vector<int> sums(w, 0);
    const auto add = [&](int y, int sign) {
        const uchar *const row = source.data() + y * stride;
        for (int x = 0; x < w; ++x) {
            sums[x] += sign * row[x];
        }
    };
    for (int y = 0; y <= radius && y < h; ++y) {
        add(y, 1);
    }
    for (int y = 0; y < h; ++y) {
        uchar *const row = bits + y * stride;
        for (int x = 0; x < w; ++x) {
            row[x] = uchar(sums[x] / window);
        }
        if (y - radius >= 0) {
            add(y - radius, -1);
        }
        if (y + radius + 1 < h) {
            add(y + radius + 1, 1);
        }
    }
}

// The box radius of each blur pass: three passes approximate a Gaussian whose spread is `blur`.
int boxRadius(qreal blur)
{
    return std::max(0, int(std::lround(blur / 2)));
}

// The stretches of one axis of `length` pixels over an image of `smallLength`: the whole, or the
// first and last `margin` pixels as they are and the one between them repeated across the rest.
QList<std::pair<int, int>> axisPieces(int length, int smallLength, int margin, QList<QRect> *sources, bool horizontal)
{
    QList<std::pair<int, int>> targets; // start, length
    const auto add = [&](int at, int size, int from, int fromSize) {
        targets.append({at, size});
        sources->append(horizontal ? QRect(from, 0, fromSize, 1) : QRect(0, from, 1, fromSize));
    };
    if (length == smallLength) {
        add(0, length, 0, length);
    } else {
        add(0, margin, 0, margin);
        add(margin, length - 2 * margin, margin, 1);
        add(length - margin, margin, margin + 1, margin);
    }
    return targets;
}

// Owns the texture its image nodes share; they go first.
class ShadowNode final : public QSGNode
{
public:
    explicit ShadowNode(QSGTexture *texture)
        : m_texture(texture)
    {
    }
    ~ShadowNode() override
    {
        while (QSGNode *child = firstChild()) {
            removeChildNode(child);
            delete child;
        }
    }
    ShadowNode(const ShadowNode &) = delete;
    ShadowNode &operator=(const ShadowNode &) = delete;

private:
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

Shadow::Shadow(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &Shadow::lookChanged, this, &Shadow::invalidate);
}

void Shadow::invalidate()
{
    m_stale = true;
    update();
}

void Shadow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        invalidate();
    }
}

#define CORVICK_SETTER(Name, Type, member)                                                                             \
    void Shadow::set##Name(Type value)                                                                                 \
    {                                                                                                                  \
        if (member == value) {                                                                                         \
            return;                                                                                                    \
        }                                                                                                              \
        member = value;                                                                                                \
        emit lookChanged();                                                                                            \
    }
CORVICK_SETTER(Shape, ShapeKind, m_shape)
CORVICK_SETTER(CornerRadius, qreal, m_cornerRadius)
CORVICK_SETTER(Blur, qreal, m_blur)
CORVICK_SETTER(Color, const QColor &, m_color)
#undef CORVICK_SETTER

Shadow::Pieces Shadow::pieces(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur, const QColor &color)
{
    if (size.isEmpty()) {
        return {};
    }
    // Along a straight edge every column (or row) of the filled shape is the same, and the blur
    // reaches three box radii: beyond the corner, the blur radius and that reach, the shadow only
    // repeats itself. A window-sized card's shadow is a million pixels; its corners fit in a few
    // thousand.
    const int margin = int(std::ceil(blur + cornerRadius)) + 3 * boxRadius(blur) + 1;
    const int least = 2 * margin + 1;
    const bool stretches = shape == RoundedRect && (size.width() > least || size.height() > least);
    const QSize small = stretches ? QSize(std::min(size.width(), least), std::min(size.height(), least)) : size;
    Pieces out{renderWhole(small, shape, cornerRadius, blur, color), {}};
    QList<QRect> columnSources;
    QList<QRect> rowSources;
    const auto columns = axisPieces(size.width(), small.width(), margin, &columnSources, true);
    const auto rows = axisPieces(size.height(), small.height(), margin, &rowSources, false);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < columns.size(); ++c) {
            out.pieces.append(
                {QRect(columns[c].first, rows[r].first, columns[c].second, rows[r].second),
                 QRect(columnSources[c].x(), rowSources[r].y(), columnSources[c].width(), rowSources[r].height())});
        }
    }
    return out;
}

QImage Shadow::render(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur, const QColor &color)
{
    const Pieces drawn = pieces(size, shape, cornerRadius, blur, color);
    if (drawn.image.isNull()) {
        return {};
    }
    QImage out(size, drawn.image.format());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Piece &piece : drawn.pieces) {
        painter.drawImage(piece.target, drawn.image, piece.source);
    }
    return out;
}

QImage Shadow::renderWhole(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur, const QColor &color)
{
    if (size.isEmpty()) {
        return {};
    }
    QImage alpha(size, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shapeRect = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(blur, blur, -blur, -blur);
        QPainterPath path;
        if (shape == Sparkle) {
            path = SparklePaths::sparkle(shapeRect);
        } else {
            path.addRoundedRect(shapeRect, cornerRadius, cornerRadius);
        }
        painter.fillPath(path, Qt::black);
    }
    // Three box passes approximate a Gaussian whose spread is the blur radius.
    const int radius = boxRadius(blur);
    for (int pass = 0; radius > 0 && pass < 3; ++pass) {
        boxPass(alpha, radius, true);
        boxPass(alpha, radius, false);
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(0, 0, alpha);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QSGNode *Shadow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (!m_stale && old) {
        return old;
    }
    m_stale = false;
    delete old;
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QSize pixels(qRound(width() * dpr), qRound(height() * dpr));
    const Pieces drawn = pieces(pixels, m_shape, m_cornerRadius * dpr, m_blur * dpr, m_color);
    if (drawn.image.isNull()) {
        return nullptr;
    }
    QSGTexture *texture = window()->createTextureFromImage(drawn.image);
    auto *node = new ShadowNode(texture);
    for (const Piece &piece : drawn.pieces) {
        QSGImageNode *image = window()->createImageNode();
        image->setTexture(texture);
        // Nearest: a repeated row or column is copied, not blended with its neighbours.
        image->setFiltering(QSGTexture::Nearest);
        image->setRect(QRectF(QPointF(piece.target.topLeft()) / dpr, QSizeF(piece.target.size()) / dpr));
        image->setSourceRect(piece.source);
        node->appendChildNode(image);
    }
    return node;
}

} // namespace Corvick::Kit
