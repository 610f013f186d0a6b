// The tray item, its menu and its window.
#include "Corvick/App/TrayItem.hpp"

#include "Corvick/App/WindowPlacement.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSvgRenderer>
#include <QtGui/qguiapplication_platform.h>
#include <QtMath>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Corvick {

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// A tool window on X11 is still listed by taskbars and pagers (its type is only "utility"): ask
// them to leave it out. The window manager drops the state whenever the window is withdrawn, so
// this is written before each show, on the unmapped window, where the platform layer adds its own
// states to these rather than replacing them.
void keepOffTaskbar(QWindow &window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t states[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                        atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection);
}

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Whether a StatusNotifierItem watcher (the tray of most panels) is on the session bus with a host
// (the panel's tray) registered with it: Qt takes the watcher for a tray only then.
bool statusNotifierHostPresent()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcherService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 2000);
    return reply.isValid() && reply.value().variant().toBool();
}

} // namespace

TrayItem::TrayItem(TrayModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    // Qt decides once per process whether icons go to a StatusNotifierItem watcher, at its first
    // look at the tray. On X11 the icon is made at once: without a watcher it goes to an XEmbed
    // tray, and Qt embeds it when one appears later. Elsewhere (Wayland) only a watcher can hold
    // it: Qt is asked only once one is on the bus, so that a panel started later still gets it.
    if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>() || statusNotifierHostPresent())
        makeIcon();
    else
        waitForTray();
    if (!available())
        qInfo().noquote() << "No system tray is available: closing the window quits Corvick.";
}

bool TrayItem::available() const
{
    return m_icon && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayItem::waitForTray()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_trayWatcher =
            std::make_unique<QDBusServiceWatcher>(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration);
        connect(m_trayWatcher.get(), &QDBusServiceWatcher::serviceRegistered, this, &TrayItem::trayArrived);
        // A panel registers its watcher, then its host with it.
        QDBusConnection(bus).connect(kWatcherService, kWatcherPath, kWatcherService,
                                     QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(trayArrived()));
    }
}

void TrayItem::trayArrived()
{
    if (m_icon || !statusNotifierHostPresent())
        return;
    qInfo().noquote() << "A system tray appeared: the tray item joins it.";
    makeIcon();
}

void TrayItem::makeIcon()
{
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("Open Corvick"), this, &TrayItem::openRequested);
    m_menu->addAction(QStringLiteral("Quit Corvick"), this, &TrayItem::quitRequested);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggleWindow();
    });
    connect(&m_model, &TrayModel::labelChanged, this, &TrayItem::redraw);
    connect(Kit::Theme::instance(), &Kit::Theme::darkChanged, this, &TrayItem::redraw);
    connect(&m_model, &TrayModel::changed, this, &TrayItem::updateToolTip);
    redraw();
    updateToolTip();
    m_icon->show();
}

TrayItem::~TrayItem() = default;

