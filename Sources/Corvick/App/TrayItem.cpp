// The tray item, its menu and its window.
#include "Corvick/App/TrayItem.hpp"

#include "Corvick/App/WindowPlacement.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QQmlEngine>
#include <QScreen>
#include <QSvgRenderer>

namespace Corvick {

TrayItem::TrayItem(TrayModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qInfo().noquote() << "No system tray is available. Closing the window keeps Corvick checking in the "
                             "background; open Corvick again to show it.";
        return;
    }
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
    redraw();
    m_icon->show();
}

TrayItem::~TrayItem() = default;

QIcon TrayItem::labelIcon(const QString &symbol, int count)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(QStringLiteral(":/qt/qml/Corvick/Kit/Symbols/") + symbol + QStringLiteral(".svg"))
        .render(&painter, QRectF(4, 4, 48, 48));
    // The symbols are black: tint them for a dark panel.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), QColor(0xdd, 0xdd, 0xdd));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (count > 0) {
        const QRectF badge(30, 30, 34, 34);
        painter.setBrush(QColor(0xd9, 0x3b, 0x30));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(badge);
        QFont font = painter.font();
        font.setPixelSize(count > 99 ? 14 : 20);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, count > 99 ? QStringLiteral("99+") : QString::number(count));
    }
    painter.end();
    return QIcon(pixmap);
}

void TrayItem::redraw()
{
    if (m_icon)
        m_icon->setIcon(labelIcon(m_model.labelSymbol(), m_model.labelCount()));
}

void TrayItem::toggleWindow()
{
    if (!m_window) {
        m_window = std::make_unique<QQuickView>();
        m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        m_window->setResizeMode(QQuickView::SizeViewToRootObject);
        m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window->setInitialProperties({{QStringLiteral("tray"), QVariant::fromValue(&m_model)}});
        m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/TrayWindow.qml")));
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
    // Wayland ignores positions; elsewhere the window sits at the item (else the cursor, else the
    // screen's top right), inside the screen's free area: above an item on a bottom panel.
    const QRect item = m_icon ? m_icon->geometry() : QRect();
    const QRect anchor = item.isValid() ? item : QRect(QCursor::pos(), QSize(1, 1));
    const QScreen *here = QGuiApplication::screenAt(anchor.center());
    QPoint at = anchor.topLeft();
    if (here)
        at = WindowPlacement::popupPosition(anchor, m_window->size(), here->availableGeometry());
    else if (const QScreen *primary = QGuiApplication::primaryScreen())
        at = primary->availableGeometry().topRight() - QPoint(m_window->width() - 1, 0);
    m_window->setPosition(at);
    m_window->show();
    m_window->requestActivate();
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
