// The recipe runner end to end against a loopback TLS server: retries, paging styles, loops and
// limits, capability calls, de-duplication, mapping failures and deadlines.
#include "RunnerHarness.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QTimer>

namespace RunnerTestsFile {
namespace {

using namespace ConnectorKit;
using namespace ConnectorTest;
using CorvickTest::runTask;

// Runs whole recipes against a local TLS server and checks the records, the errors and the
// traffic. In each test a handler plays the vendor's service, choosing its reply by path and query
// or from captured variables that the test changes between runs. Small helpers build a one-step
// vendors recipe and matching pages of numbered vendors. Results are mostly compared by id, while
// the server's request list, the recorded delays and the log show what was sent and how often.
QByteArray vendorsRecipe(const char *pagination = noPaging, const char *path = "vendors", const char *extra = "")
{
    return recipeWith("{\"vendors\": {\"steps\": [" + step("v", path, "$.data[*]", pagination, partyMap, extra) +
                      "]}}");
}

QByteArray json(const QByteArray &body)
{
    // Sets the content type as a real service would, though replies elsewhere here leave it out
    // and are still read as JSON.
    return TlsTestServer::response(200, {{"Content-Type", "application/json"}}, body);
}

// Gives ids from `from` to `from + count - 1`; a count of zero gives an empty list. One test cuts
// the text at fixed places, ten characters at the front and two at the end, so the wrapper must
// not change length.
QByteArray vendorPage(int from, int count)
{
    QByteArrayList items;
    for (int i = from; i < from + count; ++i)
        items.append("{\"id\": " + QByteArray::number(i) + ", \"name\": \"V" + QByteArray::number(i) + "\"}");
    return "{\"data\": [" + items.join(',') + "]}";
}

QStringList ids(const CapabilityResult<Party> &result)
{
    QStringList out;
    for (const auto &p : result.items)
        out.append(p.id);
    return out;
}

TEST(FetchWithRetry, RetriesTimeoutsAndStatuses)
{
    int calls = 0;
    QList<int> statuses;
    RunnerHarness h([&](const SeenRequest &) -> std::optional<QByteArray> {
        // Each call takes the next status in the plan, and calls past its end get 200. Zero stands
        // for a server that never answers.
        const int status = statuses.value(calls++, 200);
        if (status == 0)
            return std::nullopt; // never answers
        if (status == 200)
            return json(vendorPage(1, 1));
        // Only 503 carries Retry-After, so the two sources of a delay can be told apart: the
        // header for 503, the runner's own backoff for 429.
        return TlsTestServer::response(status, status == 503
                                                   ? QList<QPair<QByteArray, QByteArray>>{{"Retry-After", "2"}}
                                                   : QList<QPair<QByteArray, QByteArray>>{});
    });
    // Resets the counters and recordings before each plan and uses a fresh runner, so every
    // expectation below is about one call only.
    const auto run = [&](QList<int> plan, double requestTimeout = 10) {
        calls = 0;
        statuses = std::move(plan);
        h.log->lines.clear();
        h.sleeper->delays.clear();
        auto runner = h.runner(vendorsRecipe(), {3, 0.5, 30}, requestTimeout);
        return ConnectorTest::errorOf([&] { runTask(runner->vendors()); });
    };
    // The line logged for each attempt, with the token hidden.
    const QString description =
        QStringLiteral("GET https://api.example.test/v1/vendors [Accept: application/json, Authorization: <redacted>]");

    EXPECT_EQ(run({200}), QStringLiteral("<no error>"));
    EXPECT_EQ(h.log->lines, QStringList{description});
    EXPECT_TRUE(h.sleeper->delays.isEmpty());

    EXPECT_EQ(run({503, 200}), QStringLiteral("<no error>"));
    EXPECT_EQ(h.log->lines, (QStringList{description, "Retrying HTTP 503", description}));
    // Two seconds come from the Retry-After header and replace the policy's 0.5.
    EXPECT_EQ(h.sleeper->delays, QList<double>{2});

    EXPECT_EQ(run({503, 503, 503}), QStringLiteral("HTTP 503"));
    EXPECT_EQ(calls, 3);
    // Three attempts have only two waits between them; after the last failure the status is
    // reported at once.
    EXPECT_EQ(h.sleeper->delays.size(), 2);
    EXPECT_EQ(h.log->lines.count("Retrying HTTP 503"), 2);

    EXPECT_EQ(run({429, 200}), QStringLiteral("<no error>"));
    // Without a Retry-After the first delay is the policy's 0.5 s plus a random part of up to a
    // tenth, hence the range.
    EXPECT_TRUE(h.sleeper->delays.value(0) >= 0.5 && h.sleeper->delays.value(0) <= 0.55);

    // These statuses are final: the 200 that follows in the plan is never asked for. A redirect
    // counts as a failure too.
    for (const int status : {404, 401, 302}) {
        EXPECT_EQ(run({status, 200}), QStringLiteral("HTTP %1").arg(status));
        EXPECT_EQ(calls, 1) << status;
    }

    // Three attempts, each timed out. A loaded machine may time an attempt out before the server
    // has read it, so the attempts are counted where they are made.
    EXPECT_EQ(run({0, 0, 0}, 0.2), QStringLiteral("Request timed out"));
    EXPECT_EQ(h.log->lines.count(description), 3);
    EXPECT_LE(calls, 3);
    // A retry after a timeout waits like the others but writes no "Retrying" line; that line is
    // for HTTP statuses.
    EXPECT_EQ(h.log->lines.filter("Retrying").size(), 0);
    EXPECT_EQ(h.sleeper->delays.size(), 2);
}

TEST(FetchWithRetry, RefusedConnectionFailsAtOnce)
{
    URLSessionTransport::Options options;
    // Points at an address that refuses connections. The harness always brings a working server,
    // so this runner is put together by hand.
    options.connectTo = TlsTestServer::refusingConnectTo();
    auto secrets = std::make_shared<MapSecrets>();
    secrets->values = {{"token", "t"}};
    auto sleeper = std::make_shared<RecordingSleeper>();
    RecipeRunner runner(Recipe::read(vendorsRecipe()), std::make_shared<URLSessionTransport>(options), secrets, {},
                        {3, 0.5, 30}, sleeper, std::make_shared<SilentLog>(), 4, 10, 60);
    EXPECT_EQ(errorOf([&] { runTask(runner.vendors()); }), QStringLiteral("GET transport failed"));
    // Unlike a timeout, a refused connection is not retried, although the policy allows three
    // attempts.
    EXPECT_TRUE(sleeper->delays.isEmpty());
}

TEST(FetchWithRetry, CancellingDuringASleepSendsNothingMore)
{
    RunnerHarness h([](const SeenRequest &) { return TlsTestServer::response(503); });
    CancelSource cancel;
    // Cancels in the middle of the first wait; the sleeper's second check then throws and the
    // retry never starts.
    h.sleeper->onSleep = [&] { cancel.cancel(); };
    auto runner = h.runner(vendorsRecipe());
    EXPECT_THROW(runTask(runner->vendors(cancel.token())), Cancelled);
    // Only the attempt before the wait reached the server.
    EXPECT_EQ(h.server.requests().size(), 1);
}

TEST(Pagination, PageParam)
{
    RunnerHarness h([](const SeenRequest &r) {
        const auto [path, query] = splitTarget(r);
        const int page = query.queryItemValue("page").toInt();
        // Page 1 holds ids 1 and 2, page 2 holds 3 and 4, and page 3 holds only 5. That page is
        // shorter than the size of 2, which tells the runner to stop without asking for a fourth.
        return json(vendorPage((page - 1) * 2 + 1, page < 3 ? 2 : 1));
    });
    auto runner = h.runner(
        vendorsRecipe(R"({"style": "pageParam", "maxPages": 5, "pageParam": "page", "sizeParam": "size", "size": 2})"));
    EXPECT_EQ(ids(runTask(runner->vendors())), (QStringList{"1", "2", "3", "4", "5"}));
    const auto seen = h.server.requests();
    ASSERT_EQ(seen.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].target, "/v1/vendors?page=" + QByteArray::number(i + 1) + "&size=2");
        EXPECT_EQ(seen[i].headers.value("authorization"), QByteArray("Bearer t0k"));
    }

