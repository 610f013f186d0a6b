// Creating, showing and hiding the main window, and handing its keys to the model.
#include "Corvick/App/MainWindowController.hpp"

#include "Corvick/App/KeyTranslation.hpp"
#include "Corvick/App/LaunchPlan.hpp"
#include "Corvick/App/ShellPreload.hpp"
#include "Corvick/App/WindowPlacement.hpp"
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QtGui/qguiapplication_platform.h>

#include <utility>

#include <xcb/xcb.h>

namespace Corvick {

namespace {

const QString frameKey = QStringLiteral("CorvickMain/geometry");

// The least size the screens are laid out at, where the screen has room for it; a smaller window
// scrolls to them.
constexpr QSize leastWindowSize(1100, 650);

// On Wayland the compositor sizes the window, a tiling one to its tile whatever the window's
// minimum; Qt there never draws below the minimum, so the compositor would cut the window off.
bool compositorSizesTheWindow()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Until its first frame is drawn a new X11 window shows whatever its background is, black by
// default: give it the window colour, so it opens on the page's colour and the frame follows.
void paintBeforeFirstFrame(QWindow &window, const QColor &color)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    const quint32 pixel = color.rgb() & 0xFFFFFFu;
    xcb_change_window_attributes(x11->connection(), xcb_window_t(window.winId()), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(x11->connection());
}

// The least size, or less where the screen's free area is smaller: a window that may not be
// smaller than the screen leaves it, under the panels, and the bottom of every screen with it.
QSize leastOnThisScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return leastWindowSize;
    const QRect area = compositorSizesTheWindow()
                           ? WindowPlacement::likelyFreeArea(screen->availableGeometry(), screen->geometry())
                           : screen->availableGeometry();
    return WindowPlacement::leastOnScreen(leastWindowSize, area);
}

} // namespace

bool MainWindowView::event(QEvent *event)
{
    if (event->type() == QEvent::Close) {
        event->ignore();
        if (closeQuits && closeQuits()) {
            Q_EMIT quitRequested();
            return true;
        }
        // Closing keeps the engine and the window: hide, and the next show brings it back.
        hide();
        Q_EMIT hiddenByClose();
        return true;
    }
    return QQuickView::event(event);
}

