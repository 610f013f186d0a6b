// The invoice-approval demo job.
#include "CorvickCore/Demo/InvoiceFixture.hpp"

#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Demo/FixtureSupport.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreAttach.hpp"
#include "CorvickCore/Triage/LoopEvaluator.hpp"

#include <QJsonDocument>

#include <functional>

namespace Corvick::InvoiceFixture {

namespace {

using FixtureSupport::pmgRelationship;
using FixtureSupport::resolvedEndpoint;

const QString vendorPhone = QStringLiteral("+15550100150");
const QString tenantName = QStringLiteral("Nora Quint");
const QString tenantPhone = QStringLiteral("+15550100160");
const QString vendorName = QStringLiteral("Garage Door Co.");
const QString placeID = QStringLiteral("invoice-place");
const QString approvedAction = QStringLiteral("Tell the vendor it's approved");

QString ownerFirst()
{
    return DemoPeople::oakOwnerName().section(QLatin1Char(' '), 0, 0);
}

Place invoicePlace()
{
    return Place{QStringLiteral("pmg"), placeID, QStringLiteral("24 Oak Ave"), {QStringLiteral("24 Oak")}};
}

PlaybookRule invoiceRule()
{
    PlaybookRule rule;
    rule.id = QStringLiteral("invoice-route");
    rule.trigger = QStringLiteral("vendorEstimate");
    rule.action = QStringLiteral("Send invoice to owner");
    rule.sendTo = Relationship::Role::owner;
    return rule;
}

// Vendor, property owner and tenant, in this order; the owner reused by exact full name.
QList<Person> people(const ProjectIndex &index)
{
    Person owner{QStringLiteral("invoice-owner-person"),
                 DemoPeople::oakOwnerName(),
                 {resolvedEndpoint(Endpoint::Kind::phone, DemoPeople::oakOwnerPhone())},
                 {}};
    if (std::optional<Person> found = FixtureSupport::findPersonByName(index, DemoPeople::oakOwnerName()))
        owner = *found;
    if (std::none_of(owner.endpoints.cbegin(), owner.endpoints.cend(),
                     [](const Endpoint &e) { return e.value == DemoPeople::oakOwnerPhone(); }))
        owner.endpoints.append(resolvedEndpoint(Endpoint::Kind::phone, DemoPeople::oakOwnerPhone()));
    owner.relationships.append(pmgRelationship(Relationship::Role::owner, placeID));

    const Person vendorPerson{QStringLiteral("invoice-vendor-person"),
                              vendorName,
                              {resolvedEndpoint(Endpoint::Kind::phone, vendorPhone)},
                              {pmgRelationship(Relationship::Role::vendor, std::nullopt)}};
    const Person tenant{QStringLiteral("invoice-tenant-person"),
                        tenantName,
                        {resolvedEndpoint(Endpoint::Kind::phone, tenantPhone)},
                        {pmgRelationship(Relationship::Role::tenant, placeID)}};
    return {vendorPerson, owner, tenant};
}

void merge(ProjectIndex &index, const QList<Person> &persons)
{
    Project *project = FixtureSupport::pmg(index);
    if (!project) {
        index.projects.append(Project{QStringLiteral("pmg"),
                                      QStringLiteral("Property Management Group"),
                                      {invoiceRule()},
                                      {invoicePlace()},
                                      persons});
        return;
    }
    project->places.append(invoicePlace());
    for (const Person &person : persons) {
        if (std::none_of(project->people.cbegin(), project->people.cend(),
                         [&](const Person &p) { return p.id == person.id; }))
            project->people.append(person);
    }
    const Person &owner = persons[1];
    for (Person &person : project->people) {
        if (person.id == owner.id) {
            person = owner;
            break;
        }
    }
    project->playbook.append(invoiceRule());
}

ThreadCtx baseThread(const QString &id, Source source, const QString &contact, const QString &handle)
{
    ThreadCtx thread;
    thread.id = id;
    thread.source = source;
    thread.contact = contact;
    thread.handle = handle;
    return thread;
}

QCoro::Task<ContextFrame> fixedFrame(ContextFrame frame, Loop)
{
    co_return frame;
}

QCoro::Task<Triage::Result> cannedAnswer(Loop, ContextFrame, QList<LedgerMessage>)
{
    co_return result(approvedAction);
}

} // namespace

QString loopID()
{
    return QStringLiteral("invoice-zenith");
}

ThreadCtx vendor(const QDateTime &t)
{
    ThreadCtx thread = baseThread(QStringLiteral("invoice-vendor"), Source::quo, vendorName, vendorPhone);
    thread.lineId = QStringLiteral("demo-line");
    thread.entries = {Entry{t, Entry::Who::them, std::nullopt,
                            QStringLiteral("Invoice #1042 for 24 Oak Ave garage door, $640"), false}};
    return thread;
}

ThreadCtx owner(const QDateTime &t)
{
    ThreadCtx thread = baseThread(QStringLiteral("invoice-owner"), Source::imessage, DemoPeople::oakOwnerName(),
                                  DemoPeople::oakOwnerPhone());
    thread.entries = {Entry{t.addSecs(60), Entry::Who::me, std::nullopt,
                            QStringLiteral("Garage Door Co. invoice #1042 for 24 Oak Ave, $640, ok to pay?"), true},
                      Entry{t.addSecs(120), Entry::Who::them, std::nullopt, QStringLiteral("Approved."), false}};
    return thread;
}

Triage::Result result(const QString &action)
{
    const QJsonObject answer{
        {QStringLiteral("title"), QStringLiteral("Garage door invoice · 24 Oak Ave")},
        {QStringLiteral("why"), ownerFirst() + QStringLiteral(" approved the invoice after your text.")},
        {QStringLiteral("action"), action},
        {QStringLiteral("done_condition"), QStringLiteral("Vendor confirms")},
        {QStringLiteral("urgency"), QStringLiteral("normal")},
        {QStringLiteral("state"), QStringLiteral("needsYou")},
        {QStringLiteral("draft_reply"), QString()},
        {QStringLiteral("agent_task"), action},
        {QStringLiteral("loop_id"), loopID()},
        {QStringLiteral("project_id"), QStringLiteral("pmg")},
        {QStringLiteral("place_id"), placeID},
    };
    // Through text and the decoder, exactly as a model's answer arrives.
    const QByteArray text = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    Triage::Result decoded = Triage::Result::fromJson(Json::parseObject(text));
    WaitAnswer wait;
    wait.kind = WaitAnswer::Kind::yes;
    wait.dependent_body = ownerFirst() + QStringLiteral(" approved invoice #1042. Please go ahead.");
    wait.dependent_title = action;
    decoded.wait_answer = wait;
    return decoded;
}

QCoro::Task<void> install(Store &store, QDateTime now)
{
    if (store.index(loopID())) {
        const QList<Person> expected = people(store.projects());
        if (FixtureSupport::restoreMissing(store.editableProjects(), invoicePlace(), expected, invoiceRule()))
            FixtureSupport::saveThenWriteProjects(store, QStringLiteral("Couldn't save invoice fixture"));
        co_return;
    }
    const QDateTime t0 = now.addSecs(-1800);
    const QList<Person> persons = people(store.projects());
    merge(store.editableProjects(), persons);
    store.editEndpoints([&](QList<Endpoint> &endpoints) {
        for (const Person &person : persons)
            endpoints.append(person.endpoints);
    });

    const ThreadCtx vendorThread = vendor(t0);
    const ThreadCtx ownerThread = owner(t0);
    store.observe(vendorThread);

    Loop job;
    job.id = loopID();
    job.source = Source::quo;
    job.contact = vendorThread.contact;
    job.handle = vendorThread.handle;
    job.lineId = QStringLiteral("demo-line");
    job.title = QStringLiteral("Garage door invoice · 24 Oak Ave");
    job.action = QStringLiteral("Send invoice to owner");
    job.agentTask = QStringLiteral("Send invoice to owner");
    job.handler = QStringLiteral("you");
    job.state = LoopState::needsYou;
    job.origin = LoopOrigin::message;
    job.status = Loop::Status::open;
    job.urgency = Urgency::normal;
    job.personID = persons[0].id;
    job.projectID = QStringLiteral("pmg");
    job.placeID = placeID;
    job.conversationIDs = {vendorThread.id};
    job.lastInboundAt = t0;
    job.createdAt = t0;
    job.updatedAt = t0;
    job.lastMessage = vendorThread.lastInboundText();
    job.transcript = vendorThread.transcript();
    store.editAllLoops([&](QList<Loop> &loops) { loops.append(job); });

    const Resolver resolver({std::make_shared<MemoryProvider>(), std::make_shared<ConversationProvider>(),
                             std::make_shared<ProvisionalProvider>(QList<Observation>())});
    ResolverInput input = ResolverInput::make(vendorThread, store.projects(), {}, {});
    QCoro::Task<ContextFrame> resolving = resolver.resolve(std::move(input));
    const ContextFrame frame = co_await std::move(resolving);
    ContextQuestions::enforceContext(store, frame, loopID());

    Step first;
    first.id = QStringLiteral("invoice-send-owner");
    first.kind = StepKind::draft;
    first.sender = QStringLiteral("imessage");
    first.destinations = {Endpoint::key(Endpoint::Kind::phone, ownerThread.handle)};
    first.conversationID = ownerThread.id;
    first.channel = Channel::text;
    first.to = ownerThread.handle;
    first.body = QStringLiteral("Invoice #1042 for 24 Oak Ave garage door, $640. Please approve.");
    first.why = QStringLiteral("Owner decides");
    first.by = QStringLiteral("Corvick");
    StepLifecycle::plan(first, StepStatus::pending);
    first.loopID = loopID();
    first.createdAt = t0;
    store.editAllSteps([&](QList<Step> &steps) { steps.append(first); });

    qint64 vendorVersion = 0;
    for (const Conversation &conversation : store.conversations()) {
        if (conversation.id == vendorThread.id) {
            vendorVersion = conversation.activityVersion;
            break;
        }
    }
    Step second;
    second.id = QStringLiteral("invoice-tell-vendor");
    second.kind = StepKind::draft;
    second.title = QStringLiteral("Tell Garage Door Co. the decision");
    second.dependsOn = {first.id};
    second.sender = QStringLiteral("demo-line");
    second.destinations = {vendorThread.handle};
    second.conversationID = vendorThread.id;
    second.conversationVersion = vendorVersion;
    second.channel = Channel::text;
    second.to = vendorThread.handle;
    second.why = QStringLiteral("Pass on the owner's answer");
    second.by = QStringLiteral("Corvick");
    StepLifecycle::plan(second, StepStatus::later);
    second.loopID = loopID();
    second.createdAt = t0.addSecs(61);
    store.editAllSteps([&](QList<Step> &steps) { steps.append(second); });

    store.observe(ownerThread);
    StoreAttach::attach(store, ownerThread);

    LoopEvaluator::Resolve resolve = std::bind_front(&fixedFrame, frame);
    LoopEvaluator::Model model = &cannedAnswer;
    QCoro::Task<bool> evaluation =
        LoopEvaluator::reevaluate(store, loopID(), false, std::move(resolve), std::move(model));
    co_await std::move(evaluation);

    FixtureSupport::saveThenWriteProjects(store, QStringLiteral("Couldn't save invoice fixture"));
}

} // namespace Corvick::InvoiceFixture
