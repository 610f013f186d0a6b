// The dry run end to end: its calls, lines, error entries, unverified lists and summary.
#include "RunnerHarness.hpp"

#include "ConnectorKit/Validation/DryRun.hpp"

#include "TestSupport/TestSupport.hpp"

namespace DryRunTestsFile {
namespace {

using namespace ConnectorKit;
using namespace ConnectorTest;
using CorvickTest::runTask;

QByteArray json(const QByteArray &body)
{
    return TlsTestServer::response(200, {}, body);
}

const char *ownerMap = R"({"id": {"path": "$.id", "transforms": [], "verified": false},
                           "name": {"path": "$.name", "transforms": [], "verified": false}})";

TEST(DryRun, CallsInOrderAndReports)
{
    QByteArray placesBody = R"({"data": [{"id": "p1", "line1": "12 Elm St"}, {"id": "p2", "line1": "9 Oak Rd"}]})";
    RunnerHarness h([&](const SeenRequest &r) {
        const auto [path, query] = splitTarget(r);
        if (path == "/v1/places")
            return json(placesBody);
        if (path == "/v1/places/p1/owners")
            return json(R"({"data": [{"id": 1, "name": "Ann"}, {"id": 2, "name": "Bob"}]})");
        if (path == "/v1/places/p1/orders")
            return TlsTestServer::response(500);
        if (path == "/v1/vendors")
            return json(R"({"data": [{"id": 3, "name": "Fixit"}]})");
        return json(R"({"data": []})");
    });
    const QByteArray recipe = recipeWith(
        "{\"listPlaces\": {\"steps\": [" + step("all", "places", "$.data[*]", noPaging, placeMap) + "]}," +
        "\"owners\": {\"steps\": [" + step("b2", "places/{input.placeID}/owners", "$.data[*]", noPaging, ownerMap) +
        "," + step("a10", "places/{input.placeID}/owners", "$.data[*]", noPaging, ownerMap) + "]}," +
        "\"openWorkOrders\": {\"steps\": [" +
        step("w", "places/{input.placeID}/orders", "$.data[*]", noPaging,
             R"({"id": {"path": "$.id", "transforms": [], "verified": true}})") +
        "]}," + "\"vendors\": {\"steps\": [" + step("v", "vendors", "$.data[*]", noPaging, partyMap) + "]}," +
        "\"findParty\": {\"steps\": [" + step("f", "people", "$.data[*]", noPaging, ownerMap) + "]}}");
    QByteArray unverified = recipe;
    unverified.replace(
        "\"requestVerified\": true, \"map\": {\"id\": {\"path\": \"$.id\", \"transforms\": [], \"verified\": false}",
        "\"requestVerified\": false, \"map\": {\"id\": {\"path\": \"$.id\", \"transforms\": [], \"verified\": false}");
    const DryRunReport report = runTask(DryRunner(h.runner(unverified, {1, 0, 0})).run());
    EXPECT_EQ(report.lines,
              (QStringList{QStringLiteral("listPlaces \u2192 2 items; first: 12 Elm St"),
                           QStringLiteral("findPlace \u2192 1 items"), QStringLiteral("owners \u2192 Ann, Bob"),
                           QStringLiteral("vendors \u2192 1 items")}));
    EXPECT_EQ(report.errors, QStringList{"openWorkOrders: HTTP 500"});
    EXPECT_EQ(report.unverifiedRequests,
              (QStringList{"findParty.f: request not verified", "owners.a10: request not verified",
                           "owners.b2: request not verified"}));
    EXPECT_EQ(report.unverifiedMappings, (QStringList{"findParty.f.id", "findParty.f.name", "owners.b2.id",
                                                      "owners.b2.name", "owners.a10.id", "owners.a10.name"}));
    EXPECT_TRUE(report.summary().startsWith(QStringLiteral("listPlaces \u2192 2 items; first: 12 Elm St\n")));
    EXPECT_TRUE(report.summary().contains(QStringLiteral(
        "\nUnverified: owners.b2: request not verified\nError: openWorkOrders: HTTP 500\nUnverified: findParty.f.id")));
    // No request for findParty and none for the undeclared tenants.
    for (const auto &seen : h.server.requests())
        EXPECT_FALSE(seen.target.startsWith("/v1/people")) << seen.target.constData();

    placesBody = R"({"data": []})";
    const DryRunReport empty = runTask(DryRunner(h.runner(recipe, {1, 0, 0})).run());
    EXPECT_EQ(empty.lines,
              (QStringList{QStringLiteral("listPlaces \u2192 0 items"), QStringLiteral("vendors \u2192 1 items")}));
    EXPECT_TRUE(empty.errors.isEmpty());

    placesBody = R"({"data": [{"id": "p9", "full": "5 Main St, Town"}]})";
    const DryRunReport full = runTask(DryRunner(h.runner(recipe, {1, 0, 0})).run());
    EXPECT_EQ(full.lines.value(0), QStringLiteral("listPlaces \u2192 1 items; first: 5 Main St, Town"));
    EXPECT_EQ(full.lines.value(2), QStringLiteral("owners \u2192 0 items"));
}

TEST(DryRun, FailedPlaceListSkipsPlaceCallsAndNothingDeclaredGivesNoLines)
{
    RunnerHarness h([](const SeenRequest &) { return TlsTestServer::response(404); });
    const QByteArray recipe =
        recipeWith("{\"listPlaces\": {\"steps\": [" + step("all", "places", "$.data[*]", noPaging, placeMap) + "]}," +
                   "\"owners\": {\"steps\": [" + step("o", "owners", "$.data[*]", noPaging, ownerMap) + "]}}");
    const DryRunReport report = runTask(DryRunner(h.runner(recipe, {1, 0, 0})).run());
    EXPECT_TRUE(report.lines.isEmpty());
    EXPECT_EQ(report.errors, QStringList{"listPlaces: HTTP 404"});
    EXPECT_EQ(h.server.requests().size(), 1);

    const QByteArray partyOnly =
        recipeWith("{\"findParty\": {\"steps\": [" + step("f", "people", "$.data[*]", noPaging, ownerMap) + "]}}");
    const DryRunReport nothing = runTask(DryRunner(h.runner(partyOnly, {1, 0, 0})).run());
    EXPECT_TRUE(nothing.lines.isEmpty());
    EXPECT_TRUE(nothing.errors.isEmpty());
    EXPECT_EQ(nothing.unverifiedMappings.size(), 2);
    EXPECT_EQ(nothing.summary(), QStringLiteral("Unverified: findParty.f.id\nUnverified: findParty.f.name"));
    EXPECT_EQ(DryRunReport{}.summary(), QString());
}

} // namespace
} // namespace DryRunTestsFile
