// The Ready page.
#include "Corvick/UI/Setup/ReadyViewModel.hpp"

#include "Corvick/UI/Setup/SetupViewModel.hpp"
#include "CorvickCore/Setup/SetupText.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick::Setup {

QString ReadyViewModel::readyHeadline() const
{
    return m_flow.store().setupCompletedAt()
               ? QStringLiteral("Your connections are ready to use. Corvick keeps checking for new work.")
               : QStringLiteral("Your first check looks at the last 48 hours and builds your briefing.");
}

void ReadyViewModel::publish()
{
    Q_EMIT changed();
    QVariantList cards;
    for (const QString &source : SetupSources::switched())
        cards.append(m_flow.sources().statusCard(source, m_flow.currentStep()));
    const QSet<QString> &notes = m_flow.notes()->vaultOn();
    const QStringList found = m_flow.agents()->found().keys();
    const NotificationsViewModel &notifications = *m_flow.notifications();
    cards.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Notes")},
                             {QStringLiteral("detail"), SetupText::notesSummary(notes)},
                             {QStringLiteral("ready"), !notes.isEmpty()}});
    cards.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Agents")},
                             {QStringLiteral("detail"), SetupText::agentsSummary(found)},
                             {QStringLiteral("ready"), !found.isEmpty()}});
    cards.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Notifications")},
                             {QStringLiteral("detail"), notifications.notificationStatus()},
                             {QStringLiteral("ready"), notifications.on()}});
    if (replace(m_cards, std::move(cards)))
        Q_EMIT readyCardsChanged();
}

} // namespace Corvick::Setup
