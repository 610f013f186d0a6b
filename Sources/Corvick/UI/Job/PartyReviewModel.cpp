// Party rows, the place's people and the party actions.
#include "Corvick/UI/Job/PartyReviewModel.hpp"

#include "Corvick/UI/Job/JobFacts.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QSet>

namespace Corvick::Job {

namespace {

bool hasLetter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

struct Related
{
    QString name;
    QString role;
};

QList<Related> relatedPeople(const JobFacts &facts, const std::optional<Step> &current)
{
    QList<Related> list;
    const Project *project = facts.project();
    if (!project)
        return list;
    const Loop &job = facts.loop();
    if (job.placeID) {
        for (const Relationship::Role role :
             {Relationship::Role::owner, Relationship::Role::tenant, Relationship::Role::vendor}) {
            for (const Person &person : project->people) {
                const bool qualifies =
                    std::any_of(person.relationships.cbegin(), person.relationships.cend(),
                                [&](const Relationship &r) { return r.place == job.placeID && r.role == role; });
                if (!qualifies)
                    continue;
                QString label = capitalisedWord(toWord(role));
                if (role == Relationship::Role::owner && current &&
                    std::any_of(person.endpoints.cbegin(), person.endpoints.cend(),
                                [&](const Endpoint &endpoint) { return endpoint.value == current->to; }))
                    label = QStringLiteral("Owner \u00B7 decides");
                list.append({person.name, label});
            }
        }
    }
    const bool named = std::any_of(list.cbegin(), list.cend(), [&](const Related &r) { return r.name == job.contact; });
    if (!named && job.source != Source::calendar && hasLetter(job.contact)) {
        if (const std::optional<QString> role = facts.roleOf(job.contact))
            list.append({job.contact, capitalisedWord(*role)});
    }
    return list;
}

} // namespace

PartyReviewModel::PartyReviewModel(QObject *parent)
    : JobPart(parent)
    , m_parties({"partyID", "name", "roleLine", "canOpen", "confirmed", "latest", "divider"}, this)
    , m_related({"name", "role"}, this)
{
}

QString PartyReviewModel::title() const
{
    if (m_state.panel == QLatin1String("parties"))
        return QStringLiteral("Parties");
    if (m_state.panel == QLatin1String("place"))
        return QStringLiteral("Place");
    if (m_state.panel == QLatin1String("people"))
        return QStringLiteral("People");
    return {};
}

std::optional<LedgerMessage> PartyReviewModel::latestMessage(Store &store, const JobFacts &facts,
                                                             const LoopParty &party)
{
    QSet<QString> endpoints;
    if (party.endpointID)
        endpoints.insert(*party.endpointID);
    if (facts.project() && party.personID) {
        for (const Person &person : facts.project()->people) {
            if (person.id != *party.personID)
                continue;
            for (const Endpoint &endpoint : person.endpoints)
                endpoints.insert(endpoint.id);
            break;
        }
    }
    if (endpoints.isEmpty())
        return std::nullopt;
    QSet<QString> conversations;
    for (const Corvick::Conversation &conversation : store.conversations()) {
        for (const QString &participant : conversation.participantIDs) {
            if (endpoints.contains(participant)) {
                conversations.insert(conversation.id);
                break;
            }
        }
    }
    if (conversations.isEmpty())
        return std::nullopt;
    std::optional<LedgerMessage> latest;
    for (const LedgerMessage &message : store.messageIndex().messages(conversations, facts.loop().createdAt)) {
        if (message.direction != LedgerMessage::Direction::inbound)
            continue;
        // Only a strictly later message replaces the one held: equal times keep the index's first.
        if (!latest || message.at > latest->at)
            latest = message;
    }
    return latest;
}

void PartyReviewModel::rebuild()
{
    const std::optional<Loop> job = loop();
    QList<JobRowsModel::Row> parties;
    QList<JobRowsModel::Row> related;
    State state;
    if (job) {
        const JobFacts facts(*store(), *job);
        if (facts.place())
            state.placeAddress = facts.place()->address;
        const QList<LoopParty> active = job->activeParties();
        for (qsizetype i = 0; i < active.size(); ++i) {
            const LoopParty &party = active.at(i);
            QString roleLine = party.role ? capitalisedWord(toWord(*party.role)) : QStringLiteral("Participant");
            if (!party.confirmed)
                roleLine += QStringLiteral(" \u00B7 Suggested by Corvick");
            const std::optional<LedgerMessage> latest = latestMessage(*store(), facts, party);
            parties.append({party.id,
                            {party.id, party.name, roleLine, party.personID.has_value() || party.endpointID.has_value(),
                             party.confirmed, latest ? latest->text : QString(), i + 1 < active.size()}});
        }
        std::optional<Step> current;
        if (const std::optional<qsizetype> index = store()->approvalIndex(currentStepID());
            index && !currentStepID().isEmpty())
            current = store()->steps().at(*index);
        const QList<Related> people = relatedPeople(facts, current);
        for (qsizetype i = 0; i < people.size(); ++i)
            related.append({QString::number(i), {people.at(i).name, people.at(i).role}});

        if (!active.isEmpty())
            state.panel = QStringLiteral("parties");
        else if (facts.place())
            state.panel = QStringLiteral("place");
        else if (!people.isEmpty())
            state.panel = QStringLiteral("people");
        state.ownerUnknown = state.panel == QLatin1String("place") &&
                             std::none_of(people.cbegin(), people.cend(),
                                          [](const Related &r) { return r.role.startsWith(QLatin1String("Owner")); });
    }
    m_parties.update(parties);
    m_related.update(related);
    if (!(state == m_state)) {
        m_state = state;
        Q_EMIT panelChanged();
    }
}

void PartyReviewModel::openProfile(const QString &partyID)
{
    const std::optional<Loop> job = loop();
    if (!job)
        return;
    for (const LoopParty &party : job->activeParties()) {
        if (party.id != partyID)
            continue;
        if (const std::optional<QString> target = party.personID ? party.personID : party.endpointID)
            Q_EMIT openProfileRequested(*target);
        return;
    }
}

void PartyReviewModel::confirm(const QString &partyID)
{
    if (!actions())
        return;
    actions()->confirmParty(loopID(), partyID);
    reevaluate();
}

void PartyReviewModel::remove(const QString &partyID)
{
    if (!actions())
        return;
    actions()->removeParty(loopID(), partyID);
    reevaluate();
}

void PartyReviewModel::reevaluate()
{
    if (actions())
        actions()->queueReevaluation(loopID(), true);
}

} // namespace Corvick::Job
