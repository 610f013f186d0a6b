// A line of waiting text in the tertiary ink, across which a green band sweeps every 3 s. The
// text is rasterised once into a mask; each frame only fills the band and masks it with the text.
#pragma once

#include "Corvick/UI/Kit/FrameTimer.hpp"
#include <QFont>
#include <QImage>
#include <QQmlEngine>
#include <QQuickPaintedItem>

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
    // One frame: the cached text and, when `sweep` is on, the band at `phase` masked by the text.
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

    QString m_text;
    QFont m_font;
    int m_maximumLineCount = 1;
    // The text as drawn: its lines joined by line separators.
    QString m_shown;
    QImage m_textImage;
    QImage m_layer;
    // 23 frames a second at most.
    FrameTimer m_frames{this, 42};
};

} // namespace Corvick::Kit
