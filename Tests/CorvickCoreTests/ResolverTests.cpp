// The resolver: its input and subject, provider order, the slot choice, failures, first contact,
// the owner completion, the money check and the place's parties, with provider doubles and a
// real recipe system of record against the loopback TLS server.
#include "CorvickCore/Connectors/ConnectorManager.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "RecipeTestSupport.hpp"
#include "StoreTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/Transport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace ResolverTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::runTask;
using CorvickTest::SeenRequest;
using CorvickTest::TlsTestServer;

template <typename T> Slot<T> slot(T value, SlotSource source, double confidence = 1.0, QString detail = {})
{
    return Slot<T>{std::move(value), source, confidence, std::move(detail)};
}

// Answers a fixed frame, or fails with what `fail` throws; counts its calls.
class Double : public ContextProvider
{
public:
    Double(SlotSource source, ContextFrame frame, std::function<void()> fail = {})
        : m_source(source)
        , frame(std::move(frame))
        , fail(std::move(fail))
    {
    }
    SlotSource source() const override { return m_source; }
    QCoro::Task<ContextFrame> lookup(ResolverInput, ContextFrame partial) override
    {
        seen.append(partial);
        if (fail)
            fail();
        co_return frame;
    }
    SlotSource m_source;
    ContextFrame frame;
    std::function<void()> fail;
    QList<ContextFrame> seen;
};

std::shared_ptr<Double> answering(SlotSource source, ContextFrame frame = {})
{
    return std::make_shared<Double>(source, std::move(frame));
}
std::shared_ptr<Double> failing(SlotSource source, std::function<void()> fail)
{
    return std::make_shared<Double>(source, ContextFrame(), std::move(fail));
}

Endpoint phone(const QString &value)
{
    return Endpoint(std::nullopt, Endpoint::Kind::phone, value);
}

Person person(const QString &id, const QString &name, QList<Endpoint> endpoints, QList<Relationship> relationships = {})
{
    Person p;
    p.id = id;
    p.name = name;
    p.endpoints = std::move(endpoints);
    p.relationships = std::move(relationships);
    return p;
}

Relationship at(Relationship::Role role, const QString &place, std::optional<QString> projectID = std::nullopt)
{
    Relationship r;
    r.role = role;
    r.place = place;
    r.projectID = std::move(projectID);
    return r;
}

// Project X with places P (12 Elm St) and Q; Olga and Otto own P, Tina rents it; Oak is another project.
ProjectIndex projects()
{
    Project x;
    x.id = "X";
    x.name = "Elm Rentals";
    x.places = {Place{QStringLiteral("X"), "P", "12 Elm St", {"the Elm house"}},
                Place{QStringLiteral("X"), "Q", "9 Q St", {}}};
    x.people = {person("olga", "Olga", {phone("+1 555 010 0001")}, {at(Relationship::Role::owner, "P")}),
                person("otto", "Otto",
                       {phone("+1 555 010 0002"), Endpoint(std::nullopt, Endpoint::Kind::email, "otto@x.co")},
                       {at(Relationship::Role::owner, "P", QStringLiteral("X"))}),
                person("tina", "Tina", {}, {at(Relationship::Role::tenant, "P")})};
    Project oak;
    oak.id = "O";
    oak.name = "Oak";
    oak.people = {person("bo", "Bo", {phone("+1 555 020 0000")})};
    return ProjectIndex{{x, oak}};
}

ThreadCtx thread(const QString &handle, const QString &text)
{
    ThreadCtx t;
    t.id = "c1";
    t.handle = handle;
    t.contact = "Caller";
    t.entries = {
        Entry{QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC), Entry::Who::them, std::nullopt, text, false}};
    return t;
}

ResolverInput input(const QString &handle, const QString &text)
{
    return ResolverInput::make(thread(handle, text), projects(), {}, {});
}

ContextFrame resolve(const Resolver::Providers &providers, const ResolverInput &in)
{
    return runTask(Resolver(providers).resolve(in));
}

