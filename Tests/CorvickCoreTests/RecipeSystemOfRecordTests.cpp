// The recipe system of record: the decision-owner lookup and the four direct questions, over
// runners whose transport is a fake answering by path.
#include "CorvickCore/Connectors/ConnectorManager.hpp"

#include "RecipeTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QMap>

namespace RecipeSystemOfRecordTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::runTask;

class PathTransport : public ConnectorKit::Transport
{
public:
    QMap<QString, QByteArray> bodies; // path -> JSON body; a missing path answers 500
    QStringList paths;
    QCoro::Task<ConnectorKit::HTTPResponse> get(ConnectorKit::GetRequest request, ConnectorKit::CancelToken) override
    {
        const QString path = request.url.encodedPath();
        paths.append(path);
        if (!bodies.contains(path))
            co_return ConnectorKit::HTTPResponse{500, {}, {}};
        co_return ConnectorKit::HTTPResponse{200, {}, bodies.value(path)};
    }
};

using RecipeTest::NoSecrets;
using RecipeTest::NoSleep;
using RecipeTest::step;

const char *placeMap = R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                           "address.line1": {"path": "$.line1", "transforms": [], "verified": true}})";
const char *partyMap = R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                           "name": {"path": "$.name", "transforms": [], "verified": true},
                           "emails": {"path": "$.email", "transforms": [], "verified": true},
                           "phones": {"path": "$.phone", "transforms": [], "verified": true}})";

// A runner under https://<host>/ declaring the given capabilities (listPlaces always).
std::shared_ptr<ConnectorKit::RecipeRunner> runner(std::shared_ptr<PathTransport> transport, const QString &host,
                                                   QStringList capabilities)
{
    QByteArrayList entries{"\"listPlaces\": {\"steps\": [" + step("p", "places", placeMap) + "]}"};
    for (const QString &c : capabilities) {
        const QByteArray name = c.toUtf8();
        const char *map = c == "openWorkOrders" ? R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                                                      "status": {"path": "$.status", "transforms": [], "verified": true}})"
                                                : partyMap;
        const QByteArray path = c == "vendors" ? name : name + "/{input.placeID}";
        entries.append("\"" + name + "\": {\"steps\": [" + step("s", path.constData(), map) + "]}");
    }
    const QByteArray recipe = R"({"recipeFormat": 1, "capabilitySchema": 1, "vendor": "T", "version": "1",
        "docsURL": "https://docs.example.test/", "baseURL": "https://)" +
                              host.toUtf8() + R"(/", "variables": [],
        "auth": {"type": "bearer", "keySlot": "t"}, "notes": [], "capabilities": {)" +
                              entries.join(',') + "}}";
    return std::make_shared<ConnectorKit::RecipeRunner>(ConnectorKit::Recipe::read(recipe), transport,
                                                        std::make_shared<NoSecrets>(), ConnectorKit::TextMap{},
                                                        ConnectorKit::RetryPolicy{1, 0, 0}, std::make_shared<NoSleep>(),
                                                        std::make_shared<ConnectorKit::SilentLog>(), 4, 30, 120);
}

ResolverInput inputMentioning(const QString &text)
{
    ResolverInput input;
    Project project;
    project.id = "P1";
    project.name = "Elm Street";
    Place place;
    place.projectID = "P1";
    place.id = "L1";
    place.address = "12 Elm St";
    project.places = {place};
    input.projects.projects = {project};
    input.thread.snapshotTranscript = text;
    input.thread.isSnapshot = true;
    return input;
}

std::optional<Slot<DecisionOwner>> ownerSlot(RecipeSystemOfRecord &provider, const ResolverInput &input,
                                             ContextFrame partial = {})
{
    return runTask(provider.lookup(input, partial)).decisionOwner;
}