    // The step's own query and a key sent in the query are on every page, beside its number,
    // even where the step names a paging parameter itself.
    QByteArray keyed =
        vendorsRecipe(R"({"style": "pageParam", "maxPages": 5, "pageParam": "page", "sizeParam": "size", "size": 2})");
    // Edits the recipe as text. The replacement does nothing if the searched text differs, so it
    // must match what the harness helpers write, spaces included.
    keyed.replace(R"("auth": {"type": "bearer", "keySlot": "token"})",
                  R"("auth": {"type": "apiKeyQuery", "name": "key", "keySlot": "token"})");
    // The step's own page=0 must lose to the number the paging sets.
    keyed.replace(R"("query": {})", R"("query": {"kind": "all", "page": "0"})");
    EXPECT_EQ(ids(runTask(h.runner(keyed)->vendors())), (QStringList{"1", "2", "3", "4", "5"}));
    // The harness keeps every request it has seen, so the first three belong to the run above.
    const auto keyedSeen = h.server.requests().mid(3);
    ASSERT_EQ(keyedSeen.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keyedSeen[i].target, "/v1/vendors?key=t0k&kind=all&page=" + QByteArray::number(i + 1) + "&size=2");

    // Exactly maxPages full pages would need one more: the step fails rather than stop short.
    auto limited = h.runner(
        vendorsRecipe(R"({"style": "pageParam", "maxPages": 2, "pageParam": "page", "sizeParam": "size", "size": 2})"));
    EXPECT_EQ(errorOf([&] { runTask(limited->vendors()); }),
              QStringLiteral("Pagination limit reached; results incomplete"));
}