TEST(ResolverInput, SubjectFromTheFixedSubjectTranscriptOrHandle)
{
    struct Case
    {
        const char *name;
        ResolverInput in;
        Subject subject;
    } cases[] = {
        {"place in the text, by alias and case",
         input("+15559990000", "Leak at THE ELM HOUSE"),
         {"X", "P", "12 Elm St"}},
        {"one project holds the handle", input("(555) 020-0000", "hello"), {"O", std::nullopt, "Oak"}},
        {"nobody holds it", input("+15559990000", "hello"), {std::nullopt, std::nullopt, "Caller"}},
        {"an empty handle names no project", input("", "hello"), {std::nullopt, std::nullopt, "Caller"}},
    };
    for (const Case &c : cases) {
        const Subject subject = c.in.subject();
        EXPECT_EQ(subject.projectID, c.subject.projectID) << c.name;
        EXPECT_EQ(subject.placeID, c.subject.placeID) << c.name;
        EXPECT_EQ(subject.label, c.subject.label) << c.name;
    }
    // Two projects holding the handle: the contact.
    ResolverInput twice = input("+1 555 010 0001", "hello");
    twice.projects.projects[1].people.append(person("olga2", "Olga", {phone("5550100001")}));
    EXPECT_EQ(twice.subject().label, "Caller");
    ResolverInput fixed = twice;
    fixed.explicitSubject = Subject{"Z", std::nullopt, "Fixed"};
    EXPECT_EQ(fixed.subject().label, "Fixed");
}

