// Basecamp collection passes against the loopback server: threads from comments, messages,
// assignments, chats and pings; deferral and resumption across a series; the error exits; and the
// mended cases (unusable items, an unreadable cursor, the assignment baseline).
#include "BasecampTestSupport.hpp"

#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace BasecampCollectTestsFile {
namespace {

using namespace Corvick;
using namespace BasecampTest;
using BasecampTest::Harness;
using CorvickTest::runTask;

const QString recordingsPath = QStringLiteral("projects/recordings.json");
const QMap<QString, QString> commentsQuery{{"type", "Comment"}};
const QMap<QString, QString> messagesQuery{{"type", "Message"}};
const QString commentsOf10 = QStringLiteral("buckets/5/recordings/10/comments.json");
const QString message10Path = QStringLiteral("buckets/5/messages/10.json");
// The first pass's cutoff: 48 hours before `now`, in seconds since 2001.
constexpr double firstCutoff = 721692800 - 48 * 3600;

Collection pass(const std::shared_ptr<BasecampConnector> &connector, std::optional<QString> cursor = std::nullopt)
{
    return runTask(connector->collect(std::move(cursor)));
}

QJsonObject cursorOf(const Collection &collection)
{
    return QJsonDocument::fromJson(collection.cursor.value_or(QString()).toUtf8()).object();
}

QStringList idsOf(const Collection &collection)
{
    QStringList ids;
    for (const ThreadCtx &thread : collection.threads)
        ids.append(thread.id);
    return ids;
}

QStringList sortedStrings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &element : value.toArray())
        list.append(element.toString());
    list.sort();
    return list;
}

// Message 10 in project 5 (someone else's, before the cutoff) with the given comments page; the
// comment recordings list a change on it after the cutoff.
void serveThread(FakeBasecamp &server, const QJsonArray &comments)
{
    const QJsonObject parent = message(10, 5, 2, before);
    server.on(recordingsPath, QJsonArray{commentOn(30, parent, 3, later)}, commentsQuery);
    server.on(message10Path, parent);
    server.on(commentsOf10, comments);
}

TEST(BasecampCollect, FirstPassBuildsThreadsAndEndsTheSeries)
{
    Harness h;
    h.server.quiet();
    QJsonObject parent = message(10, 5, 2, before);
    parent.insert("updated_at", later);
    const QJsonArray comments{record(21, owner, QStringLiteral("2023-11-10T11:00:00Z"), "<p>On it</p>"),
                              record(23, 2, later, "<p>Done &amp; dusted</p>"),
                              record(22, 3, after, "<p>Can you <b>check</b>?</p>")};
    h.server.on(
        recordingsPath,
        QJsonArray{commentOn(23, parent, 2, later), commentOn(22, parent, 3, after), commentOn(20, parent, 3, before)},
        commentsQuery);
    h.server.on(recordingsPath, QJsonArray{parent}, messagesQuery);
    h.server.on(message10Path, parent);
    h.server.on(commentsOf10, comments);
    const auto connector = h.connector();

    const Collection first = pass(connector);
    EXPECT_EQ(
        h.server.calls(),
        (QStringList{"my/profile.json", "projects/recordings.json?direction=desc&page=1&sort=updated_at&type=Comment",
                     message10Path, commentsOf10 + "?page=1",
                     "projects/recordings.json?direction=desc&page=1&sort=updated_at&type=Message",
                     "my/assignments.json", "chats.json?page=1", "circles.json?page=1"}))
        << "the parent met again as a message comes from the pass's cache";
    for (const Seen &seen : h.server.requests()) {
        EXPECT_EQ(seen.method, QByteArray("GET"));
        EXPECT_EQ(seen.headers.value("authorization"), QByteArray("Bearer AT-1"));
        EXPECT_EQ(seen.headers.value("user-agent"), QByteArray("Corvick (sam@example.com)"));
    }

    ASSERT_EQ(first.threads.size(), 1);
    const ThreadCtx &thread = first.threads[0];
    EXPECT_EQ(thread.id, QStringLiteral("basecamp:99:5:10"));
    EXPECT_EQ(thread.source, Source::basecamp);
    EXPECT_EQ(thread.contact, QStringLiteral("Person 3")) << "the last other writer in the order given";
    EXPECT_EQ(thread.handle, QStringLiteral("basecamp:99:3"));
    EXPECT_EQ(thread.subject, QStringLiteral("Project 5"));
    EXPECT_EQ(thread.line, QStringLiteral("Builders"));
    EXPECT_EQ(thread.lineId, QStringLiteral("99"));
    EXPECT_TRUE(thread.isGroup);
    EXPECT_EQ(thread.openURL, QStringLiteral("https://app.example.test/records/10"));
    EXPECT_FALSE(thread.isSnapshot);
    EXPECT_FALSE(thread.bulk);
    EXPECT_TRUE(thread.participants.isEmpty());
    ASSERT_EQ(thread.entries.size(), 4);
    const QStringList texts{thread.entries[0].text, thread.entries[1].text, thread.entries[2].text,
                            thread.entries[3].text};
    EXPECT_EQ(texts, (QStringList{"Plan", "On it", "Can you check?", "Done & dusted"})) << "in creation order";
    EXPECT_EQ(thread.entries[1].who, Entry::Who::me);
    EXPECT_EQ(thread.entries[1].name, QStringLiteral("You"));
    EXPECT_TRUE(thread.entries[1].handles);
    EXPECT_EQ(thread.entries[2].who, Entry::Who::them);
    EXPECT_EQ(thread.entries[2].name, QStringLiteral("Person 3"));
    EXPECT_FALSE(thread.entries[2].handles);
    EXPECT_EQ(thread.entries[3].at, *Fmt::parseISO(later));
    // Each entry is stored under its own writer, not under the writer the thread is named after.
    QStringList written;
    for (const Entry &entry : thread.entries) {
        const LedgerMessage message = LedgerMessage::fromThread(thread, entry);
        written.append(message.name + QLatin1Char(' ') + message.handle);
    }
    EXPECT_EQ(written, (QStringList{"Person 2 basecamp:99:2", "You basecamp:99:" + QString::number(owner),
                                    "Person 3 basecamp:99:3", "Person 2 basecamp:99:2"}));

    EXPECT_EQ(first.cursor, QStringLiteral(R"({"assignments":[],"checkedAt":721692800})"));
    EXPECT_TRUE(connector->knownConversations().contains(QStringLiteral("basecamp:99:5:10")));
    EXPECT_EQ(connector->status(), ConnectorStatus::ready);
    EXPECT_EQ(connector->collectionStarted(), std::nullopt);
    EXPECT_EQ(connector->api().remaining(), std::nullopt);
    EXPECT_EQ(connector->api().cachedCount(), 0);

    // The next series starts where this one started; nothing is newer now.
    h.clock.advanceSeconds(3600);
    const qsizetype before = h.server.count();
    const Collection second = pass(connector, first.cursor);
    EXPECT_TRUE(second.threads.isEmpty());
    EXPECT_EQ(h.server.calls(before).size(), 6) << "profile, two listings, assignments, chats, pings";
    EXPECT_EQ(cursorOf(second).value("checkedAt").toDouble(), 721692800 + 3600);
}