TEST(Pagination, Headers)
{
    // When empty, the handler echoes the page that was asked for; a case sets it to report a wrong
    // page.
    QByteArray pageHeader = "";
    QByteArray total = "5";
    RunnerHarness h([&](const SeenRequest &r) {
        const auto [path, query] = splitTarget(r);
        const int page = query.queryItemValue("p").toInt();
        const QByteArray current = pageHeader.isEmpty() ? QByteArray::number(page) : pageHeader;
        // Pages count from 0 here, as "start" says: page 0 gives ids 1 and 2, page 1 gives 3 and
        // 4, page 2 gives 5, and later pages are empty.
        return TlsTestServer::response(200, {{"X-Total", total}, {"X-Page", current}},
                                       vendorPage(page * 2 + 1, page < 2    ? 2
                                                                : page == 2 ? 1
                                                                            : 0));
    });
    const char *paging =
        R"({"style": "headers", "maxPages": 5, "pageParam": "p", "sizeParam": "n", "size": 2, "start": 0, "totalHeader": "X-Total", "pageHeader": "X-Page"})";
    EXPECT_EQ(ids(runTask(h.runner(vendorsRecipe(paging))->vendors())), (QStringList{"1", "2", "3", "4", "5"}));
    const struct
    {
        QByteArray total;
        QByteArray page;
        // The total must be a plain whole number that fits: signs, trailing letters and twenty
        // digits are refused. With a total of 9 the short third page does not end the paging,
        // since only 5 items have come; the empty fourth page is then an error and not a quiet
        // end.
        const char *error;
    } cases[] = {{"+5x", "", "Missing pagination total"},  {"-1", "", "Missing pagination total"},
                 {"5x", "", "Missing pagination total"},   {"99999999999999999999", "", "Missing pagination total"},
                 {"5", "7", "Unexpected pagination page"}, {"9", "", "Empty page before total"}};
    for (const auto &c : cases) {
        total = c.total;
        pageHeader = c.page;
        EXPECT_EQ(errorOf([&] { runTask(h.runner(vendorsRecipe(paging))->vendors()); }), QString::fromLatin1(c.error))
            << c.total.constData();
    }
}

