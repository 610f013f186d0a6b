#include "Corvick/UI/Kit/SymbolIcon.hpp"

#include "CorvickCore/Support/Log.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

namespace Corvick::Kit {

CORVICK_LOGGING_CATEGORY(kitLog, "corvick.kit")

namespace {

const QString symbolFolder = QStringLiteral(":/qt/qml/Corvick/Kit/Symbols");

// One parsed renderer per name for the process; a null entry remembers a failure so it is logged
// once. Read on the main thread; `preloadAll` fills it from another.
struct Renderers
{
    QMutex mutex;
    QHash<QString, std::shared_ptr<QSvgRenderer>> byName;
};

Renderers &renderers()
{
    static Renderers cache;
    return cache;
}

// The bundled symbol's renderer, or none for an unknown or corrupt name. Parsed outside the lock,
// so the main thread never waits on a parse another thread started.
std::shared_ptr<QSvgRenderer> parse(const QString &name)
{
    const QString path = symbolFolder + QLatin1Char('/') + name + QStringLiteral(".svg");
    // Names come from screens, never from outside data; still, a name with a path separator names
    // no bundled symbol.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFile::exists(path)) {
        return nullptr;
    }
    auto candidate = std::make_shared<QSvgRenderer>(path);
    return candidate->isValid() ? candidate : nullptr;
}

// The cached renderer of `name`, parsed on the calling thread when first asked for and kept on the
// application's thread, where the icons draw.
std::shared_ptr<QSvgRenderer> rendererFor(const QString &name)
{
    Renderers &cache = renderers();
    {
        const QMutexLocker lock(&cache.mutex);
        const auto found = cache.byName.constFind(name);
        if (found != cache.byName.cend()) {
            return found.value();
        }
    }
    std::shared_ptr<QSvgRenderer> renderer = parse(name);
    const QMutexLocker lock(&cache.mutex);
    // Parsed meanwhile on another thread: keep the one already handed out.
    if (const auto found = cache.byName.constFind(name); found != cache.byName.cend()) {
        return found.value();
    }
    // No name is no symbol asked for (a button without one): nothing to draw, nothing to log.
    if (!renderer && !name.isEmpty()) {
        qCWarning(kitLog) << "no symbol named" << name;
    }
    // One parsed on another thread (see `preloadAll`) is handed to the thread that draws.
    if (renderer && QCoreApplication::instance()) {
        renderer->moveToThread(QCoreApplication::instance()->thread());
    }
    cache.byName.insert(name, renderer);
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

void SymbolIcon::preloadAll()
{
    for (const QString &file : QDir(symbolFolder).entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        rendererFor(file.chopped(4));
    }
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
