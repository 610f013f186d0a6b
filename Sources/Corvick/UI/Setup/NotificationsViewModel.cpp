// The notifications page.
#include "Corvick/UI/Setup/NotificationsViewModel.hpp"

#include "Corvick/UI/Setup/SetupViewModel.hpp"

#include <QPointer>

namespace Corvick::Setup {

bool NotificationsViewModel::showNotificationsCheckAgain() const
{
    return m_status == QLatin1String("Off on this desktop");
}

bool NotificationsViewModel::showTurnOnNotifications() const
{
    return !on() && !showNotificationsCheckAgain();
}

bool NotificationsViewModel::turnOnNotificationsEnabled() const
{
    return m_flow.demo() || static_cast<bool>(m_flow.services().notificationsOn);
}

void NotificationsViewModel::turnOnNotifications()
{
    if (m_flow.demo()) {
        m_status = QStringLiteral("On");
        m_flow.publish();
        return;
    }
    // There is no permission to ask for on this desktop: asking reads the state again.
    QCoro::connect(updateNotifications(), this, [] {});
}

QCoro::Task<void> NotificationsViewModel::updateNotifications()
{
    QString status;
    if (m_flow.demo()) {
        status = QStringLiteral("Not requested");
    } else if (!m_flow.services().notificationsOn) {
        status = QStringLiteral("Not available in this build");
    } else {
        QPointer<NotificationsViewModel> self(this);
        auto asking = m_flow.services().notificationsOn();
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self)
            co_return;
        status = !answer   ? QStringLiteral("Not available in this build")
                 : *answer ? QStringLiteral("On")
                           : QStringLiteral("Off on this desktop");
    }
    m_status = status;
    m_flow.publish();
}

} // namespace Corvick::Setup