TEST(Pagination, Cursor)
{
    // Once set, every reply carries this same cursor, whatever was asked.
    QByteArray loopCursor;
    RunnerHarness h([&](const SeenRequest &r) {
        const auto [path, query] = splitTarget(r);
        // Fully decoded, so that an encoded plus compares equal to the one in the cursor.
        const QString after = query.queryItemValue("after", QUrl::FullyDecoded);
        if (!loopCursor.isEmpty())
            return json(vendorPage(1, 1).chopped(1) + ", \"next\": \"" + loopCursor + "\"}");
        if (after.isEmpty())
            return json(R"({"data": [{"id": 1, "name": "A"}], "next": "c+2"})");
        // An empty next cursor ends the paging, just as a missing one would leave nothing to
        // follow.
        if (after == "c+2")
            return json(R"({"data": [{"id": 2, "name": "B"}], "next": ""})");
        return json("{}");
    });
    const char *paging = R"({"style": "cursor", "maxPages": 5, "cursorParam": "after", "nextPath": "$.next"})";
    EXPECT_EQ(ids(runTask(h.runner(vendorsRecipe(paging))->vendors())), (QStringList{"1", "2"}));
    // The plus has to travel encoded, because many servers read a bare "+" in a query as a space.
    EXPECT_EQ(h.server.requests().value(1).target, QByteArray("/v1/vendors?after=c%2b2"));

    loopCursor = "same";
    EXPECT_EQ(errorOf([&] { runTask(h.runner(vendorsRecipe(paging))->vendors()); }), QStringLiteral("Pagination loop"));
    // A cursor is meant to be an opaque value sent back as a parameter. One that looks like a URL,
    // with or without its scheme, is refused before it is used.
    for (const char *cursor : {"https://evil.example/x", "//evil.example/x"}) {
        loopCursor = cursor;
        EXPECT_EQ(errorOf([&] { runTask(h.runner(vendorsRecipe(paging))->vendors()); }),
                  QStringLiteral("URL cursor forbidden"));
    }
}

TEST(Pagination, LinkHeader)
{
    // A relative target, resolved against the page it came with. The cases below put other links
    // in its place.
    QByteArray second = "<vendors?page=2>; rel=\"next\"";
    RunnerHarness h([&](const SeenRequest &r) {
        // Only the first page sends a Link header, so the second page ends the paging. The "last"
        // link beside it must not be followed.
        if (r.target == "/v1/vendors")
            return TlsTestServer::response(200, {{"Link", second + ", </v1/vendors?page=9>; rel=\"last\""}},
                                           vendorPage(1, 1));
        return TlsTestServer::response(200, {}, vendorPage(2, 1));
    });
    const char *paging = R"({"style": "linkHeader", "maxPages": 3})";
    EXPECT_EQ(ids(runTask(h.runner(vendorsRecipe(paging))->vendors())), (QStringList{"1", "2"}));
    EXPECT_EQ(h.server.requests().value(1).target, QByteArray("/v1/vendors?page=2"));

    const struct
    {
        const char *link;
        // A next link is resolved first and judged afterwards: "../admin" becomes "/admin", which
        // leaves "/v1/". "<vendors>" resolves to the page just fetched, which would repeat for
        // ever. A target without angle brackets is an error and not treated as having no next
        // link.
        const char *error;
    } cases[] = {{"<https://evil.example.test/v1/x>; rel=next", "URL outside connector base"},
                 {"<http://api.example.test/v1/x>; rel=next", "URL outside connector base"},
                 {"<../admin>; rel=next", "URL outside connector base"},
                 {"<a%2Fb>; rel=next", "Unsafe next URL"},
                 {"vendors?page=2; rel=next", "Invalid Link header"},
                 {"<vendors>; rel=next", "Pagination loop"}};
    for (const auto &c : cases) {
        second = c.link;
        EXPECT_EQ(errorOf([&] { runTask(h.runner(vendorsRecipe(paging))->vendors()); }), QString::fromLatin1(c.error))
            << c.link;
    }
}

