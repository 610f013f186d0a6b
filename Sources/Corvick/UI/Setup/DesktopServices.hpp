// The desktop as the setup, the source card and Settings use it: the file manager's ShowItems over
// D-Bus (else the folder opened), our own files and https pages opened by the desktop, the
// clipboard, and a relaunch the application supplies. Also whether a notification service answers.
#pragma once

#include "Corvick/UI/Setup/SetupDesktop.hpp"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace Corvick::Setup {

class DesktopServices final : public SetupDesktop
{
public:
    // `relaunch`: frees the data folder, starts the program again and quits (Relaunch::run).
    explicit DesktopServices(std::function<void()> relaunch);

    void reveal(const QString &path) override;
    void openFile(const QString &path) override;
    // Only https pages: nothing else is handed to the desktop from here.
    bool openUrl(const QUrl &url) override;
    void copy(const QString &text) override;
    void relaunch() override;

    // True when org.freedesktop.Notifications answers GetServerInformation within 2 s.
    static QCoro::Task<std::optional<bool>> notificationsOn();

private:
    std::function<void()> m_relaunch;
};

} // namespace Corvick::Setup
