// The one main window: created on first show, hidden (never destroyed) on close, brought forward
// on every show. Its frame is kept in QSettings "CorvickMain/geometry".
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickView>

#include <functional>
#include <memory>

namespace Corvick {

class MainWindowModel;
class SidebarModel;
class ShellPreload;
class Store;

// The main window's view: a close hides it, so the scene and its window id survive, unless there
// is nothing to bring it back from (no tray): then a close asks to quit, as Ctrl+Q does.
class MainWindowView : public QQuickView
{
    Q_OBJECT

public:
    using QQuickView::QQuickView;

    // Asked at each close: true when closing should end the program.
    std::function<bool()> closeQuits;

Q_SIGNALS:
    void hiddenByClose();
    void quitRequested();

protected:
    bool event(QEvent *event) override;
};

class MainWindowController : public QObject
{
    Q_OBJECT

public:
    MainWindowController(Store &store, MainWindowModel &model, SidebarModel &sidebar, QStringList arguments,
                         QObject *parent = nullptr);
    ~MainWindowController() override;

    // Creates the window when needed, shows it, raises and activates it. `activationToken` is the
    // launcher's token, set before activation so the window manager lets the window come forward.
    void show(const QString &activationToken = QString());
    // The window, when made, is made on the preload's engine (see ShellPreload).
    void usePreload(std::unique_ptr<ShellPreload> preload);
    [[nodiscard]] MainWindowView *window() const { return m_view.get(); }
    [[nodiscard]] bool visible() const { return m_view && m_view->isVisible(); }
    void saveFrame() const;
    // What closing the window does: true quits (see MainWindowView::closeQuits).
    void setCloseQuits(std::function<bool()> closeQuits);

Q_SIGNALS:
    // Ctrl+Q, or a close with nothing to come back from.
    void quitRequested();
    // Once, when the window has drawn for the first time; the start's later work waits for it.
    void firstFrameDrawn();
    // Once, when the window has drawn with its screens, made after the first frame.
    void screensDrawn();

private:
    void create();
    // After the first frame: the shell makes its screens over the next turns, and the frame after
    // the last of them shows them.
    void releaseScreens();
    void drawScreens();
    // Runs `then` once a frame with the screens in it is drawn (at once if one already was).
    void whenScreensDrawn(std::function<void()> then);
    // The saved frame when it fits on a screen; else the window is centred.
    void restoreFrame();
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // The shell's `screensMade` changed.
    void screensMade();

private:
    Store &m_store;
    MainWindowModel &m_model;
    SidebarModel &m_sidebar;
    QStringList m_arguments;
    std::function<bool()> m_closeQuits;
    // Declared before the view, so the view goes before the engine it may have been made on.
    std::unique_ptr<ShellPreload> m_preload;
    std::unique_ptr<MainWindowView> m_view;
    enum class Screens { held, released, made, drawn };
    Screens m_screens = Screens::held;
    QList<std::function<void()>> m_afterScreens;
};

} // namespace Corvick
