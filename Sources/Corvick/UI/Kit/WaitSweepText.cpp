/*
 * Paints text with a moving band of colour, redrawing as little as possible. Changes to text,
 * font, line count or width go through relayout(), which breaks the lines and drops the cached
 * text image. Each timer tick runs advance(), which takes the phase from the clock, requests a
 * repaint of the affected area and sets the next tick. paint() rebuilds the image if needed, draws
 * the frame and records where the band landed, which the next advance() needs to know what to
 * clear.
 */
#include "Corvick/UI/Kit/WaitSweepText.hpp"

#include "Corvick/UI/Kit/FrameTimer.hpp"
#include "Corvick/UI/Kit/InputIdle.hpp"
#include "Corvick/UI/Kit/Motion.hpp"
#include "Corvick/UI/Kit/Theme.hpp"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Corvick::Kit {

WaitSweepText::WaitSweepText(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // Starts from the clock's current step, so a text created mid-cycle joins the others in place.
    m_phase = Motion::sweepStepPhase(Motion::sweepStep(QDateTime::currentMSecsSinceEpoch()));
    connect(&m_frames, &FrameTimer::runningChanged, this, &WaitSweepText::animatingChanged);
    Theme *theme = Theme::instance();
    // The ink is baked into the cached image, so a new appearance must drop it; the band's colour
    // is read afresh in each paint.
    connect(theme, &Theme::darkChanged, this, [this] {
        m_textImage = {};
        update();
    });
    InputIdle *idle = InputIdle::instance();
    // idleChanged reports only later changes, so the present state is read first.
    m_frames.setHeld(idle->idle());
    connect(idle, &InputIdle::idleChanged, this, [this, idle] {
        m_frames.setHeld(idle->idle());
        update(); // the resting frame has no band
    });
    relayout();
}

bool WaitSweepText::sweeping()
{
    return !Theme::instance()->reduceMotion() && !InputIdle::instance()->idle();
}

void WaitSweepText::setText(const QString &text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    relayout();
    emit textChanged();
}

void WaitSweepText::setFont(const QFont &font)
{
    if (font == m_font) {
        return;
    }
    m_font = font;
    relayout();
    emit fontChanged();
}

void WaitSweepText::setMaximumLineCount(int count)
{
    // With 0, lines() would never meet its test for the last line and the count would be
    // unlimited.
    count = std::max(1, count);
    if (count == m_maximumLineCount) {
        return;
    }
    m_maximumLineCount = count;
    relayout();
    emit maximumLineCountChanged();
}

QStringList WaitSweepText::lines(const QString &text, const QFont &font, qreal width, int maximumLines)
{
    if (width <= 0) {
        return {text};
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a maximum of 2, the first line is added as it wraps; at the second, 1 + 1 equals 2,
        // so everything left is elided into it.
        if (result.size() + 1 == maximumLines) {
            // The last line allowed takes the rest of the text, elided to the width.
            const QString rest = text.mid(line.textStart()).trimmed();
            result.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        result.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one line comes back, so relayout() gives empty text the height of a line.
    return result.isEmpty() ? QStringList{QString()} : result;
}

void WaitSweepText::relayout()
{
    const QFontMetricsF metrics(m_font);
    const QStringList shown = lines(m_text, m_font, width(), m_maximumLineCount);
    qreal widest = 0;
    for (const QString &line : shown) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // The separators carry these line breaks to rasterise(), which does not wrap by itself.
    m_shown = shown.join(QChar::LineSeparator);
    // Rounded up so that an item taking its implicit width is not narrower than its widest line.
    setImplicitSize(std::ceil(widest), std::ceil(metrics.height() * shown.size()));
    m_textImage = {};
    update();
}

void WaitSweepText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) {
        relayout();
    } else if (newGeometry.height() != oldGeometry.height()) {
        update(); // a frame of the new size is painted whole, not just where the band moved
    }
}

void WaitSweepText::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) {
        m_frames.refresh();
    }
    // The cached image may now have the wrong pixel ratio. paint() compares the two and rasterises
    // again, so a repaint is enough.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        update();
    }
}