TEST(BasecampCollect, SignalRules)
{
    struct Case
    {
        const char *name;
        QJsonArray comments;
        bool known;
        QString sgid;
        bool thread;
    };
    const QString mention = QStringLiteral(R"(<bc-attachment sgid="SGME"></bc-attachment> look)");
    const Case cases[] = {
        {"someone else, no part, no mention", {record(22, 3, after)}, false, "SGME", false},
        {"mentioned in double quotes", {record(22, 3, after, mention)}, false, "SGME", true},
        {"mentioned in apostrophes", {record(22, 3, after, "<x sgid='SGME'></x>")}, false, "SGME", true},
        {"another person mentioned", {record(22, 3, after, R"(<x sgid="SGOTHER"></x>)")}, false, "SGME", false},
        {"empty sgid never mentions", {record(22, 3, after, R"(<x sgid=""></x>)")}, false, "", false},
        {"owner took part earlier", {record(21, owner, before), record(22, 3, after)}, false, "SGME", true},
        {"owner took part after", {record(22, 3, after), record(23, owner, later)}, false, "SGME", true},
        {"someone else in a followed thread", {record(22, 3, after)}, true, "SGME", false},
        {"owner wrote in a followed thread", {record(23, owner, after)}, true, "SGME", true},
        {"owner wrote in an unfollowed thread", {record(23, owner, after, mention)}, false, "SGME", false},
        {"someone else, but before the cutoff",
         {record(21, owner, before), record(22, 3, before)},
         false,
         "SGME",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.server.quiet(c.sgid);
        serveThread(h.server, c.comments);
        const auto connector = h.connector();
        if (c.known)
            connector->setKnownConversations({QStringLiteral("basecamp:99:5:10")});
        const Collection result = pass(connector);
        EXPECT_EQ(result.threads.size(), c.thread ? 1 : 0);
    }
}

TEST(BasecampCollect, CommentPagesDeferAndResume)
{
    Harness h;
    h.server.quiet();
    serveThread(h.server, {});
    h.server.onPaged(commentsOf10, QJsonArray{record(21, owner, before), record(22, 3, after)}, 1);
    h.server.on(commentsOf10, QJsonArray{record(24, 3, later)}, {{"page", "2"}});
    const auto connector = h.connector();

    const Collection first = pass(connector);
    EXPECT_EQ(idsOf(first), QStringList{"basecamp:99:5:10"}) << "the thread of the page read is returned at once";
    const QJsonObject cursor = cursorOf(first);
    EXPECT_EQ(cursor.value("checkedAt").toDouble(), firstCutoff);
    EXPECT_EQ(cursor.value("started").toDouble(), 721692800);
    EXPECT_EQ(cursor.value("deferredChecks").toInt(), 1);
    EXPECT_EQ(cursor.value("pages").toObject(), (QJsonObject{{commentsOf10, 2}}));
    EXPECT_EQ(sortedStrings(cursor.value("completed")), QStringList());
    EXPECT_EQ(sortedStrings(cursor.value("participatedParents")), QStringList{"Comment10"});
    EXPECT_EQ(cursor.value("assignments").toArray(), QJsonArray());
    EXPECT_EQ(cursor.value("assignmentsBaseline"), QJsonValue(false));
    EXPECT_EQ(h.server.calls().last(), commentsOf10 + "?page=1") << "nothing after the deferral";
    EXPECT_EQ(connector->collectionStarted(), now);
    EXPECT_EQ(connector->api().remaining(), std::nullopt);

    h.clock.advanceSeconds(1800);
    const qsizetype before = h.server.count();
    const Collection second = pass(connector, first.cursor);
    EXPECT_TRUE(h.server.calls(before).contains(commentsOf10 + "?page=2"));
    ASSERT_EQ(second.threads.size(), 1) << "page 2 alone, the participation carried in the cursor";
    EXPECT_EQ(second.threads[0].entries.size(), 2);
    EXPECT_EQ(cursorOf(second).keys(), (QStringList{"assignments", "checkedAt"}));
    EXPECT_EQ(cursorOf(second).value("checkedAt").toDouble(), 721692800) << "the series start, not the end";
    EXPECT_EQ(connector->deferredChecks(), 0);
}

TEST(BasecampCollect, OwnerFirstFoundOnALaterCommentPageRestartsThatList)
{
    Harness h;
    h.server.quiet();
    serveThread(h.server, {});
    h.server.onPaged(commentsOf10, QJsonArray{record(22, 3, after)}, 1);
    h.server.on(commentsOf10, QJsonArray{record(23, owner, before)}, {{"page", "2"}});
    const auto connector = h.connector();

    const Collection first = pass(connector);
    EXPECT_TRUE(first.threads.isEmpty()) << "page 1 alone shows no participation";
    EXPECT_EQ(cursorOf(first).value("pages").toObject(), (QJsonObject{{commentsOf10, 2}}));

    qsizetype before = h.server.count();
    const Collection second = pass(connector, first.cursor);
    EXPECT_EQ(h.server.calls(before).last(), commentsOf10 + "?page=2");
    EXPECT_TRUE(second.threads.isEmpty());
    EXPECT_EQ(cursorOf(second).value("pages").toObject(), (QJsonObject{{commentsOf10, 1}}));
    EXPECT_EQ(sortedStrings(cursorOf(second).value("participatedParents")), QStringList{"Comment10"});
    EXPECT_EQ(cursorOf(second).value("deferredChecks").toInt(), 2);

    before = h.server.count();
    const Collection third = pass(connector, second.cursor);
    EXPECT_EQ(h.server.calls(before).last(), commentsOf10 + "?page=1");
    EXPECT_EQ(idsOf(third), QStringList{"basecamp:99:5:10"}) << "page 1 again, now with the participation known";

    before = h.server.count();
    const Collection fourth = pass(connector, third.cursor);
    EXPECT_TRUE(h.server.calls(before).contains(commentsOf10 + "?page=2"));
    EXPECT_EQ(cursorOf(fourth).keys(), (QStringList{"assignments", "checkedAt"})) << "no second restart";
}

TEST(BasecampCollect, SpentBudgetSpreadsASeriesOverPasses)
{
    Harness h;
    h.server.quiet();
    // 50 new messages from someone else that mention the owner: one parent read and one comments
    // read each, so a pass of 35 requests handles 16 of them.
    QJsonArray listed;
    for (int id = 100; id < 150; ++id) {
        QJsonObject parent = message(id, 5, 3, after, QStringLiteral(R"(<x sgid="SGME"></x>)"));
        listed.append(parent);
        h.server.on(QStringLiteral("buckets/5/messages/%1.json").arg(id), parent);
        h.server.on(QStringLiteral("buckets/5/recordings/%1/comments.json").arg(id), QJsonArray());
    }
    h.server.on(recordingsPath, listed, messagesQuery);
    const auto connector = h.connector();

    std::optional<QString> cursor;
    QSet<QString> threads;
    QStringList notes;
    for (int i = 0; i < 3; ++i) {
        h.clock.advanceSeconds(600);
        const Collection result = pass(connector, cursor);
        for (const ThreadCtx &thread : result.threads)
            threads.insert(thread.id);
        cursor = result.cursor;
        notes.append(connector->collectionNote().value_or(QStringLiteral("-")));
        EXPECT_EQ(cursorOf(result).value("checkedAt").toDouble(), firstCutoff + 600) << "the series keeps its cutoff";
        EXPECT_EQ(cursorOf(result).value("deferredChecks").toInt(), i + 1);
    }
    EXPECT_EQ(notes, (QStringList{"-", "-", "Basecamp is catching up"}));
    EXPECT_EQ(threads.size(), 48);
    EXPECT_EQ(sortedStrings(cursorOf({{}, cursor}).value("completed")).size(), 49) << "48 messages and \"Comment\"";

    const qsizetype before = h.server.count();
    const Collection last = pass(connector, cursor);
    EXPECT_EQ(idsOf(last), (QStringList{"basecamp:99:5:148", "basecamp:99:5:149"}));
    EXPECT_EQ(h.server.calls(before).size(), 9) << "profile, listing, the last two messages, assignments, chats, pings";
    EXPECT_EQ(cursorOf(last).keys(), (QStringList{"assignments", "checkedAt"}));
    EXPECT_EQ(cursorOf(last).value("checkedAt").toDouble(), 721692800 + 600) << "when the series started";
    EXPECT_EQ(connector->collectionNote(), std::nullopt);
}

TEST(BasecampCollect, ErrorExits)
{
    using Kind = SourceConnectorError::Kind;
    struct Case
    {
        const char *name;
        QString path;
        QByteArray response;
        std::optional<Kind> kind; // none: another error type
        ConnectorStatus status;
    };
    const auto raw = [](int status, const QByteArray &body = "{}") {
        return CorvickTest::TlsTestServer::response(status, {{"Content-Type", "application/json"}}, body);
    };
    const QByteArray inactive = CorvickTest::TlsTestServer::response(
        404, {{"Content-Type", "application/json"}, {"Reason", "Account Inactive"}}, "{}");
    const Case cases[] = {
        {"profile 401", "my/profile.json", raw(401), Kind::reconnect, ConnectorStatus::needsReconnect},
        {"profile 403", "my/profile.json", raw(403), Kind::reconnect, ConnectorStatus::needsReconnect},
        {"profile without id", "my/profile.json", raw(200, R"({"name":"Sam"})"), Kind::invalidResponse,
         ConnectorStatus::ready},
        {"profile not JSON", "my/profile.json", raw(200, "{\"id\":"), std::nullopt, ConnectorStatus::ready},
        // A web page with 200 in place of a record (a sign-in portal, a maintenance page) ends the
        // pass with its own sentence: the item is read again next time, never passed over for it.
        {"profile a web page", "my/profile.json",
         CorvickTest::TlsTestServer::response(200, {{"Content-Type", "text/html"}},
                                              "<html><body>Sign in</body></html>"),
         Kind::invalidResponse, ConnectorStatus::ready},
        {"parent a web page", message10Path, raw(200, "<!DOCTYPE html><title>Maintenance</title>"),
         Kind::invalidResponse, ConnectorStatus::ready},
        {"recordings 404", recordingsPath, raw(404), Kind::inaccessible, ConnectorStatus::ready},
        {"recordings 500", recordingsPath, raw(500), Kind::invalidResponse, ConnectorStatus::ready},
        {"recordings 429", recordingsPath, raw(429), Kind::rateLimited, ConnectorStatus::ready},
        {"recordings not a list", recordingsPath, raw(200, "{}"), Kind::invalidResponse, ConnectorStatus::ready},
        {"parent 500", message10Path, raw(500), Kind::invalidResponse, ConnectorStatus::ready},
        {"comments 401", commentsOf10, raw(401), Kind::reconnect, ConnectorStatus::needsReconnect},
        {"assignments 404", "my/assignments.json", raw(404), Kind::inaccessible, ConnectorStatus::ready},
        {"assignments not JSON", "my/assignments.json", raw(200, "["), std::nullopt, ConnectorStatus::ready},
        {"chats 404", "chats.json", raw(404), Kind::inaccessible, ConnectorStatus::ready},
        {"pings not JSON", "circles.json", raw(200, "nope"), std::nullopt, ConnectorStatus::ready},
        {"pings 500", "circles.json", raw(500), Kind::invalidResponse, ConnectorStatus::ready},
        {"pings 401", "circles.json", raw(401), Kind::reconnect, ConnectorStatus::needsReconnect},
        // An inactive account ends the pass wherever it is met: no item is passed over for it.
        {"profile 404 inactive", "my/profile.json", inactive, Kind::invalidResponse, ConnectorStatus::ready},
        {"parent 404 inactive", message10Path, inactive, Kind::invalidResponse, ConnectorStatus::ready},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.server.quiet();
        serveThread(h.server, {record(22, 3, after)});
        h.server.onRaw(c.path, c.response);
        const auto connector = h.connector();
        const auto run = [&] { pass(connector); };
        if (c.kind) {
            EXPECT_EQ(errorKind(run), *c.kind);
        } else {
            EXPECT_THROW(run(), Json::JsonError);
        }
        EXPECT_EQ(connector->status(), c.status);
        EXPECT_EQ(connector->api().remaining(), std::nullopt);
        EXPECT_EQ(connector->api().cachedCount(), 0);
        EXPECT_EQ(connector->collectionStarted(), now) << "kept for the series' next try";
    }

    {
        // What the owner reads of an inactive account (a 404 without the reason stays a vanished item).
        Harness h;
        h.server.quiet();
        h.server.onRaw(QStringLiteral("my/profile.json"), inactive);
        const auto connector = h.connector();
        EXPECT_EQ(errorText([&] { pass(connector); }),
                  QStringLiteral("This Basecamp account is inactive: its trial ended or it was suspended."));
    }

    // Token and contact failures end the pass before any read.
    Harness h;
    h.server.quiet();
    h.store->values.remove(QStringLiteral("basecamp:contact-email"));
    const auto connector = h.connector();
    EXPECT_EQ(errorText([&] { pass(connector); }), QStringLiteral("Connector secret unavailable"));
    EXPECT_EQ(connector->status(), ConnectorStatus::ready);
    h.store->values.remove(QStringLiteral("basecamp:token"));
    EXPECT_EQ(errorText([&] { pass(connector); }), QStringLiteral("Reconnect Basecamp"));
    EXPECT_EQ(connector->status(), ConnectorStatus::needsReconnect);
    EXPECT_EQ(h.server.count(), 0);

    // A deferred pass leaves the reconnect status; a finished one clears it.
    h.store->values.insert(QStringLiteral("basecamp:token"), storedToken(86400));
    h.store->values.insert(QStringLiteral("basecamp:contact-email"), contact);
    serveThread(h.server, {});
    h.server.onPaged(commentsOf10, QJsonArray{record(22, 3, after)}, 1);
    const Collection deferred = pass(connector);
    EXPECT_EQ(connector->status(), ConnectorStatus::needsReconnect);
    h.server.on(commentsOf10, QJsonArray(), {{"page", "2"}});
    pass(connector, deferred.cursor);
    EXPECT_EQ(connector->status(), ConnectorStatus::ready);
}

// An access token refused long before its expiry is renewed by the stored refresh token, once;
// only when that fails too does the owner have to reconnect.
TEST(BasecampCollect, ARefusedTokenIsRenewedOnceBeforeReconnect)
{
    const QByteArray refused = CorvickTest::TlsTestServer::response(401, {{"Content-Type", "application/json"}}, "{}");
    const QByteArray renewed =
        CorvickTest::TlsTestServer::response(200, {{"Content-Type", "application/json"}},
                                             R"({"access_token":"AT-2","refresh_token":"RT-2","expires_in":1209600})");
    const QString profile = QStringLiteral("my/profile.json");
    const QString tokenPath = QStringLiteral("/authorization/token");
    struct Case
    {
        const char *name;
        QByteArray tokenReply;
        bool renewedRefused;
        QStringList calls; // up to the first read after the profile
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"renewed", renewed, false, {profile, tokenPath, profile, recordingsPath}, std::nullopt},
        {"refresh refused", refused, false, {profile, tokenPath}, QStringLiteral("Reconnect Basecamp")},
        {"renewed token refused too",
         renewed,
         true,
         {profile, tokenPath, profile},
         QStringLiteral("Reconnect Basecamp")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.server.quiet();
        h.server.onRawFor(accessToken, profile, refused);
        if (c.renewedRefused)
            h.server.onRawFor(QStringLiteral("AT-2"), profile, refused);
        h.server.onRaw(tokenPath, c.tokenReply);
        const auto connector = h.connector();
        if (c.error) {
            EXPECT_EQ(errorText([&] { pass(connector); }), *c.error);
            EXPECT_EQ(connector->status(), ConnectorStatus::needsReconnect);
        } else {
            pass(connector);
            EXPECT_EQ(connector->status(), ConnectorStatus::ready);
            EXPECT_EQ(BasecampToken::decode(h.store->values.value("basecamp:token").toUtf8()).accessToken,
                      QStringLiteral("AT-2"));
        }
        QStringList calls;
        for (const Seen &seen : h.server.requests())
            calls.append(seen.path);
        EXPECT_EQ(calls.mid(0, c.calls.size()), c.calls);
        EXPECT_EQ(calls.count(tokenPath), 1);
    }
}

// The published API lists pings under circles/people.json only: an account whose circles.json
// answers 404 has no pings, and the pass keeps the threads it found.
TEST(BasecampCollect, APingsListThatIsNotThereMeansNoPings)
{
    Harness h;
    h.server.quiet();
    serveThread(h.server, {record(21, owner, before, "<div>On it</div>"),
                           record(22, 3, after, "<div>Can you check the gutter?</div>")});
    h.server.onRaw(QStringLiteral("circles.json"),
                   CorvickTest::TlsTestServer::response(404, {{"Content-Type", "application/json"}},
                                                        R"({"status":404,"error":"Not Found"})"));
    const auto connector = h.connector();
    const Collection collection = pass(connector);
    EXPECT_EQ(idsOf(collection), (QStringList{"basecamp:99:5:10"}));
    EXPECT_EQ(collection.threads.value(0).entries.value(2).text, QStringLiteral("Can you check the gutter?"));
    EXPECT_EQ(collection.cursor, QStringLiteral(R"({"assignments":[],"checkedAt":721692800})"))
        << "the series ends as after an empty pings list";
    EXPECT_EQ(connector->status(), ConnectorStatus::ready);
    EXPECT_EQ(connector->api().remaining(), std::nullopt);
}

// Basecamp answers a rate limit with 429 and the seconds to wait in Retry-After: the pass ends, and
// nothing is sent until that wait is over.
TEST(BasecampCollect, ARateLimitWaitsWhatRetryAfterAsks)
{
    Harness h;
    h.server.quiet();
    const QJsonArray comments{record(21, owner, before, "<div>On it</div>"),
                              record(22, 3, after, "<div>Can you check the gutter?</div>")};
    serveThread(h.server, comments);
    h.server.onRaw(
        recordingsPath,
        CorvickTest::TlsTestServer::response(429, {{"Retry-After", "90"}, {"Content-Type", "application/json"}}, "{}"),
        commentsQuery);
    const auto connector = h.connector();
    QDateTime notBefore;
    try {
        pass(connector);
        ADD_FAILURE() << "the pass went on past the rate limit";
    } catch (const SourceConnectorError &error) {
        EXPECT_EQ(error.kind(), SourceConnectorError::Kind::rateLimited);
        notBefore = error.notBefore();
    }
    EXPECT_EQ(now.secsTo(notBefore), 90);

    const qsizetype sent = h.server.count();
    h.clock.advanceSeconds(89);
    EXPECT_EQ(errorKind([&] { pass(connector); }), SourceConnectorError::Kind::rateLimited);
    EXPECT_EQ(h.server.count(), sent) << "nothing is sent while the wait lasts";
    h.clock.advanceSeconds(1);
    serveThread(h.server, comments);
    EXPECT_EQ(idsOf(pass(connector)), QStringList{"basecamp:99:5:10"});
}

TEST(BasecampCollect, UnusableItemsAreSkippedNotRetriedForever)
{
    struct Case
    {
        const char *name;
        QString path;
        QByteArray response;
        QString unit;
    };
    const auto raw = [](const QByteArray &body) {
        return CorvickTest::TlsTestServer::response(200, {{"Content-Type", "application/json"}}, body);
    };
    const Case cases[] = {
        {"parent not JSON", message10Path, raw("{\"id\":10,"), "Comment10"},
        {"parent gone", message10Path, CorvickTest::TlsTestServer::response(404), "Comment10"},
        {"comments not a list", commentsOf10, raw(R"({"error":"x"})"), "Comment10"},
        {"comments not JSON", commentsOf10, raw("{"), "Comment10"},
        {"comments hidden", commentsOf10, CorvickTest::TlsTestServer::response(403), "Comment10"},
        {"to-do not JSON", "buckets/5/todos/70.json", raw("nope"), "todo70"},
        {"to-do gone", "buckets/5/todos/70.json", CorvickTest::TlsTestServer::response(404), "todo70"},
        {"chat lines not a list", "buckets/5/chats/7/lines.json", raw("[1]"), "chat7"},
        {"chat lines gone", "buckets/5/chats/7/lines.json", CorvickTest::TlsTestServer::response(404), "chat7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.server.quiet();
        serveThread(h.server, {record(22, 3, after)});
        h.server.on(QStringLiteral("my/assignments.json"),
                    QJsonObject{{"priorities", QJsonArray{QJsonObject{
                                                   {"id", 70},
                                                   {"type", "Todo"},
                                                   {"url", "https://api.example.test/99/buckets/5/todos/70.json"}}}}});
        QJsonObject todo = record(70, 3, after);
        todo.insert("bucket", QJsonObject{{"id", 5}, {"name", "Project 5"}});
        h.server.on(QStringLiteral("buckets/5/todos/70.json"), todo);
        h.server.on(QStringLiteral("chats.json"),
                    QJsonArray{QJsonObject{{"id", 7},
                                           {"lines_url", "https://api.example.test/99/buckets/5/chats/7/lines.json"},
                                           {"bucket", QJsonObject{{"id", 5}, {"name", "Project 5"}}}}});
        h.server.on(QStringLiteral("buckets/5/chats/7/lines.json"), QJsonArray());
        h.server.onRaw(c.path, c.response);
        const auto connector = h.connector();
        const Collection result = pass(connector);
        EXPECT_TRUE(connector->completed().contains(c.unit));
        EXPECT_EQ(cursorOf(result).keys(), (QStringList{"assignments", "checkedAt"})) << "the series ends normally";
        EXPECT_FALSE(idsOf(result).contains(QStringLiteral("basecamp:99:5:10")) && c.unit == "Comment10");
    }

    // A parent whose id is not a number and that has no link: its fallback path is refused by the
    // read client's own guard, so it is skipped rather than failing every pass.
    Harness h;
    h.server.quiet();
    QJsonObject odd{{"id", "abc"}, {"bucket", QJsonObject{{"id", 5}}}};
    QJsonObject comment = record(22, 3, after);
    comment.insert("parent", odd);
    h.server.on(recordingsPath, QJsonArray{comment}, commentsQuery);
    const auto connector = h.connector();
    const Collection result = pass(connector);
    EXPECT_TRUE(connector->completed().contains(QStringLiteral("Commentabc")));
    EXPECT_EQ(cursorOf(result).keys(), (QStringList{"assignments", "checkedAt"}));
    for (const QString &call : h.server.calls())
        EXPECT_FALSE(call.contains(QLatin1String("abc"))) << "nothing is sent for it";
}

TEST(BasecampCollect, UnreadableCursorStartsANewSeries)
{
    for (const char *text : {"not json", "{}", R"({"checkedAt":"x","assignments":[]})"}) {
        SCOPED_TRACE(text);
        Harness h;
        h.server.quiet();
        serveThread(h.server, {record(22, 3, after, R"(<x sgid="SGME"></x>)")});
        const auto connector = h.connector();
        const Collection result = pass(connector, QString::fromUtf8(text));
        EXPECT_EQ(result.threads.size(), 1) << "read from the look-back, as a first pass";
        EXPECT_EQ(result.cursor, QStringLiteral(R"({"assignments":[],"checkedAt":721692800})"));
    }
}

TEST(BasecampCollect, CutoffWithoutCursor)
{
    for (const std::optional<double> lookback : {std::optional<double>(24.0), std::optional<double>()}) {
        Harness h;
        h.server.quiet();
        // Created 30 hours before `now`: new with no look-back (`since` is 30 days back), old with 24 hours.
        serveThread(h.server, {record(22, 3, QStringLiteral("2023-11-13T16:13:20Z"), R"(<x sgid="SGME"></x>)")});
        const auto connector = h.connector(lookback);
        EXPECT_EQ(pass(connector).threads.size(), lookback ? 0 : 1);
    }
}

TEST(BasecampCollect, AssignmentsAndTheirBaseline)
{
    Harness h;
    h.server.quiet();
    const auto todoRecord = [](qint64 id, qint64 creator, const QString &updated) {
        QJsonObject todo = record(id, creator, before, {}, updated);
        todo.insert("title", QStringLiteral("To-do %1").arg(id));
        todo.insert("bucket", QJsonObject{{"id", 5}, {"name", "Project 5"}});
        return todo;
    };
    const auto item = [](qint64 id, const char *type = "Todo") { return QJsonObject{{"id", id}, {"type", type}}; };
    h.server.on(QStringLiteral("todos/71.json"), todoRecord(71, 3, after));  // changed after the cutoff
    h.server.on(QStringLiteral("todos/72.json"), todoRecord(72, 3, before)); // old
    h.server.on(QStringLiteral("todos/73.json"), todoRecord(73, owner, after));
    h.server.on(QStringLiteral("todos/74.json"), todoRecord(74, 3, before));
    h.server.on(QStringLiteral("my/assignments.json"),
                QJsonObject{{"priorities", QJsonArray{item(71), item(80, "Message"), QJsonObject{{"type", "todo"}}}},
                            {"non_priorities", QJsonArray{item(72, "TODO"), item(73)}}});
    // The first series ends deferred before the assignments (a further comments page).
    serveThread(h.server, {});
    h.server.onPaged(commentsOf10, QJsonArray{record(22, 3, after)}, 1);
    h.server.on(commentsOf10, QJsonArray(), {{"page", "2"}});
    const auto connector = h.connector();

    const Collection first = pass(connector);
    EXPECT_EQ(cursorOf(first).value("assignmentsBaseline"), QJsonValue(false));
    EXPECT_EQ(cursorOf(first).value("assignments").toArray(), QJsonArray());

    // Without a baseline the dates decide: the old open to-do is not news.
    qsizetype before = h.server.count();
    const Collection second = pass(connector, first.cursor);
    const QStringList reads = h.server.calls(before);
    EXPECT_TRUE(reads.contains("todos/71.json") && reads.contains("todos/72.json") && reads.contains("todos/73.json"));
    EXPECT_FALSE(reads.contains("todos/80.json")) << "only to-dos are read";
    ASSERT_EQ(idsOf(second), QStringList{"basecamp:99:5:71"});
    EXPECT_EQ(second.threads[0].entries[0].text, QStringLiteral("To-do 71")) << "the title when there is no content";
    EXPECT_EQ(second.threads[0].subject, QStringLiteral("Project 5"));
    EXPECT_EQ(cursorOf(second).keys(), (QStringList{"assignments", "checkedAt"}));
    EXPECT_EQ(cursorOf(second).value("assignments").toArray(), (QJsonArray{"71", "80", "", "72", "73"}));

    // With a baseline an assignment missing from it is new whatever its dates; known ones are not read.
    h.server.on(QStringLiteral("my/assignments.json"),
                QJsonObject{{"priorities", QJsonArray{item(71), item(74), QJsonValue(5)}},
                            {"non_priorities", QJsonArray{item(72)}}});
    before = h.server.count();
    const Collection third = pass(connector, second.cursor);
    EXPECT_FALSE(h.server.calls(before).contains("todos/71.json"));
    EXPECT_FALSE(h.server.calls(before).contains("todos/74.json")) << "\"priorities\" holds a non-object: ignored";
    EXPECT_TRUE(third.threads.isEmpty());
    EXPECT_EQ(cursorOf(third).value("assignments").toArray(), (QJsonArray{"72"}));

    h.server.on(QStringLiteral("my/assignments.json"),
                QJsonObject{{"priorities", QJsonArray{item(72), item(74)}}, {"non_priorities", QJsonArray()}});
    const Collection fourth = pass(connector, third.cursor);
    EXPECT_EQ(idsOf(fourth), QStringList{"basecamp:99:5:74"});
}

TEST(BasecampCollect, BudgetSpentAmongTheToDos)
{
    Harness h;
    h.server.quiet();
    QJsonArray listed;
    for (int id = 100; id < 115; ++id) {
        QJsonObject parent = message(id, 5, 3, after);
        listed.append(parent);
        h.server.on(QStringLiteral("buckets/5/messages/%1.json").arg(id), parent);
        h.server.on(QStringLiteral("buckets/5/recordings/%1/comments.json").arg(id), QJsonArray());
    }
    h.server.on(recordingsPath, listed, messagesQuery);
    QJsonArray items;
    for (int id = 71; id <= 75; ++id) {
        items.append(QJsonObject{{"id", id}, {"type", "Todo"}});
        QJsonObject todo = record(id, 3, after);
        todo.insert("bucket", QJsonObject{{"id", 5}});
        h.server.on(QStringLiteral("todos/%1.json").arg(id), todo);
    }
    h.server.on(QStringLiteral("my/assignments.json"), QJsonObject{{"priorities", items}});
    const auto connector = h.connector();
    // A series in progress with the comments done and a known list of one old assignment.
    const QString given =
        QStringLiteral(R"({"checkedAt":%1,"assignments":["60"],"completed":["Comment"],"started":721692800})")
            .arg(firstCutoff);

    const Collection first = pass(connector, given);
    const QJsonObject cursor = cursorOf(first);
    EXPECT_EQ(cursor.value("assignments").toArray(), QJsonArray{"60"}) << "the item loop did not finish";
    EXPECT_FALSE(cursor.contains("assignmentsBaseline"));
    QStringList todos;
    for (const QString &unit : sortedStrings(cursor.value("completed")))
        if (unit.startsWith(QLatin1String("todo")))
            todos.append(unit);
    EXPECT_EQ(todos, (QStringList{"todo71", "todo72"}));
    EXPECT_EQ(idsOf(first), (QStringList{"basecamp:99:5:71", "basecamp:99:5:72"})) << "new to the known list";

    const qsizetype before = h.server.count();
    const Collection second = pass(connector, first.cursor);
    EXPECT_EQ(h.server.calls(before),
              (QStringList{"my/profile.json", "my/assignments.json", "todos/73.json", "todos/74.json", "todos/75.json",
                           "chats.json?page=1", "circles.json?page=1"}));
    EXPECT_EQ(cursorOf(second).value("assignments").toArray(), (QJsonArray{"71", "72", "73", "74", "75"}));
}

TEST(BasecampCollect, ChatsAndPings)
{
    Harness h;
    h.server.quiet();
    const auto chatRecord = [](qint64 id, qint64 bucket) {
        return QJsonObject{
            {"id", id},
            {"lines_url",
             QStringLiteral("https://api.example.test/99/buckets/%1/chats/%2/lines.json").arg(bucket).arg(id)},
            {"bucket", QJsonObject{{"id", bucket}, {"name", QStringLiteral("Project %1").arg(bucket)}}},
            {"app_url", QStringLiteral("https://app.example.test/chats/%1").arg(id)}};
    };
    const auto pingRecord = [](qint64 id, const QString &lines, const std::optional<QString> &title) {
        QJsonObject ping{{"id", id}, {"links", QJsonObject{{"lines", lines}}}};
        if (title)
            ping.insert("title", *title);
        return ping;
    };
    const QString mention = QStringLiteral("<x sgid='SGME'></x> please");
    h.server.on(QStringLiteral("chats.json"),
                QJsonArray{chatRecord(7, 5), chatRecord(8, 5), chatRecord(9, 6), QJsonObject{{"id", 11}, {"x", 1}}});
    h.server.on(QStringLiteral("buckets/5/chats/7/lines.json"), QJsonArray{record(1, 3, after, mention)});
    h.server.on(QStringLiteral("buckets/5/chats/8/lines.json"), QJsonArray{record(2, 3, after, "hello")});
    h.server.on(QStringLiteral("buckets/6/chats/9/lines.json"), QJsonArray{record(3, owner, after, "me")});
    h.server.on(QStringLiteral("chats/11/lines.json"), QJsonArray());
    h.server.on(QStringLiteral("circles.json"),
                QJsonArray{pingRecord(300, "https://api.example.test/99/buckets/300/chats/44/lines.json", "Sam, Pat"),
                           pingRecord(301, "https://api.example.test/99/buckets/301/chats/45/lines.json", std::nullopt),
                           pingRecord(302, "https://other.example.test/99/buckets/302/chats/46/lines.json", "x"),
                           pingRecord(303, "https://api.example.test/98/buckets/303/chats/47/lines.json", "x"),
                           pingRecord(304, "https://api.example.test/99/buckets/304/lines.json", "x"),
                           pingRecord(305, "https://api.example.test/99/buckets/305/chats/", "x"),
                           QJsonObject{{"id", 306}, {"links", "x"}}});
    h.server.on(QStringLiteral("buckets/300/chats/44/lines.json"), QJsonArray{record(4, 3, after, "no mention")});
    h.server.on(QStringLiteral("buckets/301/chats/45/lines.json"), QJsonArray{record(5, 3, after, "hi")});
    const auto connector = h.connector();
    connector->setKnownConversations({QStringLiteral("basecamp:99:6:9")});

    const Collection result = pass(connector);
    EXPECT_EQ(idsOf(result),
              (QStringList{"basecamp:99:300:44", "basecamp:99:301:45", "basecamp:99:5:7", "basecamp:99:6:9"}))
        << "a mention in a chat, any line in a ping, the owner's line in a followed chat; sorted by id text";
    EXPECT_EQ(result.threads[0].subject, QStringLiteral("Sam, Pat"));
    EXPECT_EQ(result.threads[1].subject, QStringLiteral("Ping"));
    EXPECT_EQ(result.threads[2].subject, QStringLiteral("Project 5"));
    EXPECT_EQ(result.threads[2].openURL, QStringLiteral("https://app.example.test/chats/7"));
    EXPECT_EQ(result.threads[3].contact, QStringLiteral("Basecamp")) << "only the owner wrote";
    EXPECT_EQ(result.threads[3].handle, QStringLiteral("basecamp:99:"));
    for (const QString &call : h.server.calls())
        EXPECT_FALSE(call.contains(QLatin1String("/46/")) || call.contains(QLatin1String("/47/")) ||
                     call.contains(QLatin1String("304")) || call.contains(QLatin1String("305")));
    EXPECT_TRUE(h.server.calls().contains(QStringLiteral("chats/11/lines.json?page=1"))) << "the fallback path";
    for (const char *unit : {"chat7", "chat8", "chat9", "chat11", "ping44", "ping45", "chats", "pings"})
        EXPECT_TRUE(connector->completed().contains(QString::fromUtf8(unit))) << unit;
    EXPECT_FALSE(connector->completed().contains(QStringLiteral("ping46")));
}

TEST(BasecampCollect, ChatLinesPageDefersAfterItsThread)
{
    Harness h;
    h.server.quiet();
    h.server.on(QStringLiteral("circles.json"),
                QJsonArray{QJsonObject{
                    {"id", 300},
                    {"title", "Pat"},
                    {"links", QJsonObject{{"lines", "https://api.example.test/99/buckets/300/chats/44/lines.json"}}}}});
    const QString lines = QStringLiteral("buckets/300/chats/44/lines.json");
    h.server.onPaged(lines, QJsonArray{record(5, 3, later), record(4, 3, after)}, 1);
    h.server.on(lines, QJsonArray{record(3, 3, before)}, {{"page", "2"}});
    const auto connector = h.connector();

    const Collection first = pass(connector);
    EXPECT_EQ(idsOf(first), QStringList{"basecamp:99:300:44"});
    EXPECT_EQ(cursorOf(first).value("pages").toObject(), (QJsonObject{{lines, 2}}));
    EXPECT_EQ(sortedStrings(cursorOf(first).value("completed")), (QStringList{"Comment", "Message", "chats"}));

    const qsizetype before = h.server.count();
    const Collection second = pass(connector, first.cursor);
    EXPECT_EQ(h.server.calls(before).mid(1),
              (QStringList{"my/assignments.json", "circles.json?page=1", lines + "?page=2"}));
    EXPECT_TRUE(second.threads.isEmpty()) << "page 2 holds only an old line";
    EXPECT_EQ(cursorOf(second).keys(), (QStringList{"assignments", "checkedAt"}));
}

} // namespace
} // namespace BasecampCollectTestsFile
