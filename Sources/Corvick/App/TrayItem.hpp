// The tray item: its icon is the label's symbol with the open-job count as a badge, drawn to read on
// light and dark panels, and its tooltip gives the counts; a click
// toggles the small window, placed at the item (else the cursor, else the screen's top right), or,
// where the platform lets no window choose its place (Wayland), opens the main window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QSystemTrayIcon>

#include <memory>

class QDBusServiceWatcher;
class QMenu;

namespace Corvick {

class TrayModel;

class TrayItem : public QObject
{
    Q_OBJECT

public:
    explicit TrayItem(TrayModel &model, QObject *parent = nullptr);
    ~TrayItem() override;

    // True while the item sits in a tray (else closing the window quits). Without a tray at launch
    // the item joins one that appears later: on X11 an XEmbed tray (Qt embeds it), elsewhere a
    // StatusNotifierItem watcher registering on the session bus (a panel started later).
    [[nodiscard]] bool available() const;
    void toggleWindow();
    // Draws the label at the panel sizes: the symbol in the desktop's ink (`darkPanel`: the desktop's
    // dark appearance) ringed in the other ink, so it reads on light and dark panels alike, and the
    // count in a badge when above 0.
    [[nodiscard]] static QIcon labelIcon(const QString &symbol, int count, bool darkPanel);
    // One size of it.
    [[nodiscard]] static QImage labelImage(const QString &symbol, int count, bool darkPanel, int size);
    // The small window over `model`, not yet shown: a frameless tool window, which the desktop
    // keeps out of its taskbar (on X11 the window is also marked so before each show).
    [[nodiscard]] static std::unique_ptr<QQuickView> makeWindow(TrayModel &model);
    // Caps the window's height at the free area `available` of its screen: the list scrolls and
    // the footer stays in view.
    static void fitWindow(QQuickView &window, const QRect &available);

Q_SIGNALS:
    void openRequested();
    void quitRequested();

private Q_SLOTS:
    void trayArrived();

private:
    void makeIcon();
    void waitForTray();
    void redraw();
    void updateToolTip();
    bool eventFilter(QObject *watched, QEvent *event) override;

    TrayModel &m_model;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QDBusServiceWatcher> m_trayWatcher;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QQuickView> m_window;
};

} // namespace Corvick
