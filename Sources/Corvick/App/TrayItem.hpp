// The tray item: its icon is the label's symbol with the open-job count as a badge; a click
// toggles the small window, placed at the item (else the cursor, else the screen's top right).
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace Corvick {

class TrayModel;

class TrayItem : public QObject
{
    Q_OBJECT

public:
    explicit TrayItem(TrayModel &model, QObject *parent = nullptr);
    ~TrayItem() override;

    // False when the desktop has no tray (then closing the window leaves no way back but a launch).
    [[nodiscard]] bool available() const { return m_icon != nullptr; }
    void toggleWindow();
    // Draws the label: the symbol, and the count in a badge when above 0.
    [[nodiscard]] static QIcon labelIcon(const QString &symbol, int count);

Q_SIGNALS:
    void openRequested();
    void quitRequested();

private:
    void redraw();
    bool eventFilter(QObject *watched, QEvent *event) override;

    TrayModel &m_model;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QQuickView> m_window;
};

} // namespace Corvick
