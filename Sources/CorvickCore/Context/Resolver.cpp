// Resolution of one input: first contact, the providers in order, and the resolver's own steps.
#include "CorvickCore/Context/Resolver.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace Corvick {

namespace {

int sourceRank(SlotSource source)
{
    return int(source);
}

bool isFirstContact(const ResolverInput &input)
{
    if (input.isComposer)
        return false;
    for (const Loop &loop : input.priorLoops)
        if (loop.handle == input.thread.handle)
            return false;
    return !input.projects.personID(input.thread.handle, input.subject().projectID);
}

void merge(ContextFrame &frame, const ContextFrame &found)
{
    QList<Slot<Participant>> parties = frame.placeParties.value_or(QList<Slot<Participant>>());
    parties.append(found.placeParties.value_or(QList<Slot<Participant>>()));
    frame.placeParties = parties;
    frame.who = Resolver::choose(frame.who, found.who);
    frame.about = Resolver::choose(frame.about, found.about);
    frame.requestType = Resolver::choose(frame.requestType, found.requestType);
    frame.decisionOwner = Resolver::choose(frame.decisionOwner, found.decisionOwner);
    frame.playbook = Resolver::choose(frame.playbook, found.playbook);
    frame.constraints = Resolver::choose(frame.constraints, found.constraints);
    frame.history = Resolver::choose(frame.history, found.history);
}

void addIssue(ContextFrame &frame, const QString &issue)
{
    if (!frame.providerIssues)
        frame.providerIssues = QStringList();
    frame.providerIssues->append(issue);
}

// Fills a place owner's addresses (and person, when there is exactly one) from the project index.
void completeOwner(ContextFrame &frame, const ResolverInput &input)
{
    const ContextFrame approved = ContextFrames::approvedOnly(frame);
    if (!approved.about || !approved.about->value.placeID)
        return;
    const QString placeID = *approved.about->value.placeID;
    DecisionOwner &owner = frame.decisionOwner->value;
    if (const Project *project = findProject(input.projects, approved.about->value.projectID)) {
        QList<const Person *> owners;
        for (const Person &person : project->people) {
            const bool owns =
                std::any_of(person.relationships.cbegin(), person.relationships.cend(), [&](const Relationship &r) {
                    return r.place == placeID && r.role == Relationship::Role::owner &&
                           (!r.projectID || *r.projectID == project->id);
                });
            if (owns)
                owners.append(&person);
        }
        QStringList endpoints;
        for (const Person *person : owners)
            for (const Endpoint &endpoint : person->endpoints)
                endpoints.append(endpoint.value);
        if (!endpoints.isEmpty()) {
            owner.endpoints = endpoints;
            owner.personID = owners.size() == 1 ? std::optional(owners.first()->id) : std::nullopt;
        }
    }
    if (!owner.personID && owner.endpoints.isEmpty())
        frame.decisionOwner->confidence = std::min(frame.decisionOwner->confidence, 0.4);
}

Slot<Participant> partySlot(Participant participant, SlotSource source)
{
    return Slot<Participant>{std::move(participant), source, 1.0, QString()};
}

// A system of record's answer, or nothing when it failed; a cancellation passes on.
template <typename T> QCoro::Task<std::optional<QList<T>>> orNothing(QCoro::Task<QList<T>> question)
{
    std::optional<QList<T>> answer;
    try {
        answer = co_await std::move(question);
    } catch (const ConnectorKit::Cancelled &) {
        throw;
    } catch (...) {
        answer.reset();
    }
    co_return answer;
}

QCoro::Task<ContextFrame> resolveWith(Resolver::Providers providers, ResolverInput input)
{
    ContextFrame frame;
    frame.firstContact = isFirstContact(input);

    for (const std::shared_ptr<ContextProvider> &provider : providers) {
        const SlotSource source = provider->source();
        ContextFrame found;
        bool failed = false;
        try {
            found = co_await provider->lookup(input, frame);
        } catch (const ConnectorKit::Cancelled &) {
            throw;
        } catch (...) {
            if (source == SlotSource::memory)
                throw;
            failed = true;
        }
        if (failed) {
            addIssue(frame, toWord(source) + QStringLiteral(" lookup unavailable"));
            continue;
        }
        merge(frame, found);
    }

    if (frame.decisionOwner && frame.decisionOwner->value.kind == DecisionOwner::Kind::owner)
        completeOwner(frame, input);

    if (frame.decisionOwner && frame.decisionOwner->value.kind == DecisionOwner::Kind::me &&
        frame.decisionOwner->value.threshold &&
        !Resolver::amountsWithin(input.thread.lastInboundText(), *frame.decisionOwner->value.threshold)) {
        frame.decisionOwner->confidence = 0.4;
        frame.decisionOwner->detail = QStringLiteral("Confirm the decision owner above your limit");
    }

    const ContextFrame approved = ContextFrames::approvedOnly(frame);
    if (approved.about && approved.about->value.placeID) {
        const QString placeID = *approved.about->value.placeID;
        const Project *project = findProject(input.projects, approved.about->value.projectID);
        QList<Slot<Participant>> parties;
        if (project)
            for (const Person &person : project->people)
                for (const Relationship &relationship : person.relationships)
                    if (relationship.place == placeID && (relationship.role == Relationship::Role::owner ||
                                                          relationship.role == Relationship::Role::tenant))
                        parties.append(partySlot(
                            Participant{person.id, person.name,
                                        person.endpoints.isEmpty() ? QString() : person.endpoints.first().value,
                                        relationship.role, project->id},
                            SlotSource::memory));
        const std::optional<QString> projectID = project ? std::optional(project->id) : std::nullopt;
        QMap<QString, QString> names;
        if (project)
            for (const Person &person : project->people)
                if (!names.contains(person.id))
                    names.insert(person.id, person.name);

        for (const std::shared_ptr<ContextProvider> &provider : providers) {
            auto *records = dynamic_cast<SystemOfRecordProvider *>(provider.get());
            if (!records)
                continue;
            auto askOwners = orNothing(records->owners(placeID));
            const std::optional<QList<DecisionOwner>> owners = co_await std::move(askOwners);
            if (!owners) {
                addIssue(frame, QStringLiteral("Place parties lookup unavailable"));
                continue;
            }
            for (const DecisionOwner &owner : *owners) {
                const QString endpoint = owner.endpoints.isEmpty() ? QString() : owner.endpoints.first();
                QString name = QStringLiteral("Owner");
                if (project && owner.personID && names.contains(*owner.personID))
                    name = names.value(*owner.personID);
                else if (!endpoint.isEmpty())
                    name = endpoint;
                parties.append(
                    partySlot(Participant{owner.personID, name, endpoint, Relationship::Role::owner, projectID},
                              SlotSource::systemOfRecord));
            }
            auto askTenants = orNothing(records->tenants(placeID));
            const std::optional<QList<Participant>> tenants = co_await std::move(askTenants);
            if (!tenants) {
                addIssue(frame, QStringLiteral("Place parties lookup unavailable"));
                continue;
            }
            for (const Participant &tenant : *tenants)
                parties.append(partySlot(tenant, SlotSource::systemOfRecord));
        }
        parties.append(frame.placeParties.value_or(QList<Slot<Participant>>()));
        frame.placeParties = parties;
    }
    co_return frame;
}

} // namespace

Resolver::Resolver(Providers providers)
    : m_providers(std::move(providers))
{
    std::stable_sort(m_providers.begin(), m_providers.end(),
                     [](const std::shared_ptr<ContextProvider> &a, const std::shared_ptr<ContextProvider> &b) {
                         return sourceRank(a->source()) < sourceRank(b->source());
                     });
}

QCoro::Task<ContextFrame> Resolver::resolve(ResolverInput input) const
{
    return resolveWith(m_providers, std::move(input));
}

bool Resolver::amountsWithin(const QString &text, double threshold)
{
    // [0-9] stays ASCII: the amounts are read with QString::toDouble, which knows no other digits.
    static const QRegularExpression money(QStringLiteral("\\$([0-9][0-9,]*(?:\\.[0-9]{1,2})?)"));
    bool any = false;
    auto matches = money.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        bool ok = false;
        const double amount = match.captured(1).remove(QLatin1Char(',')).toDouble(&ok);
        if (!ok)
            continue;
        if (amount > threshold)
            return false;
        any = true;
    }
    return any;
}

} // namespace Corvick
