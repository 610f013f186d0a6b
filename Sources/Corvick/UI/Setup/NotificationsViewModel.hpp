// The notifications page: whether the desktop's notification service answers, with "Check again"
// where it is off and "Turn on notifications" where nothing was asked yet.
#pragma once

#include "Corvick/UI/Setup/SetupPage.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

namespace Corvick::Setup {

class NotificationsViewModel : public SetupPage
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the setup flow")
    /// @brief "On", "Off on this desktop", "Not requested" or "Not available in this build".
    Q_PROPERTY(QString notificationStatus READ notificationStatus NOTIFY changed)
    Q_PROPERTY(bool showNotificationsCheckAgain READ showNotificationsCheckAgain NOTIFY changed)
    Q_PROPERTY(bool showTurnOnNotifications READ showTurnOnNotifications NOTIFY changed)
    Q_PROPERTY(bool turnOnNotificationsEnabled READ turnOnNotificationsEnabled NOTIFY changed)

public:
    using SetupPage::SetupPage;

    [[nodiscard]] const QString &notificationStatus() const { return m_status; }
    [[nodiscard]] bool on() const { return m_status == QLatin1String("On"); }
    [[nodiscard]] bool showNotificationsCheckAgain() const;
    [[nodiscard]] bool showTurnOnNotifications() const;
    [[nodiscard]] bool turnOnNotificationsEnabled() const;

    /// @brief "Turn on notifications" and "Check again" (both read the state again here).
    Q_INVOKABLE void turnOnNotifications();

    // Reads the state, awaitable for tests.
    QCoro::Task<void> updateNotifications();

    void publish() override { Q_EMIT changed(); }

private:
    QString m_status = QStringLiteral("Not requested");
};

} // namespace Corvick::Setup