TEST(Pagination, NextLinkParsing)
{
    const struct
    {
        const char *header;
        // An empty optional means there is no next page. The relation may be one word among
        // several, as in "prev next", and may stand without quotes, but "Next" with a capital is
        // not recognised.
        std::optional<QString> next;
    } cases[] = {
        {"<https://a/1>; rel=\"next\", <https://a/9>; rel=\"last\"", QStringLiteral("https://a/1")},
        {"<https://a/9>; rel=\"last\", <https://a/2>; rel=\"prev next\"", QStringLiteral("https://a/2")},
        {"<https://a/2>; rel=\"Next\"", std::nullopt},
        {"<https://a/2>", std::nullopt},
        {"", std::nullopt},
        {" <x> ;\trel=next", QStringLiteral("x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecipeRunner::nextLink(QString::fromLatin1(c.header)), c.next) << c.header;
    // Malformed text throws instead of passing for a header without a next link, which would end
    // the paging early and look complete.
    EXPECT_EQ(errorOf([] { RecipeRunner::nextLink("https://a/2; rel=next"); }), QStringLiteral("Invalid Link header"));
}

TEST(Pagination, BodyMustBeJson)
{
    // The status is 200, so only reading the body can reveal the failure.
    RunnerHarness h([](const SeenRequest &) { return TlsTestServer::response(200, {}, "<html>"); });
    EXPECT_EQ(errorOf([&] { runTask(h.runner(vendorsRecipe())->vendors()); }), QStringLiteral("Response is not JSON"));
}

TEST(RecipeRunner, RefusesABadPolicy)
{
    RunnerHarness h([](const SeenRequest &) { return json("{}"); });
    const struct
    {
        RetryPolicy retry;
        double request;
        double capability;
        int concurrency;
        // Ten attempts are accepted, but zero and eleven are not. Zero waits are fine with a
        // single attempt, and a second retry value larger than the third is accepted as well.
        bool ok;
    } cases[] = {
        {{0, 0.5, 30}, 30, 120, 4, false},       {{11, 0.5, 30}, 30, 120, 4, false}, {{3, 0.5, 30}, 0, 120, 4, false},
        {{3, 0.5, 30}, 30, 0, 4, false},         {{3, 0.5, 30}, 30, 120, 0, false},  {{3, -1, 30}, 30, 120, 4, false},
        {{3, 0.5, 30}, INFINITY, 120, 4, false}, {{1, 0, 0}, 30, 120, 1, true},      {{10, 5, 1}, 30, 120, 4, true},
    };
    for (const auto &c : cases) {
        // The policy is checked when the runner is made; no capability is called here.
        const QString error =
            errorOf([&] { h.runner(vendorsRecipe(), c.retry, c.request, c.capability, c.concurrency); });
        EXPECT_EQ(error, c.ok ? QStringLiteral("<no error>") : QStringLiteral("Invalid execution policy"));
    }
}

TEST(RecipeRunner, CapabilitiesAndInputs)
{
    // The requested path decides the reply. Bob has no phone, which the party mapping must accept.
    RunnerHarness h([](const SeenRequest &r) {
        const auto [path, query] = splitTarget(r);
        if (path == "/v1/places")
            return json(
                R"({"data": [{"id": 1, "line1": "12 Elm St Apt 2"}, {"id": 2, "line1": "12 Elm St"}, {"id": 3, "line1": "9 Oak Rd"}]})");
        if (path == "/v1/people")
            return json(R"({"data": [{"id": 7, "name": "Ann Lee", "email": "ANN@x.test", "phone": "(555) 010-0199"},
                                     {"id": 8, "name": "Bob", "email": "bob@x.test"}]})");
        return json("{}");
    });
    const QByteArray places = step("p", "places", "$.data[*]", noPaging, placeMap);
    const QByteArray people =
        step("f", "people", "$.data[*]", noPaging, partyMap, R"(, "filter": "$[?(@.email == '{input.email}')]")");
    // The recipe offers neither findPlace nor vendors, so the first has to fall back on the list
    // and the second has to fail.
    auto runner = h.runner(recipeWith("{\"listPlaces\": {\"steps\": [" + places + "]}, \"findParty\": {\"steps\": [" +
                                      step("f", "people", "$.data[*]", noPaging, partyMap) + "]}}"));
    // No findPlace capability: the place list is fetched and matched locally, best first.
    const auto found = runTask(runner->findPlace("12 Elm Street"));
    // "Street" matches "St". The exact address comes first, the one with an apartment second, and
    // the Oak Rd place is left out.
    ASSERT_EQ(found.items.size(), 2);
    EXPECT_EQ(found.items[0].id, QStringLiteral("2"));
    // The raw items follow the order of the matches, not the order in which the server sent them.
    EXPECT_EQ(found.raw[1], found.items[1].raw);

    EXPECT_EQ(errorOf([&] { runTask(runner->vendors()); }), QStringLiteral("Capability unavailable: vendors"));
    // A search without any value is refused before a request is made.
    EXPECT_EQ(errorOf([&] { runTask(runner->findParty(std::nullopt, std::nullopt, std::nullopt)); }),
              QStringLiteral("Provide a party search value"));
    const int before = int(h.server.requests().size());
    EXPECT_EQ(before, 1); // neither refusal sent anything

    // The service ignores the search value and returns both people, so the runner itself picks out
    // Ann, regardless of letter case.
    EXPECT_EQ(ids(runTask(runner->findParty(std::nullopt, QStringLiteral("Ann@X.test"), std::nullopt))),
              QStringList{"7"});
    // Part of a name is enough, and phone numbers match although their punctuation differs. The
    // arguments are name, email and phone, in that order.
    EXPECT_EQ(ids(runTask(runner->findParty(QStringLiteral("lee"), std::nullopt, QStringLiteral("555-010-0199")))),
              QStringList{"7"});
    // An empty name counts as given: the search is made, and it names nobody.
    const int sent = int(h.server.requests().size());
    // The optional holds an empty string, which is different from holding nothing.
    EXPECT_TRUE(ids(runTask(runner->findParty(QString(), std::nullopt, std::nullopt))).isEmpty());
    EXPECT_EQ(h.server.requests().size(), sent + 1);

    // A filter on the input: the lower-cased email is what the template sees.
    auto filtered = h.runner(recipeWith("{\"findParty\": {\"steps\": [" + people + "]}}"));
    // The recipe's filter compares text exactly, so Bob is found only if the input has been
    // lower-cased first.
    EXPECT_EQ(ids(runTask(filtered->findParty(std::nullopt, QStringLiteral("BOB@x.test"), std::nullopt))),
              QStringList{"8"});
    auto neither = h.runner(recipeWith("{\"findParty\": {\"steps\": [" + people + "]}}"));
    // The error names listPlaces because findPlace falls back on it and that is missing too.
    EXPECT_EQ(errorOf([&] { runTask(neither->findPlace("12 Elm St")); }),
              QStringLiteral("Capability unavailable: listPlaces"));
}

TEST(RecipeRunner, StepsFiltersDuplicatesAndMappingFailures)
{
    // Plays two linked calls: a unit names its owner's id, and the next request carries that id in
    // its path. The large id would lose its last digit as a double, and then the second path would
    // not match.
    RunnerHarness h([](const SeenRequest &r) {
        const auto [path, query] = splitTarget(r);
        if (path == "/v1/units/u1")
            return json(R"({"unit": {"owner": 9007199254740993}})");
        if (path == "/v1/units/empty")
            return json(R"({"unit": null})");
        if (path == "/v1/owners/9007199254740993")
            return json(R"({"data": [{"id": 9007199254740993, "name": "A"}, {"id": 9007199254740992, "name": "B"},
                                     {"id": 9007199254740993, "name": "A again"}, {"name": "no id 1"}, {"name": "no id 2"}]})");
        return json("{}");
    });
    // Its map is empty because this step makes no records; it only supplies a value for the next
    // one.
    const QByteArray lookup = step("unit", "units/{input.placeID}", "$.unit", noPaging, "{}");
    // Takes the owner from the first item the "unit" step found.
    const QByteArray owners = step("o", "owners/{steps.unit.$[0].owner}", "$.data[*]", noPaging,
                                   R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                                       "name": {"path": "$.name", "transforms": [], "verified": true}})");
    auto runner = h.runner(recipeWith("{\"owners\": {\"steps\": [" + lookup + "," + owners + "]}}"));
    // Without a filter the entries lacking an id reach the mapping, and one such item fails the
    // whole call.
    EXPECT_EQ(errorOf([&] { runTask(runner->owners("u1")); }), QStringLiteral("Mapped record lacks id"));

    // The filter runs before the mapping: it drops B, "A again" and both entries without an id, so
    // nothing is left that could fail.
    const QByteArray ownersWithFilter = step("o", "owners/{steps.unit.$[0].owner}", "$.data[*]", noPaging,
                                             R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                                                 "name": {"path": "$.name", "transforms": [], "verified": true}})",
                                             R"(, "filter": "$[?(@.name == 'A')]")");
    auto good = h.runner(recipeWith("{\"owners\": {\"steps\": [" + lookup + "," + ownersWithFilter + "]}}"));
    EXPECT_EQ(ids(runTask(good->owners("u1"))), QStringList{"9007199254740993"});

    const int before = int(h.server.requests().size());
    const auto empty = runTask(runner->owners("empty"));
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_TRUE(empty.raw.isEmpty());
    // A null unit gives the second step no owner to ask about, so the call ends with an empty
    // result and not with an error.
    EXPECT_EQ(h.server.requests().size(), before + 1); // the owners step sent nothing
}