TEST(RecipeSystemOfRecord, WithoutRunnersAnswersNothing)
{
    RecipeSystemOfRecord provider(SlotSource::systemOfRecord, {});
    EXPECT_EQ(provider.source(), SlotSource::systemOfRecord);
    EXPECT_FALSE(ownerSlot(provider, inputMentioning("about 12 Elm St")));
    EXPECT_TRUE(runTask(provider.owners("L1")).isEmpty());
    EXPECT_TRUE(runTask(provider.tenants("L1")).isEmpty());
    EXPECT_TRUE(runTask(provider.openWorkOrders("L1")).isEmpty());
    EXPECT_TRUE(runTask(provider.vendor("x")).isEmpty());
}

TEST(RecipeSystemOfRecord, ProposesTheOnlyOwnerOfTheOnlyPlace)
{
    auto transport = std::make_shared<PathTransport>();
    transport->bodies = {
        {"/places", R"({"data": [{"id": "p1", "line1": "12 Elm St"}, {"id": "p2", "line1": "9 Oak Rd"}]})"},
        {"/owners/p1", R"({"data": [{"id": "o1", "name": "Ann", "email": "ann@x.test", "phone": "+15550100"}]})"}};
    RecipeSystemOfRecord provider(SlotSource::systemOfRecord, {runner(transport, "a.example.test", {"owners"})});
    const auto slot = ownerSlot(provider, inputMentioning("Leak at 12 elm st again"));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->value.kind, DecisionOwner::Kind::owner);
    EXPECT_EQ(slot->value.personID, QStringLiteral("o1"));
    EXPECT_EQ(slot->value.endpoints, (QStringList{"ann@x.test", "+15550100"}));
    EXPECT_FALSE(slot->value.threshold);
    EXPECT_EQ(slot->source, SlotSource::systemOfRecord);
    EXPECT_DOUBLE_EQ(slot->confidence, 0.4);
    EXPECT_EQ(slot->detail, QStringLiteral("Property owner; decision authority needs confirmation"));

    // A settled decision owner (0.7 or more) means no request at all; 0.69 still asks.
    transport->paths.clear();
    ContextFrame settled;
    settled.decisionOwner = Slot<DecisionOwner>{{}, SlotSource::memory, 0.7, {}};
    EXPECT_FALSE(ownerSlot(provider, inputMentioning("12 Elm St"), settled));
    EXPECT_TRUE(transport->paths.isEmpty());
    settled.decisionOwner->confidence = 0.69;
    EXPECT_TRUE(ownerSlot(provider, inputMentioning("12 Elm St"), settled));

    // No project place in the conversation: nothing asked.
    transport->paths.clear();
    EXPECT_FALSE(ownerSlot(provider, inputMentioning("nothing about any address")));
    EXPECT_TRUE(transport->paths.isEmpty());
}

TEST(RecipeSystemOfRecord, AmbiguityGivesNothingAndTheLastRunnerWins)
{
    auto twoPlaces = std::make_shared<PathTransport>();
    twoPlaces->bodies = {
        {"/places", R"({"data": [{"id": "p1", "line1": "12 Elm St"}, {"id": "p2", "line1": "12 Elm Street"}]})"}};
    auto noOwners = std::make_shared<PathTransport>();
    noOwners->bodies = {{"/places", R"({"data": [{"id": "p1", "line1": "12 Elm St"}]})"}};
    auto first = std::make_shared<PathTransport>();
    first->bodies = {{"/places", R"({"data": [{"id": "p1", "line1": "12 Elm St"}]})"},
                     {"/owners/p1", R"({"data": [{"id": "first", "name": "A"}]})"}};
    auto second = std::make_shared<PathTransport>();
    second->bodies = {{"/places", R"({"data": [{"id": "q1", "line1": "12 Elm St"}]})"},
                      {"/owners/q1", R"({"data": [{"id": "second", "name": "B"}]})"}};

    RecipeSystemOfRecord ambiguous(SlotSource::systemOfRecord, {runner(twoPlaces, "a.example.test", {"owners"}),
                                                                runner(noOwners, "b.example.test", {})});
    EXPECT_FALSE(ownerSlot(ambiguous, inputMentioning("12 Elm St")));
    EXPECT_FALSE(twoPlaces->paths.contains("/owners/p1"));

    RecipeSystemOfRecord both(SlotSource::systemOfRecord, {runner(first, "a.example.test", {"owners"}),
                                                           runner(second, "b.example.test", {"owners"})});
    EXPECT_EQ(ownerSlot(both, inputMentioning("12 Elm St"))->value.personID, QStringLiteral("second"));

    // One owner found, then a later runner fails its place search: the lookup fails.
    auto failing = std::make_shared<PathTransport>();
    RecipeSystemOfRecord broken(SlotSource::systemOfRecord, {runner(first, "a.example.test", {"owners"}),
                                                             runner(failing, "b.example.test", {"owners"})});
    EXPECT_THROW(ownerSlot(broken, inputMentioning("12 Elm St")), ConnectorKit::ConnectorError);
}