MainWindowController::MainWindowController(Store &store, MainWindowModel &model, SidebarModel &sidebar,
                                           QStringList arguments, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_model(model)
    , m_sidebar(sidebar)
    , m_arguments(std::move(arguments))
{
}

MainWindowController::~MainWindowController()
{
    if (m_view)
        qApp->removeEventFilter(this);
}

void MainWindowController::usePreload(std::unique_ptr<ShellPreload> preload)
{
    if (!m_view)
        m_preload = std::move(preload);
}

void MainWindowController::create()
{
    // On the preload's engine when there is one: its loader thread has read the shell meanwhile.
    m_view =
        m_preload ? std::make_unique<MainWindowView>(m_preload->engine(), nullptr) : std::make_unique<MainWindowView>();
    m_view->setTitle(QStringLiteral("Corvick"));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    const bool demo = m_store.isDemoData();
    if (const std::optional<bool> dark = demo ? demoDark(m_arguments) : std::nullopt)
        Kit::Theme::instance()->pinAppearance(*dark);
    m_view->setColor(Kit::Theme::instance()->window());
    paintBeforeFirstFrame(*m_view, Kit::Theme::instance()->window());
    if (!m_preload)
        ShellPreload::addImportPath(*m_view->engine());
    const std::optional<QSizeF> size = demo ? demoSize(m_arguments) : std::nullopt;
    // The demo size may go below the least size, for captures of narrow windows laid out narrow.
    const QSize least = size ? QSize() : leastOnThisScreen();
    // The screens are made after the first frame: the window shows its sidebar and colours at
    // once rather than nothing until every screen is built.
    m_view->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&m_model)},
                                  {QStringLiteral("sidebar"), QVariant::fromValue(&m_sidebar)},
                                  {QStringLiteral("screensHeld"), true},
                                  {QStringLiteral("leastSize"), QSizeF(least)}});
    m_view->setSource(ShellPreload::shellSource());
    for (const QQmlError &error : m_view->errors())
        qWarning() << "Main window:" << error.toString();
    // A minimum is a hint a tiling compositor may ignore (two windows side by side get 683 px
    // each). Qt on Wayland still draws at least the minimum there, and the compositor cuts off the
    // rest, "Continue" and "Start setup" with it; without one the window is drawn at the size it is
    // given and the view scrolls to its least size (`leastSize`).
    if (!least.isEmpty() && !compositorSizesTheWindow())
        m_view->setMinimumSize(least);
    m_view->resize(1440, 900);
    restoreFrame();
    if (size)
        m_view->setGeometry(40, 40, qRound(size->width()), qRound(size->height()));
    m_view->closeQuits = m_closeQuits;
    connect(
        m_view.get(), &QQuickWindow::frameSwapped, this,
        [this] {
            qInfo().noquote() << "Window: first frame drawn";
            // The first frame's QML imports QtQuick alone. The screen shown next and the stock
            // controls the shell makes with it are read from here: reading them opens the
            // modules' libraries, and while the loader thread opens one, no other thread can
            // start, so read during the first frame they held up the painter's helper threads.
            if (m_preload) {
                m_preload->readAhead(m_model.destination());
                for (const QUrl &piece : ShellPreload::heldPieces())
                    m_preload->readAhead(piece);
            }
            Q_EMIT firstFrameDrawn();
            // Not inside the frame's own signal: the screens are made on the next turn.
            QMetaObject::invokeMethod(this, &MainWindowController::releaseScreens, Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
    connect(m_view.get(), &MainWindowView::hiddenByClose, this, &MainWindowController::saveFrame);
    connect(m_view.get(), &MainWindowView::quitRequested, this, &MainWindowController::quitRequested);
    connect(&m_model, &MainWindowModel::focusCleared, m_view.get(), [this] {
        if (QQuickItem *focused = m_view->activeFocusItem())
            focused->setFocus(false);
    });
    qApp->installEventFilter(this);
}

void MainWindowController::releaseScreens()
{
    if (m_screens != Screens::held)
        return;
    m_screens = Screens::released;
    QQuickItem *root = m_view->rootObject();
    if (!root) {
        drawScreens();
        return;
    }
    // The shell makes its screens over the next turns, and says when it has made them all.
    QQmlProperty(root, QStringLiteral("screensMade")).connectNotifySignal(this, SLOT(screensMade()));
    root->setProperty("screensHeld", false);
}

void MainWindowController::screensMade()
{
    if (m_screens == Screens::released && m_view->rootObject()->property("screensMade").toBool())
        drawScreens();
}

void MainWindowController::drawScreens()
{
    m_screens = Screens::made;
    connect(
        m_view.get(), &QQuickWindow::frameSwapped, this,
        [this] {
            qInfo().noquote() << "Window: screens drawn";
            m_screens = Screens::drawn;
            Q_EMIT screensDrawn();
            for (const std::function<void()> &then : std::exchange(m_afterScreens, {}))
                then();
        },
        Qt::SingleShotConnection);
    m_view->update();
}

void MainWindowController::whenScreensDrawn(std::function<void()> then)
{
    if (m_screens != Screens::drawn) {
        m_afterScreens.append(std::move(then));
        return;
    }
    connect(m_view.get(), &QQuickWindow::frameSwapped, this, std::move(then), Qt::SingleShotConnection);
    m_view->update();
}

void MainWindowController::restoreFrame()
{
    const QRect saved = QSettings().value(frameKey).toRect();
    const bool wayland = compositorSizesTheWindow();
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    if (!wayland && WindowPlacement::savedFits(saved, m_view->minimumSize(), areas)) {
        m_view->setGeometry(saved);
        return;
    }
    const QSize wanted = saved.isValid() ? saved.size() : m_view->size();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        m_view->resize(wanted.expandedTo(m_view->minimumSize()));
        return;
    }
    // Wayland places the window itself: only the size is ours to fit, and it reports the whole
    // output as free, panels included, so the panels' room is assumed.
    const QRect area = wayland ? WindowPlacement::likelyFreeArea(screen->availableGeometry(), screen->geometry())
                               : screen->availableGeometry();
    const QRect frame = WindowPlacement::firstFrame(wanted, m_view->minimumSize(), area);
    if (wayland)
        m_view->resize(frame.size());
    else
        m_view->setGeometry(frame);
}

void MainWindowController::saveFrame() const
{
    if (m_view)
        QSettings().setValue(frameKey, m_view->geometry());
}

void MainWindowController::setCloseQuits(std::function<bool()> closeQuits)
{
    m_closeQuits = std::move(closeQuits);
    if (m_view)
        m_view->closeQuits = m_closeQuits;
}

void MainWindowController::show(const QString &activationToken)
{
    if (!m_view)
        create();
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
    if (!m_view->isActive())
        m_view->alert(0);
    if (m_store.isDemoData()) {
        // The capture script grabs the window as soon as it reads the line: say it once the window
        // has drawn with its screens, or a slow frame is captured as an empty (black) window or one
        // without its screen.
        const WId id = m_view->winId();
        whenScreensDrawn([id] { printLine(QStringLiteral("CORVICK_DEMO_WINDOW_ID=") + QString::number(id)); });
    }
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees an event for the window and again for each item: act on the window's only.
    if (watched != m_view.get())
        return false;
    // Ctrl+Q quits from anywhere in the window, setup and text fields included.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->key() == Qt::Key_Q && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            Q_EMIT quitRequested();
            return true;
        }
    }
    // A window on a folder held elsewhere shows only the reason: no keys to act on.
    if (!m_model.heldReason().isEmpty())
        return false;
    const std::optional<KeyPress> press = translateEvent(event);
    if (!press)
        return false;
    if (m_model.showSetup())
        return m_model.handleSetupKey(*press);
    return m_model.handleKey(*press, currentKeyScene());
}

} // namespace Corvick