TEST(RecipeRunner, DeDuplicatesByIdText)
{
    RunnerHarness h([](const SeenRequest &) {
        // The first two ids differ by one and would be the same number as doubles; compared as
        // text they stay apart. The third repeats the first exactly.
        return json(R"({"data": [{"id": 9007199254740993, "name": "A"}, {"id": 9007199254740992, "name": "B"},
                                 {"id": 9007199254740993, "name": "A again"}, {"id": 3, "name": "C"}]})");
    });
    const auto result = runTask(h.runner(vendorsRecipe())->vendors());
    EXPECT_EQ(ids(result), (QStringList{"9007199254740993", "9007199254740992", "3"}));
    // The first record with an id is kept and later ones are dropped, not merged.
    EXPECT_EQ(result.items[0].name, QStringLiteral("A"));
    // The raw items are the kept ones, in the same order as the records.
    ASSERT_EQ(result.raw.size(), 3);
    for (qsizetype i = 0; i < result.raw.size(); ++i)
        EXPECT_EQ(result.raw[i], result.items[i].raw);
    // The kept items close up: C was fourth in the reply and is third here.
    EXPECT_EQ(result.raw[2].member(QStringLiteral("name")).toString(), QStringLiteral("C"));

    // A long listing whose second half repeats the first: every id of the second half meets its
    // twin, however the ids share places in the table.
    RunnerHarness twice([](const SeenRequest &) {
        QByteArray page = vendorPage(1, 300);
        // Cuts off the closing "]}" so the list can go on. The second copy loses its ten leading
        // characters, `{"data": [`, which leaves one list of 600 items with 300 different ids.
        page.chop(2);
        return json(page + "," + vendorPage(1, 300).mid(10));
    });
    const auto repeated = runTask(twice.runner(vendorsRecipe())->vendors());
    ASSERT_EQ(repeated.items.size(), 300);
    EXPECT_EQ(repeated.items.first().id, QStringLiteral("1"));
    EXPECT_EQ(repeated.items.last().id, QStringLiteral("300"));
}

