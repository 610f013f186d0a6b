#include "Corvick/UI/Kit/SymbolIcon.hpp"

#include "CorvickCore/Support/Log.hpp"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QSet>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

namespace Corvick::Kit {

namespace {

// One parsed renderer per name for the process; a null entry remembers a failure so it is logged once.
std::shared_ptr<QSvgRenderer> rendererFor(const QString &name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const auto found = renderers.constFind(name);
    if (found != renderers.cend()) {
        return found.value();
    }
    std::shared_ptr<QSvgRenderer> renderer;
    const QString path = QStringLiteral(":/qt/qml/Corvick/Kit/Symbols/%1.svg").arg(name);
    // Names come from screens, never from outside data; still, a name with a path separator names
    // no bundled symbol.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(path)) {
        auto candidate = std::make_shared<QSvgRenderer>(path);
        if (candidate->isValid()) {
            renderer = candidate;
        }
    }
    // No name is no symbol asked for (a button without one): nothing to draw, nothing to log.
    if (!renderer && !name.isEmpty()) {
        qCWarning(kitLog) << "no symbol named" << name;
    }
    renderers.insert(name, renderer);
    return renderer;
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(16, 16);
    connect(this, &QQuickItem::widthChanged, this, [this] { m_cache = {}; });
    connect(this, &QQuickItem::heightChanged, this, [this] { m_cache = {}; });
}

void SymbolIcon::setName(const QString &name)
{
    if (name == m_name) {
        return;
    }
    m_name = name;
    m_cache = {};
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    m_cache = {};
    emit colorChanged();
    update();
}

bool SymbolIcon::known() const
{
    return rendererFor(m_name) != nullptr;
}

QImage SymbolIcon::render(const QString &name, int pixels, const QColor &color)
{
    const std::shared_ptr<QSvgRenderer> renderer = rendererFor(name);
    if (!renderer || pixels <= 0) {
        return {};
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, QRectF(0, 0, pixels, pixels));
    // The drawing is black; keep its coverage and take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

void SymbolIcon::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = qRound(side * dpr);
    if (m_cache.width() != pixels) {
        m_cache = render(m_name, pixels, m_color);
        m_cache.setDevicePixelRatio(dpr);
    }
    if (m_cache.isNull()) {
        return;
    }
    painter->drawImage(QPointF((width() - side) / 2, (height() - side) / 2), m_cache);
}

} // namespace Corvick::Kit
