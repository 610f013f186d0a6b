#include "Corvick/UI/Kit/Shadow.hpp"

#include "Corvick/UI/Kit/SparklePaths.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// `small` stretched to `size`: along each axis longer than the image, the first and last `margin`
// pixels are the image's own and the one between them is repeated across the rest.
QImage stretched(const QImage &small, QSize size, int margin)
{
    const auto source = [margin](int i, int length, int smallLength) {
        if (length == smallLength || i < margin) {
            return i;
        }
        return i >= length - margin ? i - (length - smallLength) : margin;
    };
    std::vector<int> columns(size.width());
    for (int x = 0; x < size.width(); ++x) {
        columns[x] = source(x, size.width(), small.width());
    }
    QImage out(size, small.format());
    const qsizetype rowBytes = qsizetype(size.width()) * 4;
    int filledFrom = -1; // the output row already holding the repeated middle row
    for (int y = 0; y < size.height(); ++y) {
        const int from = source(y, size.height(), small.height());
        auto *const to = reinterpret_cast<QRgb *>(out.scanLine(y));
        if (from == margin && size.height() != small.height() && filledFrom >= 0) {
            std::memcpy(to, out.constScanLine(filledFrom), rowBytes);
            continue;
        }
        const auto *const line = reinterpret_cast<const QRgb *>(small.constScanLine(from));
        for (int x = 0; x < size.width(); ++x) {
            to[x] = line[columns[x]];
        }
        if (from == margin) {
            filledFrom = y;
        }
    }
    return out;
}

} // namespace

Shadow::Shadow(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, &Shadow::invalidate);
    connect(this, &QQuickItem::heightChanged, this, &Shadow::invalidate);
    connect(this, &Shadow::lookChanged, this, &Shadow::invalidate);
}

void Shadow::invalidate()
{
    m_cache = {};
    update();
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

QImage Shadow::render(QSize size, ShapeKind shape, qreal cornerRadius, qreal blur, const QColor &color)
{
    // Along a straight edge every column (or row) of the filled shape is the same, and the blur
    // reaches three box radii: beyond the corner, the blur radius and that reach, the shadow only
    // repeats itself. A window-sized card's shadow is a million pixels; its corners fit in a few
    // thousand.
    const int margin = int(std::ceil(blur + cornerRadius)) + 3 * boxRadius(blur) + 1;
    const int least = 2 * margin + 1;
    if (shape != RoundedRect || (size.width() <= least && size.height() <= least)) {
        return renderWhole(size, shape, cornerRadius, blur, color);
    }
    const QSize small(std::min(size.width(), least), std::min(size.height(), least));
    return stretched(renderWhole(small, shape, cornerRadius, blur, color), size, margin);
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

void Shadow::paint(QPainter *painter)
{
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qRound(width() * dpr), qRound(height() * dpr));
    if (m_cache.size() != pixels) {
        m_cache = render(pixels, m_shape, m_cornerRadius * dpr, m_blur * dpr, m_color);
        m_cache.setDevicePixelRatio(dpr);
    }
    if (!m_cache.isNull()) {
        painter->drawImage(QPointF(0, 0), m_cache);
    }
}

} // namespace Corvick::Kit