QImage TrayItem::labelImage(const QString &symbol, int count, bool darkPanel, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 64.0;
    // The symbols are black: tinted with the desktop's ink (light when it is dark), ringed in the
    // other ink, since a panel need not follow the desktop's appearance (a dark bar over a light
    // desktop): the ring outlines the symbol where its ink matches the panel.
    const QColor light(0xf2, 0xf2, 0xf2);
    const QColor dark(0x1c, 0x1c, 0x1e);
    const auto tinted = [&](const QColor &color) {
        QImage shape(size, size, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(QStringLiteral(":/qt/qml/Corvick/Kit/Symbols/") + symbol + QStringLiteral(".svg"))
            .render(&shapePainter, QRectF(4 * unit, 4 * unit, 48 * unit, 48 * unit));
        shapePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shapePainter.fillRect(shape.rect(), color);
        return shape;
    };
    const QImage ring = tinted(darkPanel ? dark : light);
    const int reach = std::max(1, size / 20);
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (dx != 0 || dy != 0)
                painter.drawImage(QPoint(dx, dy), ring);
    painter.drawImage(QPoint(0, 0), tinted(darkPanel ? light : dark));
    if (count > 0) {
        // At panel sizes the badge takes most of the corner; its number stays short at every
        // size, since a panel may scale the largest size down to its own, so the digits keep a
        // readable height; the tooltip has the exact counts.
        const bool small = size <= 24;
        const QString text = count > 9 ? QStringLiteral("9+") : QString::number(count);
        const qreal diameter = std::round(size * (small ? 0.64 : 0.53));
        const QRectF badge(size - diameter, size - diameter, diameter, diameter);
        painter.setBrush(QColor(0xd9, 0x3b, 0x30));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(badge);
        QFont font = painter.font();
        font.setPixelSize(qMax(6, qRound(diameter * (text.size() == 1 ? 0.78 : text.size() == 2 ? 0.6 : 0.44))));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    painter.end();
    return image;
}

QIcon TrayItem::labelIcon(const QString &symbol, int count, bool darkPanel)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(labelImage(symbol, count, darkPanel, size)));
    return icon;
}

void TrayItem::redraw()
{
    if (m_icon)
        m_icon->setIcon(labelIcon(m_model.labelSymbol(), m_model.labelCount(), Kit::Theme::instance()->dark()));
}

void TrayItem::updateToolTip()
{
    if (m_icon && m_icon->toolTip() != m_model.toolTip())
        m_icon->setToolTip(m_model.toolTip());
}

void TrayItem::toggleWindow()
{
    // A Wayland client cannot place a window: the tray's window would open wherever the compositor
    // puts new windows (centred, or tiled beside the main window), far from the icon. The icon
    // opens the main window there instead.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        Q_EMIT openRequested();
        return;
    }
    if (!m_window) {
        m_window = makeWindow(m_model);
        m_window->installEventFilter(this);
        connect(m_window.get(), &QWindow::activeChanged, this, [this] {
            if (!m_window->isActive())
                m_window->hide();
        });
    }
    if (m_window->isVisible()) {
        m_window->hide();
        return;
    }
    // The window sits at the item (else the cursor, else the screen's top right), inside the
    // screen's free area: above an item on a bottom panel, no taller than the area.
    const QRect item = m_icon ? m_icon->geometry() : QRect();
    const QRect anchor = item.isValid() ? item : QRect(QCursor::pos(), QSize(1, 1));
    const QScreen *atAnchor = QGuiApplication::screenAt(anchor.center());
    const QScreen *screen = atAnchor ? atAnchor : QGuiApplication::primaryScreen();
    QPoint at = anchor.topLeft();
    if (screen) {
        const QRect area = screen->availableGeometry();
        fitWindow(*m_window, area);
        at = atAnchor ? WindowPlacement::popupPosition(anchor, m_window->size(), area)
                      : area.topRight() - QPoint(m_window->width() - 1, 0);
    }
    m_window->setPosition(at);
    keepOffTaskbar(*m_window);
    m_window->show();
    m_window->requestActivate();
}

std::unique_ptr<QQuickView> TrayItem::makeWindow(TrayModel &model)
{
    auto window = std::make_unique<QQuickView>();
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint);
    // A title of its own, so a window list or a rule tells it from the main window.
    window->setTitle(QStringLiteral("Corvick tray"));
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window->setInitialProperties({{QStringLiteral("tray"), QVariant::fromValue(&model)}});
    window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/TrayWindow.qml")));
    return window;
}

void TrayItem::fitWindow(QQuickView &window, const QRect &available)
{
    QQuickItem *root = window.rootObject();
    if (!root)
        return;
    root->setProperty("maxHeight", available.height());
    // The view follows its root's size only once the root's geometry change reaches it: size it now,
    // so the window is placed at its new size.
    window.resize(qCeil(root->width()), qCeil(root->height()));
}

bool TrayItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_window->hide();
        return true;
    }
    return false;
}

} // namespace Corvick