TEST(ResolverInput, FromAJob)
{
    Loop job;
    job.id = "J";
    job.source = Source::quo;
    job.contact = "Unknown caller";
    job.handle = "+15550100001";
    job.personID = "otto";
    job.projectID = "X";
    job.placeID = "Q";
    job.lastInboundAt = QDateTime::fromSecsSinceEpoch(1'780'000'500, Qt::UTC);
    job.lastMessage = "last";
    job.transcript = "the whole talk";
    job.isGroup = true;
    job.openURL = "sms:1";
    const ResolverInput in = ResolverInput::fromLoop(job, projects(), {}, {job});
    EXPECT_EQ(in.thread.id, "J");
    EXPECT_EQ(in.thread.source, Source::quo);
    EXPECT_EQ(in.thread.contact, "Otto");
    EXPECT_EQ(in.thread.handle, "+1 555 010 0002");
    EXPECT_TRUE(in.thread.isGroup);
    ASSERT_EQ(in.thread.entries.size(), 1);
    EXPECT_EQ(in.thread.entries.first().text, "the whole talk");
    EXPECT_EQ(in.thread.entries.first().at, job.lastInboundAt);
    EXPECT_EQ(in.thread.entries.first().who, Entry::Who::them);
    EXPECT_FALSE(in.isComposer);
    ASSERT_TRUE(in.explicitSubject);
    EXPECT_EQ(in.explicitSubject->label, "9 Q St");
    EXPECT_EQ(in.priorLoops.size(), 1);

    struct Case
    {
        std::optional<QString> projectID;
        std::optional<QString> placeID;
        std::optional<QString> label;
    } subjects[] = {
        {QStringLiteral("X"), QStringLiteral("P"), QStringLiteral("12 Elm St")},
        {QStringLiteral("X"), QStringLiteral("nowhere"), QStringLiteral("Elm Rentals")},
        {QStringLiteral("gone"), std::nullopt, QStringLiteral("Unknown caller")},
        {std::nullopt, QStringLiteral("P"), QStringLiteral("Unknown caller")},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : subjects) {
        Loop other = job;
        other.projectID = c.projectID;
        other.placeID = c.placeID;
        const auto subject = ResolverInput::fromLoop(other, projects(), {}, {}).explicitSubject;
        EXPECT_EQ(subject ? std::optional(subject->label) : std::nullopt, c.label);
    }

    // A composer job: its task is the one entry, and it is never a first contact.
    Loop composed = job;
    composed.origin = LoopOrigin::composer;
    composed.personID.reset();
    composed.handle.clear();
    composed.conversationIDs = {"conv-1"};
    composed.agentTask = "Book the plumber";
    const ResolverInput task = ResolverInput::fromLoop(composed, projects(), {}, {});
    EXPECT_TRUE(task.isComposer);
    EXPECT_EQ(task.thread.id, "conv-1");
    EXPECT_EQ(task.thread.entries.first().text, "Book the plumber");
    EXPECT_FALSE(resolve({}, task).firstContact);
    composed.agentTask.reset();
    composed.title = "Title";
    EXPECT_EQ(ResolverInput::fromLoop(composed, projects(), {}, {}).thread.entries.first().text, "Title");
}

TEST(Resolver, OrderChoiceAndMerge)
{
    const auto provisionalA = answering(SlotSource::provisional);
    const auto provisionalB = answering(SlotSource::provisional);
    const auto conversation = answering(SlotSource::conversation);
    const auto memory = answering(SlotSource::memory);
    const Resolver resolver({provisionalA, conversation, memory, provisionalB});
    const Resolver::Providers expected{memory, conversation, provisionalA, provisionalB};
    EXPECT_EQ(resolver.providers(), expected);

    // Nothing asked: only first contact; one empty answer makes the parties a present, empty list.
    const ContextFrame none = resolve({}, input("+15559990000", "hi"));
    EXPECT_TRUE(none.firstContact);
    EXPECT_FALSE(none.placeParties);
    EXPECT_FALSE(none.who);
    const ContextFrame one = resolve({answering(SlotSource::vault)}, input("+15559990000", "hi"));
    ASSERT_TRUE(one.placeParties);
    EXPECT_TRUE(one.placeParties->isEmpty());

    struct Case
    {
        const char *name;
        std::optional<Slot<QStringList>> current;
        std::optional<Slot<QStringList>> incoming;
        std::optional<QString> kept;
    } cases[] = {
        {"a settled slot stays", slot(QStringList{"old"}, SlotSource::memory, 0.7),
         slot(QStringList{"new"}, SlotSource::conversation, 0.8), "old"},
        {"equal weak slots: the later wins", slot(QStringList{"old"}, SlotSource::memory, 0.69),
         slot(QStringList{"new"}, SlotSource::conversation, 0.69), "new"},
        {"a stronger weak slot stays", slot(QStringList{"old"}, SlotSource::memory, 0.5),
         slot(QStringList{"new"}, SlotSource::conversation, 0.4), "old"},
        {"below zero never fills", std::nullopt, slot(QStringList{"new"}, SlotSource::conversation, -0.1),
         std::nullopt},
        {"zero fills", std::nullopt, slot(QStringList{"new"}, SlotSource::conversation, 0.0), "new"},
        {"nothing new", slot(QStringList{"old"}, SlotSource::memory, 0.1), std::nullopt, "old"},
    };
    for (const Case &c : cases) {
        const auto chosen = Resolver::choose(c.current, c.incoming);
        EXPECT_EQ(chosen ? std::optional(chosen->value.first()) : std::nullopt, c.kept) << c.name;
    }

    // Through the resolver: the earlier source keeps a settled slot; later providers see it.
    ContextFrame early;
    early.history = slot(QStringList{"memory"}, SlotSource::memory, 1.0);
    ContextFrame late;
    late.history = slot(QStringList{"talk"}, SlotSource::conversation, 0.8);
    late.who = slot(QList<Participant>{}, SlotSource::conversation, 0.8);
    late.providerIssues = QStringList{"ignored"};
    late.firstContact = true;
    const auto talk = answering(SlotSource::conversation, late);
    const ContextFrame merged = resolve({talk, answering(SlotSource::memory, early)}, input("+1 555 010 0001", "hi"));
    EXPECT_EQ(merged.history->value, QStringList{"memory"});
    EXPECT_TRUE(merged.who);
    EXPECT_FALSE(merged.providerIssues);
    EXPECT_FALSE(merged.firstContact);
    ASSERT_EQ(talk->seen.size(), 1);
    EXPECT_EQ(talk->seen.first().history->value, QStringList{"memory"});
}

TEST(Resolver, FailuresAndCancellation)
{
    ContextFrame remembered;
    remembered.who = slot(QList<Participant>{}, SlotSource::memory);
    const auto after = answering(SlotSource::conversation);
    const ContextFrame frame = resolve({answering(SlotSource::memory, remembered),
                                        failing(SlotSource::vault, [] { throw std::runtime_error("x"); }),
                                        failing(SlotSource::provisional, [] { throw 42; }), after},
                                       input("+15559990000", "hi"));
    EXPECT_EQ(frame.providerIssues, (QStringList{"vault lookup unavailable", "provisional lookup unavailable"}));
    EXPECT_EQ(frame.who->source, SlotSource::memory);
    EXPECT_EQ(after->seen.size(), 1);

    EXPECT_THROW(resolve({failing(SlotSource::memory, [] { throw Json::JsonError("bad fact"); }), after},
                         input("+15559990000", "hi")),
                 Json::JsonError);
    EXPECT_EQ(after->seen.size(), 1); // resolution ended at the memory provider
    EXPECT_THROW(resolve({failing(SlotSource::conversation, [] { throw ConnectorKit::Cancelled(); }), after},
                         input("+15559990000", "hi")),
                 ConnectorKit::Cancelled);
}

TEST(Resolver, ACancelledPlacePartiesQuestionEndsResolution)
{
    // A system of record whose owners or tenants question is cancelled.
    class Records : public SystemOfRecordProvider
    {
    public:
        explicit Records(bool ownersCancelled)
            : ownersCancelled(ownersCancelled)
        {
        }
        SlotSource source() const override { return SlotSource::systemOfRecord; }
        QCoro::Task<ContextFrame> lookup(ResolverInput, ContextFrame) override { co_return ContextFrame(); }
        QCoro::Task<QList<DecisionOwner>> owners(QString) override
        {
            if (ownersCancelled)
                throw ConnectorKit::Cancelled();
            co_return QList<DecisionOwner>{};
        }
        QCoro::Task<QList<Participant>> tenants(QString) override
        {
            throw ConnectorKit::Cancelled();
            co_return QList<Participant>{};
        }
        QCoro::Task<QStringList> openWorkOrders(QString) override { co_return QStringList{}; }
        QCoro::Task<QList<Participant>> vendor(QString) override { co_return QList<Participant>{}; }
        bool ownersCancelled;
    };
    ContextFrame talk;
    talk.about = slot(Subject{"X", "P", "12 Elm St"}, SlotSource::conversation, 0.8);
    for (const bool ownersCancelled : {true, false})
        EXPECT_THROW(resolve({answering(SlotSource::conversation, talk), std::make_shared<Records>(ownersCancelled)},
                             input("+15559990000", "hi")),
                     ConnectorKit::Cancelled)
            << ownersCancelled;
}

TEST(Resolver, FirstContact)
{
    Loop same;
    same.handle = "+15559990000";
    struct Case
    {
        const char *name;
        QString handle;
        QList<Loop> prior;
        bool firstContact;
    } cases[] = {
        {"nobody knows the handle", "+15559990000", {}, true},
        {"a job with the handle (the job itself too)", "+15559990000", {same}, false},
        {"a known person of the subject's project", "+1 555 020 0000", {}, false},
    };
    for (const Case &c : cases) {
        ResolverInput in = input(c.handle, "hi");
        in.priorLoops = c.prior;
        EXPECT_EQ(resolve({}, in).firstContact, c.firstContact) << c.name;
    }
}

TEST(Resolver, MoneyCheckOnTheLatestInboundText)
{
    struct Case
    {
        const char *text;
        std::optional<double> threshold;
        bool flagged;
    } cases[] = {
        {"Can you approve $1,200.50 for the roof?", 1000, true},
        {"Approve $1,000 please", 1000, false},
        {"It is $200 and then $999.99", 1000, false},
        {"$300 now, $1,500 later", 1000, true},
        {"No amount here", 1000, true},
        {"About $ 1500", 1000, true},
        {"Roughly $5,000", std::nullopt, false},
    };
    for (const Case &c : cases) {
        ContextFrame found;
        found.decisionOwner =
            slot(DecisionOwner{DecisionOwner::Kind::me, std::nullopt, c.threshold, {}}, SlotSource::memory, 1.0, "d");
        const ContextFrame frame = resolve({answering(SlotSource::memory, found)}, input("+15559990000", c.text));
        EXPECT_EQ(frame.decisionOwner->confidence, c.flagged ? 0.4 : 1.0) << c.text;
        EXPECT_EQ(frame.decisionOwner->detail, c.flagged ? "Confirm the decision owner above your limit" : "d")
            << c.text;
        EXPECT_EQ(frame.decisionOwner->source, SlotSource::memory);
    }
}

TEST(Resolver, OwnerCompletionFromTheApprovedPlace)
{
    auto resolveOwner = [](const Subject &subject, SlotSource aboutSource, std::optional<QString> personID) {
        ContextFrame found;
        found.about = slot(subject, aboutSource, aboutSource == SlotSource::provisional ? 0.4 : 0.8);
        found.decisionOwner =
            slot(DecisionOwner{DecisionOwner::Kind::owner, personID, 900.0, {}}, SlotSource::vault, 0.8, "n");
        return resolve({answering(aboutSource, found)}, input("+15559990000", "hi")).decisionOwner;
    };
    // Two owners of P: both people's addresses, no person.
    auto owner = resolveOwner({"X", "P", "12 Elm St"}, SlotSource::conversation, QStringLiteral("someone"));
    EXPECT_EQ(owner->value.endpoints, (QStringList{"+1 555 010 0001", "+1 555 010 0002", "otto@x.co"}));
    EXPECT_FALSE(owner->value.personID);
    EXPECT_EQ(owner->value.threshold, 900.0);
    EXPECT_EQ(owner->confidence, 0.8);
    EXPECT_EQ(owner->detail, "n");
    // Nobody owns Q: nothing known, the confidence is capped.
    owner = resolveOwner({"X", "Q", "9 Q St"}, SlotSource::conversation, std::nullopt);
    EXPECT_TRUE(owner->value.endpoints.isEmpty());
    EXPECT_EQ(owner->confidence, 0.4);
    // A provisional subject is not used at all.
    owner = resolveOwner({"X", "P", "12 Elm St"}, SlotSource::provisional, std::nullopt);
    EXPECT_TRUE(owner->value.endpoints.isEmpty());
    EXPECT_EQ(owner->confidence, 0.8);
}

using RecipeTest::NoSecrets;
using RecipeTest::NoSleep;
using RecipeTest::step;

// A recipe provider over https://api.example.test/ answering places, owners and tenants.
std::shared_ptr<RecipeSystemOfRecord> recipeProvider(const TlsTestServer &server)
{
    const char *placeMap = R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                               "address.line1": {"path": "$.line1", "transforms": [], "verified": true}})";
    const char *partyMap = R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                               "name": {"path": "$.name", "transforms": [], "verified": true},
                               "emails": {"path": "$.email", "transforms": [], "verified": true}})";
    const QByteArray recipe = R"({"recipeFormat": 1, "capabilitySchema": 1, "vendor": "T", "version": "1",
        "docsURL": "https://docs.example.test/", "baseURL": "https://api.example.test/", "variables": [],
        "auth": {"type": "bearer", "keySlot": "t"}, "notes": [], "capabilities": {
        "listPlaces": {"steps": [)" +
                              step("p", "places", placeMap) + R"(]},
        "owners": {"steps": [)" +
                              step("o", "owners/{input.placeID}", partyMap) + R"(]},
        "tenants": {"steps": [)" +
                              step("t", "tenants/{input.placeID}", partyMap) + "]}}}";
    ConnectorKit::URLSessionTransport::Options options;
    options.connectTo = server.connectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    auto runner = std::make_shared<ConnectorKit::RecipeRunner>(
        ConnectorKit::Recipe::read(recipe), std::make_shared<ConnectorKit::URLSessionTransport>(options),
        std::make_shared<NoSecrets>(), ConnectorKit::TextMap{}, ConnectorKit::RetryPolicy{1, 0, 0},
        std::make_shared<NoSleep>(), std::make_shared<ConnectorKit::SilentLog>(), 4, 30, 120);
    return std::make_shared<RecipeSystemOfRecord>(SlotSource::systemOfRecord, RecipeSystemOfRecord::Runners{runner});
}

std::optional<QByteArray> answer(const SeenRequest &request, bool ownersFail, bool tenantsFail)
{
    const QByteArray path = request.target;
    if (path.startsWith("/places"))
        return TlsTestServer::response(200, {}, R"({"data": [{"id": "P", "line1": "12 Elm St"}]})");
    if (path.startsWith("/owners/P"))
        return ownersFail
                   ? TlsTestServer::response(500)
                   : TlsTestServer::response(
                         200, {},
                         R"({"data": [{"id": "otto", "name": "O."}, {"id": "r9", "name": "R9", "email": "r9@x.co"}, {"id": "r0", "name": "R0"}]})");
    if (path.startsWith("/tenants/P"))
        return tenantsFail ? TlsTestServer::response(500)
                           : TlsTestServer::response(
                                 200, {}, R"({"data": [{"id": "t1", "name": "Tess", "email": "tess@x.co"}]})");
    return TlsTestServer::response(404);
}

TEST(Resolver, PlacePartiesFromTheIndexAndARecipeSystemOfRecord)
{
    ContextFrame talk;
    talk.about = slot(Subject{"X", "P", "12 Elm St"}, SlotSource::conversation, 0.8);
    talk.placeParties = QList<Slot<Participant>>{slot(
        Participant{std::nullopt, "Guess", "", Relationship::Role::owner, std::nullopt}, SlotSource::provisional, 0.4)};

    TlsTestServer server([](const SeenRequest &request) { return answer(request, false, false); });
    const ContextFrame frame = resolve({answering(SlotSource::conversation, talk), recipeProvider(server)},
                                       input("+15559990000", "at 12 Elm St"));
    ASSERT_TRUE(frame.placeParties);
    QStringList seen;
    for (const Slot<Participant> &party : *frame.placeParties)
        seen.append(party.value.name + "/" + party.value.endpoint + "/" + toWord(*party.value.role) + "/" +
                    toWord(party.source) + "/" + party.value.projectID.value_or("-"));
    EXPECT_EQ(seen, (QStringList{"Olga/+1 555 010 0001/owner/memory/X", "Otto/+1 555 010 0002/owner/memory/X",
                                 "Tina//tenant/memory/X", "Otto//owner/systemOfRecord/X",
                                 "r9@x.co/r9@x.co/owner/systemOfRecord/X", "Owner//owner/systemOfRecord/X",
                                 "Tess/tess@x.co/tenant/systemOfRecord/-", "Guess//owner/provisional/-"}));
    EXPECT_FALSE(frame.providerIssues);
    // Three owners came back: the recipe's own lookup proposes none of them.
    EXPECT_FALSE(frame.decisionOwner);

    // A failing owners question: one issue, no tenants asked; a failing tenants question keeps the owners.
    TlsTestServer ownersDown([](const SeenRequest &request) { return answer(request, true, false); });
    const ContextFrame noOwners =
        resolve({answering(SlotSource::conversation, talk), recipeProvider(ownersDown)}, input("+15559990000", "x"));
    EXPECT_EQ(noOwners.providerIssues, QStringList{"Place parties lookup unavailable"});
    EXPECT_EQ(noOwners.placeParties->size(), 4);
    for (const SeenRequest &request : ownersDown.requests())
        EXPECT_FALSE(request.target.startsWith("/tenants"));
    TlsTestServer tenantsDown([](const SeenRequest &request) { return answer(request, false, true); });
    const ContextFrame noTenants =
        resolve({answering(SlotSource::conversation, talk), recipeProvider(tenantsDown)}, input("+15559990000", "x"));
    EXPECT_EQ(noTenants.providerIssues, QStringList{"Place parties lookup unavailable"});
    EXPECT_EQ(noTenants.placeParties->size(), 7);

    // A provisional subject is invisible here; and a recipe lookup that fails is recorded as such.
    talk.about->source = SlotSource::provisional;
    TlsTestServer down([](const SeenRequest &) { return TlsTestServer::response(500); });
    const ContextFrame hidden = resolve({answering(SlotSource::provisional, talk), recipeProvider(down)},
                                        input("+15559990000", "at 12 Elm St"));
    EXPECT_EQ(hidden.placeParties->size(), 1);
    EXPECT_EQ(hidden.providerIssues, QStringList{"systemOfRecord lookup unavailable"});
}

} // namespace
} // namespace ResolverTestsFile
