// A line of waiting text in the tertiary ink, across which a green band sweeps every 3 s. The
// text is rasterised once into a mask; each frame repaints only where the band was and is, filling
// the band and masking it with the text. The band moves in the clock's steps (Motion::sweepSteps a
// cycle), the same instants for every waiting text, and no frame is asked for while the band is off
// the text. While the owner leaves the program alone (InputIdle) the band rests off the text, as
// with Reduce Motion: a page nobody is using draws nothing.
#pragma once

#include "Corvick/UI/Kit/FrameTimer.hpp"
#include "Corvick/UI/Kit/Motion.hpp"
#include <QFont>
#include <QImage>
#include <QQmlEngine>
#include <QQuickPaintedItem>

#include <optional>

namespace Corvick::Kit {

class WaitSweepText : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    /// @brief Given a width, the text wraps to at most this many lines, the last one elided (1).
    Q_PROPERTY(int maximumLineCount READ maximumLineCount WRITE setMaximumLineCount NOTIFY maximumLineCountChanged)
    /// @brief True while the band moves (shown on a window, motion allowed).
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

public:
    explicit WaitSweepText(QQuickItem *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QFont font() const { return m_font; }
    void setFont(const QFont &font);
    [[nodiscard]] int maximumLineCount() const { return m_maximumLineCount; }
    void setMaximumLineCount(int count);
    [[nodiscard]] bool animating() const { return m_frames.running(); }

    // The lines of `text` within `width` (none: one line), at most `maximumLines`; text left over
    // after the last one is elided into it.
    [[nodiscard]] static QStringList lines(const QString &text, const QFont &font, qreal width, int maximumLines);
    // The text drawn once in `color` at the device pixel ratio, laid out as Text lays out a line;
    // a line separator (U+2028) starts the next line.
    [[nodiscard]] static QImage rasterise(const QString &text, const QFont &font, const QColor &color, qreal dpr);
    // The part of text `size` the band covers at `phase`; none while the band is off the text.
    [[nodiscard]] static std::optional<QRectF> bandArea(const QSizeF &size, double phase);
    // What a frame at `phase` must repaint of text `size` when the band was last painted at
    // `painted`: where it was and where it is, a pixel wider on each side; none when the band is
    // off the text and nothing of it is left to clear.
    [[nodiscard]] static std::optional<QRect> repaintArea(const QSizeF &size, const std::optional<QRectF> &painted,
                                                          double phase, bool sweep);
    // Milliseconds from `msSinceEpoch`, when step `drawn` is being drawn, to the next step that
    // changes what text `size` shows: the next one while the band is on the text (it moves on, or
    // leaves a band to clear), else the first at which it is back on the text.
    [[nodiscard]] static qint64 nextFrameIn(const QSizeF &size, int drawn, qint64 msSinceEpoch);
    // One frame: the cached text and, when `sweep` is on, the band at `phase` masked by the text.
    // `layer` is scratch space kept between frames; only the band's part of it is used.
    static void drawFrame(QPainter *painter, const QImage &textImage, QImage &layer, double phase, bool sweep,
                          const QColor &agent);

    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void fontChanged();
    void maximumLineCountChanged();
    void animatingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void relayout();
    // A tick of the clock: the band moves to the current step, only the area it left and the area
    // it covers are repainted, and the next tick is set for the next step that changes anything.
    void advance();
    // The band moves: motion allowed and the owner about.
    [[nodiscard]] static bool sweeping();

    QString m_text;
    QFont m_font;
    int m_maximumLineCount = 1;
    // The text as drawn: its lines joined by line separators.
    QString m_shown;
    QImage m_textImage;
    QImage m_layer;
    // The phase the next frame draws, set by the clock's tick.
    double m_phase = 0;
    // Where the band was last painted, to be cleared when it moves on.
    std::optional<QRectF> m_paintedBand;
    // A step's length at first; each tick then sets the next.
    FrameTimer m_frames{this, int(Motion::sweepCycleMs / Motion::sweepSteps), [this] { advance(); }};
};

} // namespace Corvick::Kit
