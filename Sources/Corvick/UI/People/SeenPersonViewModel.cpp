// The seen-person page's view-model.
#include "Corvick/UI/People/SeenPersonViewModel.hpp"

#include "CorvickCore/Scan/Scan.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QLocale>
#include <QSet>
#include <QVariantMap>

namespace Corvick::People {

// Backs the page of a person known only from conversations: it turns the row into lists that QML
// can show, and the sheet's fields into a proposal. Two signals split the state: rowChanged covers
// what comes from the row and the project list, formChanged the fields, the sheet's error and
// whether proposing is possible. A proposal goes from addToBusiness() through the setters to
// propose(), which builds the record with observation() and hands it to the actions.
QVariantMap choice(const QString &tag, const QString &label)
{
    return {{QStringLiteral("tag"), tag}, {QStringLiteral("label"), label}};
}

SeenPersonViewModel::SeenPersonViewModel(Store &store, std::shared_ptr<PeopleActions> actions, PersonRow row,
                                         QTimeZone zone, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_actions(std::move(actions))
    , m_row(std::move(row))
    , m_zone(std::move(zone))
{
    // New messages and a store turning read-only redraw the page.
    connect(&store, &Store::aboutToChange, this, &SeenPersonViewModel::rowChanged, Qt::QueuedConnection);
    // Queued delivery makes bindings read the store from the event loop, once the code that raised
    // the signal has returned. formChanged is sent as well because canPropose() depends on
    // readOnly().
    connect(&store, &Store::aboutToChange, this, &SeenPersonViewModel::formChanged, Qt::QueuedConnection);
}

// Replaces the row alone: typed fields and an open sheet survive a directory update.
void SeenPersonViewModel::setRow(const PersonRow &row)
{
    m_row = row;
    Q_EMIT rowChanged();
}

QStringList SeenPersonViewModel::endpointLines() const
{
    QStringList lines;
    for (const Endpoint &endpoint : m_row.person.endpoints)
        lines.append(PeopleDirectory::formatted(endpoint));
    return lines;
}

QVariantList SeenPersonViewModel::openJobs() const
{
    QVariantList jobs;
    for (const Loop &loop : m_row.openJobs)
        jobs.append(QVariantMap{{QStringLiteral("id"), loop.id}, {QStringLiteral("title"), loop.title}});
    return jobs;
}

// Nothing is cached: messages() and observation() each ask the index again, for at most five
// messages over all the row's conversations.
QList<LedgerMessage> SeenPersonViewModel::recent() const
{
    const QSet<QString> conversations(m_row.conversationIDs.cbegin(), m_row.conversationIDs.cend());
    return m_store.messageIndex().recent(conversations, 5);
}

QVariantList SeenPersonViewModel::messages() const
{
    // A fixed locale keeps month names and AM/PM in English whatever the system language, as in
    // "Mar 4, 2:05 PM".
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    QVariantList list;
    for (const LedgerMessage &message : recent()) {
        list.append(QVariantMap{
            {QStringLiteral("sender"),
             message.direction == LedgerMessage::Direction::outbound ? QStringLiteral("You") : message.name},
            {QStringLiteral("time"), english.toString(message.at.toTimeZone(m_zone), QStringLiteral("MMM d, h:mm AP"))},
            {QStringLiteral("text"), message.text}});
    }
    return list;
}

void SeenPersonViewModel::setFieldName(const QString &name)
{
    // Setting an equal value emits nothing, so a field bound both ways does not trigger itself
    // again.
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT formChanged();
}

void SeenPersonViewModel::setBusiness(const QString &business)
{
    if (m_business == business)
        return;
    m_business = business;
    Q_EMIT formChanged();
}

void SeenPersonViewModel::setRole(const QString &role)
{
    if (m_role == role)
        return;
    m_role = role;
    Q_EMIT formChanged();
}

bool SeenPersonViewModel::canPropose() const
{
    return !m_name.trimmed().isEmpty() && !m_store.readOnly();
}

QVariantList SeenPersonViewModel::businessChoices() const
{
    // The empty tag is what observation() turns into "no project".
    QVariantList choices{choice(QString(), QStringLiteral("Personal / unsorted"))};
    for (const Project &project : m_store.projects().projects)
        choices.append(choice(project.id, project.name));
    return choices;
}

QVariantList SeenPersonViewModel::roleChoices() const
{
    QVariantList choices;
    // The lower-case word is the tag, later read by roleFromWord(); only the label is capitalised,
    // so "owner" shows as "Owner".
    for (const char *word : {"owner", "tenant", "vendor", "lead", "customer", "family", "partner"}) {
        QString label = QString::fromLatin1(word);
        label[0] = label.at(0).toUpper();
        choices.append(choice(QString::fromLatin1(word), label));
    }
    return choices;
}

void SeenPersonViewModel::addToBusiness()
{
    // Edits from a cancelled attempt are dropped here, while the business and role chosen earlier
    // stay.
    m_name = m_row.name();
    m_adding = true;
    Q_EMIT formChanged();
}

void SeenPersonViewModel::cancel()
{
    if (!m_adding)
        return;
    m_adding = false;
    Q_EMIT formChanged();
}

Observation SeenPersonViewModel::observation() const
{
    QStringList endpoints;
    for (const Endpoint &endpoint : m_row.person.endpoints)
        endpoints.append(endpoint.value);
    QList<EvidenceRef> evidence;
    for (const LedgerMessage &message : recent())
        evidence.append({message.id, message.conversationID, message.at});
    return makeObservation(Observation::Kind::person, m_name.trimmed(), endpoints,
                           m_business.isEmpty() ? std::nullopt : std::optional(m_business), std::nullopt,
                           roleFromWord(m_role), std::nullopt, QStringLiteral("Added from People"), evidence, 1.0,
                           QStringLiteral("people"));
}

void SeenPersonViewModel::propose()
{
    if (!canPropose() || !m_actions)
        return;
    // Built once, so the record compared with the stored ones is the very record that gets saved.
    const Observation proposal = observation();
    for (const Observation &existing : m_store.observations()) {
        if (existing.id != proposal.id)
            continue;
        // A match that is still provisional may be proposed again; one with any other status stops
        // here with the sheet left open.
        if (existing.status != Observation::Status::provisional) {
            m_error = QStringLiteral("This suggestion was already reviewed. Change the business or role to propose a "
                                     "different relationship.");
            Q_EMIT formChanged();
            return;
        }
        break;
    }
    if (m_actions->propose(proposal)) {
        m_adding = false;
        m_proposed = true;
        m_error.clear();
    } else {
        // The sheet stays open with its fields intact, so the user can try again.
        m_error = m_store.lastError().value_or(QStringLiteral("Couldn’t save this suggestion. Try again."));
    }
    Q_EMIT formChanged();
}

} // namespace Corvick::People