QImage WaitSweepText::rasterise(const QString &text, const QFont &font, const QColor &color, qreal dpr)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal width = 0;
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Unwrapped: each line runs to its separator, however long.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, height));
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    // A null image tells drawFrame() and advance() that there is no text to work with.
    if (layout.lineCount() == 0) {
        return {};
    }
    // Sizes here are device pixels: text 100.3 by 16 at ratio 2 gives 201 + 1 = 202 by 32.
    const QSize pixels(int(std::ceil(width * dpr)) + 1, int(std::ceil(height * dpr)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so drawing uses logical coordinates. The fill is needed
    // because a new QImage holds undefined pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(color);
    layout.draw(&painter, QPointF(0, 0));
    return image;
}

std::optional<QRectF> WaitSweepText::bandArea(const QSizeF &size, double phase)
{
    const Motion::Band band = Motion::sweepBand(size.width(), phase);
    // The band may start before the text or run past it: from -30 with width 50, on text wider
    // than 20, the part from 0 to 20 remains.
    const QRectF area = QRectF(band.x, 0, band.width, size.height()).intersected(QRectF(QPointF(0, 0), size));
    if (area.isEmpty()) {
        return std::nullopt; // the band is off the text
    }
    return area;
}

void WaitSweepText::drawFrame(QPainter *painter, const QImage &textImage, QImage &layer, double phase, bool sweep,
                              const QColor &agent)
{
    painter->drawImage(QPointF(0, 0), textImage);
    if (!sweep || textImage.isNull()) {
        return;
    }
    const qreal dpr = textImage.devicePixelRatio();
    const QSizeF size = textImage.deviceIndependentSize();
    const std::optional<QRectF> area = bandArea(size, phase);
    if (!area) {
        return;
    }
    if (layer.size() != textImage.size() || layer.devicePixelRatio() != dpr) {
        layer = QImage(textImage.size(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
    }
    // Only the band's whole pixels are cleared, filled and drawn: the rest of the layer may hold an
    // earlier frame's band and is never shown.
    const QRect pixels = area->toAlignedRect();
    // The gradient spans the whole band, not the clipped area, so its peak stays at the band's
    // centre while it enters or leaves. A band from -30 to 20 peaks at -5 and shows only its
    // fading half.
    const Motion::Band band = Motion::sweepBand(size.width(), phase);
    QPainter p(&layer);
    p.setClipRect(pixels);
    // Source mode overwrites; filling with transparent in the normal mode would leave the earlier
    // band in place.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(pixels, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QLinearGradient gradient(band.x, 0, band.x + band.width, 0);
    // The ends keep the band's hue at zero alpha, so only opacity varies along the gradient.
    QColor clear = agent;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, agent);
    gradient.setColorAt(1, clear);
    p.fillRect(QRectF(band.x, 0, band.width, size.height()), gradient);
    // Keep the band only where the letters are.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QPointF(0, 0), textImage);
    p.end();
    painter->save();
    // Intersecting keeps whatever clip the caller's painter already has; restore() then gives it
    // back unchanged.
    painter->setClipRect(pixels, Qt::IntersectClip);
    painter->drawImage(QPointF(0, 0), layer);
    painter->restore();
}

std::optional<QRect> WaitSweepText::repaintArea(const QSizeF &size, const std::optional<QRectF> &painted, double phase,
                                                bool sweep)
{
    const std::optional<QRectF> band = sweep ? bandArea(size, phase) : std::nullopt;
    if (!band && !painted) {
        return std::nullopt;
    }
    // A band painted at 10 to 30 and now at 14 to 34 gives 10 to 34, widened to 9 to 35. When
    // sweeping has stopped only the painted part remains, which clears the leftover band.
    const QRectF area = band && painted ? band->united(*painted) : band ? *band : *painted;
    // A pixel more on each side, so rounding at any scale leaves nothing of the band behind.
    return area.toAlignedRect().adjusted(-1, -1, 1, 1);
}

qint64 WaitSweepText::nextFrameIn(const QSizeF &size, int drawn, qint64 msSinceEpoch)
{
    // The step after the band's last one must be drawn even if it shows no band, because it clears
    // the old one.
    if (bandArea(size, Motion::sweepStepPhase(drawn))) {
        return Motion::msUntilSweepStep(msSinceEpoch, drawn + 1);
    }
    int next = drawn + 1;
    // Looks ahead one cycle at most, so the loop also ends for text too small for the band to ever
    // cover. If step 10 is drawn and the band returns at 14, steps 11 to 13 are skipped.
    while (next < drawn + Motion::sweepSteps && !bandArea(size, Motion::sweepStepPhase(next))) {
        ++next;
    }
    return Motion::msUntilSweepStep(msSinceEpoch, next);
}

void WaitSweepText::advance()
{
    // One reading of the clock serves both the step and the delay, so the wait is counted from the
    // step being drawn.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int step = Motion::sweepStep(now);
    m_phase = Motion::sweepStepPhase(step);
    if (m_textImage.isNull()) {
        update(); // nothing painted yet
        return;
    }
    const QSizeF size = m_textImage.deviceIndependentSize();
    // m_paintedBand changes only in paint(), so if several ticks pass before a paint it still
    // tells what is on screen.
    const std::optional<QRect> area = repaintArea(size, m_paintedBand, m_phase, sweeping());
    if (area) {
        update(*area);
    }
    m_frames.nextTickIn(int(nextFrameIn(size, step, now)));
}

void WaitSweepText::paint(QPainter *painter)
{
    const Theme *theme = Theme::instance();
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Covers the first paint, a dropped image and a move to a screen with another pixel ratio.
    if (m_textImage.isNull() || m_textImage.devicePixelRatio() != dpr) {
        m_textImage = rasterise(m_shown, m_font, theme->ink3(), dpr);
    }
    // Read once, so the band recorded below matches the one drawn. Recording none while at rest
    // tells the next tick that nothing is left to clear.
    const bool sweep = sweeping();
    drawFrame(painter, m_textImage, m_layer, m_phase, sweep, theme->agent());
    m_paintedBand = sweep ? bandArea(m_textImage.deviceIndependentSize(), m_phase) : std::nullopt;
}

} // namespace Corvick::Kit
