// The local-databases page.
#include "Corvick/UI/Setup/AccessViewModel.hpp"

#include "Corvick/UI/Setup/SetupViewModel.hpp"
#include "CorvickCore/Setup/SetupText.hpp"

namespace Corvick::Setup {

void AccessViewModel::publish()
{
    Q_EMIT changed();
    if (replace(m_cards, computeCards()))
        Q_EMIT accessCardsChanged();
}

QVariantList AccessViewModel::computeCards() const
{
    const SetupViewModel::Services &services = m_flow.services();
    const SetupPaths paths = services.paths();
    const QMap<QString, QString> where{{QStringLiteral("imessage"), paths.messages},
                                       {QStringLiteral("calendar"), paths.calendar},
                                       {QStringLiteral("contacts"), paths.contacts},
                                       {QStringLiteral("mail"), paths.mailBase}};
    const SetupSources &sources = m_flow.sources();
    QVariantList cards;
    for (const QString &source : SetupSources::probed()) {
        QVariantMap card = sources.statusCard(source, m_flow.currentStep());
        // No path to create for a database this computer doesn't have.
        card.insert(QStringLiteral("path"),
                    sources.unavailable(source) ? QString() : SetupText::shownPath(where.value(source), services.home));
        cards.append(card);
    }
    return cards;
}

bool AccessViewModel::databasesHere() const
{
    return m_flow.sources().databasesHere();
}

QString AccessViewModel::intro() const
{
    if (!databasesHere())
        return QStringLiteral("Messages, Calendar, Contacts and Mail keep no databases on this computer, so there is "
                              "nothing to read here. Your phone line, Slack and Basecamp are set up in the next step.");
    return QStringLiteral("Corvick reads Messages, Calendar, Contacts and Mail straight from their databases in your "
                          "home folder, read only. Each card shows where it looks.");
}

void AccessViewModel::showInFileManager()
{
    const SetupViewModel::Services &services = m_flow.services();
    if (m_flow.demo() || !services.desktop)
        return;
    m_openedPrivacy = true;
    services.desktop->reveal(sourcesFolder(services.home));
    m_flow.publish();
}

} // namespace Corvick::Setup