TEST(RecipeSystemOfRecord, DirectQuestions)
{
    auto a = std::make_shared<PathTransport>();
    a->bodies = {
        {"/owners/L1", R"({"data": [{"id": "o1", "name": "Ann", "email": "a@x.test", "phone": "1"}]})"},
        {"/tenants/L1",
         R"({"data": [{"id": "t1", "name": "Tia", "phone": ["+1555", "+1666"]}, {"id": "t2", "name": "Ted"}]})"},
        {"/vendors", R"({"data": [{"id": "v1", "name": "Fixit Plumbing"}, {"id": "v2", "name": "Roofers"}]})"}};
    auto b = std::make_shared<PathTransport>();
    b->bodies = {{"/owners/L1", R"({"data": [{"id": "o2", "name": "Bo"}]})"}};
    a->bodies.insert("/openWorkOrders/L1", R"({"data": [{"id": "w1", "status": "open"}]})");
    RecipeSystemOfRecord provider(SlotSource::systemOfRecord,
                                  {runner(a, "a.example.test", {"owners", "tenants", "openWorkOrders", "vendors"}),
                                   runner(b, "b.example.test", {"owners"})});
    const auto owners = runTask(provider.owners("L1"));
    ASSERT_EQ(owners.size(), 2);
    EXPECT_EQ(owners[0].endpoints, (QStringList{"a@x.test", "1"}));
    EXPECT_EQ(owners[1].personID, QStringLiteral("o2"));

    const auto tenants = runTask(provider.tenants("L1"));
    ASSERT_EQ(tenants.size(), 2);
    EXPECT_EQ(tenants[0].endpoint, QStringLiteral("+1555"));
    EXPECT_EQ(tenants[0].role, Relationship::Role::tenant);
    EXPECT_EQ(tenants[1].endpoint, QString());

    const QStringList orders = runTask(provider.openWorkOrders("L1"));
    ASSERT_EQ(orders.size(), 1);
    EXPECT_TRUE(orders[0].startsWith(QLatin1String("WorkOrder(id: \"w1\", placeID: nil, status: \"open\"")));
    EXPECT_TRUE(orders[0].contains(QLatin1String("raw: {\"id\":\"w1\",\"status\":\"open\"}")));

    const auto vendors = runTask(provider.vendor("PLUMB"));
    ASSERT_EQ(vendors.size(), 1);
    EXPECT_EQ(vendors[0].name, QStringLiteral("Fixit Plumbing"));
    EXPECT_EQ(vendors[0].role, Relationship::Role::vendor);
    EXPECT_TRUE(runTask(provider.vendor("")).isEmpty());

    // The second runner failing fails the whole question.
    b->bodies.clear();
    EXPECT_THROW(runTask(provider.owners("L1")), ConnectorKit::ConnectorError);
}

} // namespace
} // namespace RecipeSystemOfRecordTestsFile