// Records are made as the pages arrive; what the call gives must still be what mapping the
// de-duplicated list afterwards gives, duplicates and failures on any page included.
TEST(RecipeRunner, RecordsMadeAsPagesArriveMatchTheListMappedAfterwards)
{
    // Each case states the items page by page and what the whole call should give. An unmappable
    // item does no harm if it repeats an id already kept, because duplicates are dropped before
    // mapping failures count.
    struct Case
    {
        const char *what;
        QList<QByteArray> pages; // the items of each page of two; "404" for a page that fails
        QStringList ids;
        QStringList names;
        // Null when the call should succeed. In "a later page fails" the first page already holds
        // an unmappable item, yet HTTP 404 is expected: a mapping failure must wait until all
        // pages have been fetched.
        const char *error;
        // Only the trim case needs its own map; the others use the shared one.
        const char *map = partyMap;
    } cases[] = {
        {"a later page repeats an id",
         {R"({"id": 1, "name": "A"}, {"id": 2, "name": "B"})",
          R"({"id": 2, "name": "B again"}, {"id": 3, "name": "C"})", ""},
         {"1", "2", "3"},
         {"A", "B", "C"},
         nullptr},
        {"the repeat cannot be mapped",
         {R"({"id": 1, "name": "A"}, {"id": 2, "name": "B"})", R"({"id": 1}, {"id": 3, "name": "C"})", ""},
         {"1", "2", "3"},
         {"A", "B", "C"},
         nullptr},
        {"a kept item cannot be mapped",
         {R"({"id": 1, "name": "A"}, {"id": 2})", ""},
         {},
         {},
         "Canonical mapping failed for vendors"},
        {"a later page fails", {R"({"name": "no id"}, {"id": 2, "name": "B"})", "404"}, {}, {}, "HTTP 404"},
        // Duplicates are told by the text of the one scalar the id path reaches, as sent: ids in
        // a list, or made alike by a transform, stay apart.
        {"ids given as one-item lists",
         {R"({"id": [1], "name": "A"}, {"id": [1], "name": "A again"})", ""},
         {"1", "1"},
         {"A", "A again"},
         nullptr},
        {"ids alike once trimmed",
         {R"({"id": " 1", "name": "A"}, {"id": "1", "name": "B"})", R"({"id": " 1", "name": "A again"})"},
         {"1", "1"},
         {"A", "B"},
         nullptr,
         R"({"id": {"path": "$.id", "transforms": [{"type": "trim"}], "verified": true},
             "name": {"path": "$.name", "transforms": [], "verified": true}})"},
    };
    const char *paging =
        R"({"style": "pageParam", "maxPages": 5, "pageParam": "page", "sizeParam": "size", "size": 2})";
    for (const Case &c : cases) {
        RunnerHarness h([&c](const SeenRequest &r) {
            const int page = splitTarget(r).second.queryItemValue("page").toInt();
            // Past the last listed page this gives empty text, the same as "", and the reply is an
            // empty list. A full page of two is followed by another request, so cases ending on
            // one need that empty page.
            const QByteArray items = c.pages.value(page - 1);
            if (items == "404")
                return TlsTestServer::response(404, {}, {});
            return json("{\"data\": [" + items + "]}");
        });
        auto runner = h.runner(
            recipeWith("{\"vendors\": {\"steps\": [" + step("v", "vendors", "$.data[*]", paging, c.map) + "]}}"));
        if (c.error) {
            EXPECT_EQ(errorOf([&] { runTask(runner->vendors()); }), QString::fromLatin1(c.error)) << c.what;
            continue;
        }
        const auto result = runTask(runner->vendors());
        EXPECT_EQ(ids(result), c.ids) << c.what;
        QStringList names;
        for (const Party &party : result.items)
            names.append(party.name);
        EXPECT_EQ(names, c.names) << c.what;
        // Fatal on purpose, since the loop below uses one index for both lists.
        ASSERT_EQ(result.raw.size(), result.items.size()) << c.what;
        for (qsizetype i = 0; i < result.raw.size(); ++i)
            EXPECT_EQ(result.raw[i], result.items[i].raw) << c.what;
    }
}

TEST(RecipeRunner, CapabilityDeadlineEndsRetries)
{
    // The server never answers, so every attempt runs into its own limit of 0.1 s and is then
    // retried.
    RunnerHarness h([](const SeenRequest &) -> std::optional<QByteArray> { return std::nullopt; });
    // Real sleeps between attempts, so the capability deadline lands during the retries.
    auto runner = std::make_shared<RecipeRunner>(Recipe::read(vendorsRecipe()), h.transport, h.secrets, TextMap{},
                                                 RetryPolicy{10, 0.05, 0.05}, std::make_shared<TaskSleeper>(), h.log, 4,
                                                 0.1, 0.5);
    // The capability's deadline gives the same message as a single attempt's timeout, so the text
    // cannot tell which one ended the call; the number of requests below does.
    EXPECT_EQ(errorOf([&] { runTask(runner->vendors()); }), QStringLiteral("Request timed out"));
    // Ten attempts need at least 1.5 s, three times the deadline; how many began before it passed
    // depends on the machine's load (on a busy one, not even the first handshake), so only the
    // upper bound is checked.
    EXPECT_LT(h.server.requests().size(), 10);
}

} // namespace
} // namespace RunnerTestsFile
