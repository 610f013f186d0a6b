// One of the kit's bundled monochrome symbols, drawn in a colour. The same drawings everywhere,
// offscreen included: no icon theme is consulted.
#pragma once

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QString>

namespace Corvick::Kit {

class SymbolIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The symbol's name ("message", "checkmark.circle.fill", ...).
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    /// @brief The colour the symbol is drawn in.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    /// @brief True when the name is one of the bundled symbols.
    Q_PROPERTY(bool known READ known NOTIFY nameChanged)

public:
    explicit SymbolIcon(QQuickItem *parent = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] bool known() const;

    // The symbol at `pixels` x `pixels` in `color`; a null image for an unknown or corrupt name,
    // which is logged once.
    [[nodiscard]] static QImage render(const QString &name, int pixels, const QColor &color);

    // Parses every bundled symbol not parsed yet, on the calling thread, for the main thread's
    // items to draw; meant for a thread of its own at launch.
    static void preloadAll();

    void paint(QPainter *painter) override;

signals:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
    QImage m_cache;
};

} // namespace Corvick::Kit
