#include "Corvick/UI/Kit/WaitSweepText.hpp"

#include "Corvick/UI/Kit/FrameTimer.hpp"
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
    connect(&m_frames, &FrameTimer::runningChanged, this, &WaitSweepText::animatingChanged);
    Theme *theme = Theme::instance();
    connect(theme, &Theme::darkChanged, this, [this] {
        m_textImage = {};
        update();
    });
    relayout();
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
        if (result.size() + 1 == maximumLines) {
            // The last line allowed takes the rest of the text, elided to the width.
            const QString rest = text.mid(line.textStart()).trimmed();
            result.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        result.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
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
    m_shown = shown.join(QChar::LineSeparator);
    setImplicitSize(std::ceil(widest), std::ceil(metrics.height() * shown.size()));
    m_textImage = {};
    update();
}

void WaitSweepText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) {
        relayout();
    }
}

void WaitSweepText::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) {
        m_frames.refresh();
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
    if (layout.lineCount() == 0) {
        return {};
    }
    const QSize pixels(int(std::ceil(width * dpr)) + 1, int(std::ceil(height * dpr)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(color);
    layout.draw(&painter, QPointF(0, 0));
    return image;
}

void WaitSweepText::drawFrame(QPainter *painter, const QImage &textImage, QImage &layer, double phase, bool sweep,
                              const QColor &agent)
{
    painter->drawImage(QPointF(0, 0), textImage);
    if (!sweep || textImage.isNull()) {
        return;
    }
    const qreal dpr = textImage.devicePixelRatio();
    const double width = textImage.width() / dpr;
    const Motion::Band band = Motion::sweepBand(width, phase);
    if (band.x >= width || band.x + band.width <= 0) {
        return; // the band is off the text
    }
    if (layer.size() != textImage.size()) {
        layer = QImage(textImage.size(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
    }
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    QLinearGradient gradient(band.x, 0, band.x + band.width, 0);
    QColor clear = agent;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, agent);
    gradient.setColorAt(1, clear);
    p.fillRect(QRectF(band.x, 0, band.width, textImage.height() / dpr), gradient);
    // Keep the band only where the letters are.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QPointF(0, 0), textImage);
    p.end();
    painter->drawImage(QPointF(0, 0), layer);
}

void WaitSweepText::paint(QPainter *painter)
{
    const Theme *theme = Theme::instance();
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (m_textImage.isNull() || m_textImage.devicePixelRatio() != dpr) {
        m_textImage = rasterise(m_shown, m_font, theme->ink3(), dpr);
    }
    const double p = Motion::phase(QDateTime::currentMSecsSinceEpoch(), Motion::sweepCycleMs);
    drawFrame(painter, m_textImage, m_layer, p, !theme->reduceMotion(), theme->agent());
}

} // namespace Corvick::Kit
