// The faucet-repair demo job.
#include "CorvickCore/Demo/FaucetFixture.hpp"

#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Demo/FixtureSupport.hpp"
#include "CorvickCore/Evidence/Evidence.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include "PolicyKit/RepeatRule.hpp"

namespace Corvick::FaucetFixture {

namespace {

using FixtureSupport::pmgRelationship;
using FixtureSupport::resolvedEndpoint;

const QString tenantName = QStringLiteral("Jonah Reyes");
const QString tenantPhone = QStringLiteral("+15550100131");
const QString vendorFirst = QStringLiteral("Luis");
const QString vendorPhone = QStringLiteral("+15550100132");
const QString vendorEmail = QStringLiteral("luis@example.com");
const QString placeID = QStringLiteral("faucet-place");
const QString fallbackOwnerID = QStringLiteral("invoice-owner-person");
const QString tenantThreadID = QStringLiteral("faucet-tenant-text");
const QString vendorThreadID = QStringLiteral("faucet-vendor-text");

QString vendorName()
{
    return vendorFirst + QStringLiteral(" at Valley Plumbing");
}

QString vendorText()
{
    return QStringLiteral("Hi ") + vendorFirst +
           QStringLiteral(
               ", the kitchen faucet at 14 Elm St, Unit B is leaking under the sink. What times can you visit?");
}

QString tenantText()
{
    return QStringLiteral("The kitchen faucet at 14 Elm St, Unit B is leaking under the sink.");
}

// The latest 15:45 in the zone at or before `now`; the day before is a calendar day, not 24 hours.
QDateTime anchorFor(const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const std::optional<QDateTime> sameDay = PolicyKit::resolveLocalTime(today, QTime(15, 45), zone);
    if (sameDay && *sameDay <= now)
        return *sameDay;
    return PolicyKit::resolveLocalTime(today.addDays(-1), QTime(15, 45), zone).value_or(now.addDays(-1));
}

Place faucetPlace()
{
    return Place{QStringLiteral("pmg"),
                 placeID,
                 QStringLiteral("14 Elm St, Unit B"),
                 {QStringLiteral("14 Elm"), QStringLiteral("kitchen faucet")}};
}

Person fallbackOwner()
{
    return Person{fallbackOwnerID,
                  DemoPeople::oakOwnerName(),
                  {resolvedEndpoint(Endpoint::Kind::phone, DemoPeople::oakOwnerPhone())},
                  {pmgRelationship(Relationship::Role::owner, placeID)}};
}

// Tenant, vendor contact and property owner, in this order.
QList<Person> people(const ProjectIndex &index)
{
    const Person tenant{QStringLiteral("faucet-tenant"),
                        tenantName,
                        {resolvedEndpoint(Endpoint::Kind::phone, tenantPhone)},
                        {pmgRelationship(Relationship::Role::tenant, placeID)}};
    const Person vendor{
        QStringLiteral("faucet-vendor"),
        vendorName(),
        {resolvedEndpoint(Endpoint::Kind::phone, vendorPhone), resolvedEndpoint(Endpoint::Kind::email, vendorEmail)},
        {pmgRelationship(Relationship::Role::vendor, placeID)}};
    Person owner = fallbackOwner();
    if (std::optional<Person> found = FixtureSupport::findPersonByName(index, DemoPeople::oakOwnerName())) {
        owner = *found;
        owner.relationships.append(pmgRelationship(Relationship::Role::owner, placeID));
    }
    return {tenant, vendor, owner};
}

ThreadCtx thread(const QString &id, const QString &contact, const QString &handle, const Entry &entry)
{
    ThreadCtx thread;
    thread.id = id;
    thread.source = Source::imessage;
    thread.contact = contact;
    thread.handle = handle;
    thread.entries = {entry};
    return thread;
}

LoopParty party(const Person &person)
{
    LoopParty party;
    party.personID = person.id;
    if (!person.endpoints.isEmpty())
        party.endpointID = person.endpoints.first().id;
    party.name = person.name;
    for (const Relationship &relationship : person.relationships) {
        if (relationship.place == placeID) {
            party.role = relationship.role;
            break;
        }
    }
    party.linkedBy = LoopParty::LinkedBy::user;
    party.confidence = 1.0;
    party.confirmed = true;
    return party;
}

Step plannedStep(const QString &id, StepKind kind, const QString &title, StepStatus status, const QDateTime &createdAt)
{
    Step step;
    step.id = id;
    step.kind = kind;
    step.title = title;
    StepLifecycle::plan(step, status);
    step.revision = 1;
    step.loopID = loopID();
    step.by = QStringLiteral("Corvick");
    step.createdAt = createdAt;
    return step;
}

// The job exists: put back into "pmg" what it names and the index no longer holds.
void restore(Store &store, const Loop &job)
{
    QList<Person> expected = people(store.projects());
    const QList<LoopParty> parties = job.allParties();
    if (std::any_of(parties.cbegin(), parties.cend(), [](const LoopParty &p) { return p.personID == fallbackOwnerID; }))
        expected.append(fallbackOwner());
    if (FixtureSupport::restoreMissing(store.editableProjects(), faucetPlace(), expected, std::nullopt))
        FixtureSupport::saveThenWriteProjects(store, QStringLiteral("Couldn't save faucet fixture"));
}

} // namespace

QString loopID()
{
    return QStringLiteral("faucet-elm");
}

void install(Store &store, const QDateTime &now, const QTimeZone &zone)
{
    if (const std::optional<qsizetype> existing = store.index(loopID())) {
        restore(store, store.loops().at(*existing));
        return;
    }
    const QDateTime anchor = anchorFor(now, zone);
    const QList<Person> persons = people(store.projects());
    const Person &tenant = persons[0];
    const Person &vendor = persons[1];

    ProjectIndex &index = store.editableProjects();
    if (Project *project = FixtureSupport::pmg(index)) {
        project->places.append(faucetPlace());
        for (const Person &person : persons) {
            const auto same = std::find_if(project->people.begin(), project->people.end(),
                                           [&](const Person &p) { return p.id == person.id; });
            if (same != project->people.end())
                *same = person;
            else
                project->people.append(person);
        }
    } else {
        index.projects.append(
            Project{QStringLiteral("pmg"), QStringLiteral("Property Management Group"), {}, {faucetPlace()}, persons});
    }

    store.editEndpoints([&](QList<Endpoint> &endpoints) {
        for (const Person &person : persons) {
            for (const Endpoint &endpoint : person.endpoints) {
                if (std::none_of(endpoints.cbegin(), endpoints.cend(),
                                 [&](const Endpoint &e) { return e.id == endpoint.id; }))
                    endpoints.append(endpoint);
            }
        }
    });

    const ThreadCtx tenantThread =
        thread(tenantThreadID, tenantName, tenantPhone,
               Entry{anchor.addSecs(-600), Entry::Who::them, std::nullopt, tenantText(), false});
    const ThreadCtx vendorThread = thread(vendorThreadID, vendorName(), vendorPhone,
                                          Entry{anchor, Entry::Who::me, std::nullopt, vendorText(), true});

    const Conversation tenantConversation = store.observe(tenantThread);
    Conversation vendorConversation;
    vendorConversation.id = vendorThreadID;
    vendorConversation.channel = Source::imessage;
    vendorConversation.account = QStringLiteral("imessage");
    vendorConversation.participantIDs = {vendor.endpoints.first().id};
    store.editConversations([&](QList<Conversation> &list) { list.append(vendorConversation); });

    Loop job;
    job.id = loopID();
    job.title = QStringLiteral("Leaky kitchen faucet · 14 Elm St, Unit B");
    job.why = QStringLiteral("You asked Valley Plumbing for a visit time.");
    job.doneCondition = vendorFirst + QStringLiteral(" confirms the faucet is fixed");
    job.action = QStringLiteral("Wait for ") + vendorFirst + QStringLiteral("'s times");
    job.handler = QStringLiteral("you");
    job.state = LoopState::needsYou;
    job.origin = LoopOrigin::message;
    job.status = Loop::Status::open;
    job.urgency = Urgency::normal;
    job.source = Source::imessage;
    job.contact = tenantName;
    job.handle = tenantPhone;
    job.personID = tenant.id;
    job.projectID = QStringLiteral("pmg");
    job.placeID = placeID;
    job.conversationIDs = {tenantThreadID, vendorThreadID};
    job.lastInboundAt = anchor.addSecs(-600);
    job.lastMessage = tenantThread.lastInboundText();
    job.transcript = tenantThread.transcript();
    job.createdAt = anchor.addSecs(-600);
    job.updatedAt = now;
    job.parties = QList<LoopParty>{party(persons[0]), party(persons[1]), party(persons[2])};
    store.editAllLoops([&](QList<Loop> &loops) { loops.append(job); });

    Step ask =
        plannedStep(QStringLiteral("faucet-ask"), StepKind::draft, QStringLiteral("Text Valley Plumbing for a time"),
                    StepStatus::pending, anchor.addSecs(-600));
    ask.channel = Channel::text;
    ask.to = vendorPhone;
    ask.destinations = {vendor.endpoints.first().id};
    ask.conversationID = vendorThreadID;
    ask.body = vendorText();
    ask.why = QStringLiteral("Find a visit time");

    Step window = plannedStep(QStringLiteral("faucet-window"), StepKind::draft,
                              QStringLiteral("Text ") + tenantName.section(QLatin1Char(' '), 0, 0) +
                                  QStringLiteral(" the visit window"),
                              StepStatus::later, anchor.addSecs(2));
    window.dependsOn = {ask.id};
    window.channel = Channel::text;
    window.to = tenantPhone;
    window.destinations = {tenant.endpoints.first().id};
    window.conversationID = tenantThreadID;
    window.conversationVersion = tenantConversation.activityVersion;
    window.sender = tenantConversation.account;
    window.why = QStringLiteral("Use ") + vendorFirst + QStringLiteral("'s answer");

    const QString closeTitle = QStringLiteral("Close when ") + vendorFirst + QStringLiteral(" says it's fixed");
    Step close =
        plannedStep(QStringLiteral("faucet-close"), StepKind::result, closeTitle, StepStatus::later, anchor.addSecs(3));
    close.dependsOn = {window.id};
    close.subject = closeTitle;
    close.why = QStringLiteral("Confirm the repair");
    store.editAllSteps([&](QList<Step> &steps) { steps << ask << window << close; });

    store.observe(vendorThread);
    applyEvidence(store, loopID(), zone);

    const std::optional<qsizetype> waitAt = store.approvalIndex(QStringLiteral("wait:faucet-ask"));
    const std::optional<qsizetype> jobAt = store.index(loopID());
    if (waitAt && jobAt) {
        std::optional<QDateTime> nextCheck;
        store.editAllSteps([&](QList<Step> &steps) {
            if (std::optional<StepWait> &wait = steps[*waitAt].wait) {
                const QDateTime candidate = WaitPolicy::nudgeAt(Relationship::Role::owner, now, zone);
                if (candidate >= wait->nudgeAt)
                    wait->nudgeAt = candidate;
                nextCheck = wait->nudgeAt;
            }
        });
        store.editLoop(*jobAt, [&](Loop &edited) { edited.nextCheckAt = nextCheck; });
    }
    finishEvaluation(store, loopID(), now);
    FixtureSupport::saveThenWriteProjects(store, QStringLiteral("Couldn't save faucet fixture"));
}

} // namespace Corvick::FaucetFixture
