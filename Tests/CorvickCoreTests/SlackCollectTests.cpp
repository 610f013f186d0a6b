// Slack collection passes against the loopback server: threads of direct conversations and
// channels, the rotation, history page chains, tracked threads and their replies, deferral at each
// kind of request, errors, and the cursor carried from pass to pass.
#include "SlackTestSupport.hpp"

#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace SlackCollectTestsFile {
namespace {

using namespace Corvick;
using namespace SlackTest;
using CorvickTest::runTask;
using CorvickTest::TlsTestServer;
using SlackTest::Harness;
using Kind = SourceConnectorError::Kind;

const QString windowStart = QStringLiteral("1699827200.0");
const QString listing = QStringLiteral(
    "users.conversations?exclude_archived=true&limit=200&types=public_channel%2Cprivate_channel%2Cim%2Cmpim");

QByteArray conversationsReply(const QJsonArray &conversations)
{
    return Json::compact(QJsonObject{{"ok", true}, {"channels", conversations}});
}

QJsonObject channel(const QString &id, const QString &name = {})
{
    return {{"id", id}, {"name", name.isEmpty() ? id.toLower() : name}, {"is_im", false}, {"is_mpim", false}};
}

QJsonObject im(const QString &id, const QString &user = QStringLiteral("U2"))
{
    return {{"id", id}, {"is_im", true}, {"user", user}};
}

QByteArray history(const QJsonArray &messages, const QString &next = {})
{
    return Json::compact(
        QJsonObject{{"ok", true}, {"messages", messages}, {"response_metadata", QJsonObject{{"next_cursor", next}}}});
}

QJsonObject message(const QString &user, const QString &ts, const QString &text)
{
    return {{"type", "message"}, {"user", user}, {"ts", ts}, {"text", text}};
}

// The usual answers: the token check, the people and empty histories.
void standard(Harness &h)
{
    h.slack.on(QStringLiteral("auth.test"), fixture("auth.test.json"));
    h.slack.on(QStringLiteral("conversations.history"), history({}));
    h.slack.on(QStringLiteral("conversations.replies"), history({}));
    for (const char *user : {"U2", "U3", "UBOT"})
        h.slack.on(QStringLiteral("users.info"), fixture(QStringLiteral("users.info.%1.json").arg(user)),
                   {{"user", user}});
}

Collection pass(SlackConnector &slack, std::optional<QString> cursor = std::nullopt)
{
    return runTask(slack.collect(std::move(cursor)));
}

SlackCursor cursorOf(const Collection &collection)
{
    return SlackCursor::decode(collection.cursor.value_or(QString()).toUtf8());
}

// The channel parameter of each history request from request number `from` on.
QStringList historyOrder(const FakeSlack &slack, qsizetype from = 0)
{
    QStringList order;
    for (const Request &request : slack.of(QStringLiteral("conversations.history"), from))
        order.append(request.query.value("channel"));
    return order;
}

// `count` channels named A00, A01, ... whose histories are empty; they sort before "C" and "D".
QJsonArray fillers(int count, bool direct = false)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const QString id = (direct ? QStringLiteral("D0") : QStringLiteral("A")) +
                           QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        list.append(direct ? im(id) : channel(id));
    }
    return list;
}

QJsonArray operator+(QJsonArray a, const QJsonObject &b)
{
    a.append(b);
    return a;
}

TEST(SlackCollect, DirectAndChannelThreads)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), fixture("users.conversations.json"));
    h.slack.on(QStringLiteral("conversations.history"), fixture("conversations.history.D1.json"), {{"channel", "D1"}});
    h.slack.on(QStringLiteral("conversations.history"), fixture("conversations.history.C1.json"), {{"channel", "C1"}});
    const auto slack = h.connector();
    const Collection result = pass(*slack);

    EXPECT_EQ(h.slack.calls(),
              (QStringList{"auth.test", listing, "conversations.history?channel=D1&limit=200&oldest=" + windowStart,
                           "users.info?user=U2", "conversations.history?channel=G1&limit=200&oldest=" + windowStart,
                           "conversations.history?channel=C1&limit=200&oldest=" + windowStart, "users.info?user=U3"}));
    for (const Request &request : h.slack.requests()) {
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + token.toLatin1());
        EXPECT_EQ(request.headers.value("accept"), "application/json");
        EXPECT_FALSE(request.headers.contains("user-agent"));
    }

    ASSERT_EQ(result.threads.size(), 2);
    const ThreadCtx &dm = result.threads[0];
    EXPECT_EQ(dm.id, QStringLiteral("slack:T1:D1"));
    EXPECT_EQ(dm.source, Source::slack);
    EXPECT_EQ(dm.contact, QStringLiteral("Bo Chen"));
    EXPECT_EQ(dm.subject, QStringLiteral("DM"));
    EXPECT_EQ(dm.handle, QStringLiteral("slack:T1:U2"));
    EXPECT_EQ(dm.line, QStringLiteral("Crew"));
    EXPECT_EQ(dm.lineId, QStringLiteral("T1"));
    EXPECT_FALSE(dm.isGroup);
    EXPECT_EQ(dm.openURL, QStringLiteral("slack://channel?team=T1&id=D1&message=1699990000.000200"));
    EXPECT_EQ(slack->openURL(dm), QUrl(dm.openURL));
    ASSERT_EQ(dm.entries.size(), 2);
    EXPECT_EQ(dm.entries[0].who, Entry::Who::me);
    EXPECT_EQ(dm.entries[0].name, QStringLiteral("You"));
    EXPECT_TRUE(dm.entries[0].handles);
    EXPECT_EQ(dm.entries[0].at, QDateTime::fromMSecsSinceEpoch(1699980000000, QTimeZone::utc()));
    EXPECT_EQ(dm.entries[1].who, Entry::Who::them);
    EXPECT_EQ(dm.entries[1].name, QStringLiteral("Bo Chen"));
    EXPECT_EQ(dm.entries[1].text,
              QStringLiteral("Can you send the quote for job 7 (https://example.com/job/7) & the deck?"));
    EXPECT_FALSE(dm.entries[1].handles);
    EXPECT_FALSE(dm.vip || dm.isSnapshot || dm.snapshotTranscript || dm.bulk);
    EXPECT_TRUE(dm.participants.isEmpty());

    // In the channel only the message that mentions the owner counts; the join notice and the
    // message for everybody produce nothing.
    const ThreadCtx &mention = result.threads[1];
    EXPECT_EQ(mention.id, QStringLiteral("slack:T1:C1:1699995000.000300"));
    EXPECT_EQ(mention.subject, QStringLiteral("#general"));
    EXPECT_TRUE(mention.isGroup);
    EXPECT_EQ(mention.contact, QStringLiteral("Ada Park"));
    ASSERT_EQ(mention.entries.size(), 1);
    EXPECT_EQ(mention.entries[0].text, QStringLiteral("@You can you review the schedule?"));

    EXPECT_EQ(result.cursor,
              QStringLiteral(
                  R"({"channels":{"C1":1699995000.0003,"D1":1699990000.0002,"G1":1699827200},)"
                  R"("historyFloors":{},"historyNewest":{},"historyPages":{},"nextChannel":0,"nextDirect":0,)"
                  R"("olderIndex":{"C1":0,"D1":0,"G1":0},"parentActivity":{"D1:1699980000.000100":1699980000.0001},)"
                  R"("parents":{"D1":["1699980000.000100"]},"peers":{"C1":"U3","D1":"U2"},)"
                  R"("savedGroups":{"G1":"{}"},"savedOldest":{"G1":1699827200}})"));
    EXPECT_TRUE(slack->knownConversations().contains(QStringLiteral("slack:T1:D1")));
    EXPECT_EQ(slack->status(), ConnectorStatus::ready);

    // The next pass asks only for what is newer, and for the latest page of the direct conversation,
    // whose thread the owner's message may have started; it finds nothing new.
    const qsizetype before = h.slack.count();
    h.slack.on(QStringLiteral("conversations.history"), history({}),
               {{"channel", "D1"}, {"oldest", "1699990000.0002"}});
    h.slack.on(QStringLiteral("conversations.history"), history({}),
               {{"channel", "C1"}, {"oldest", "1699995000.0003"}});
    const Collection second = pass(*slack, result.cursor);
    EXPECT_TRUE(second.threads.isEmpty());
    EXPECT_EQ(h.slack.calls().mid(before),
              (QStringList{"auth.test", listing, "conversations.history?channel=D1&limit=200&oldest=1699990000.0002",
                           "conversations.history?channel=D1&limit=200",
                           "conversations.history?channel=G1&limit=200&oldest=" + windowStart,
                           "conversations.history?channel=C1&limit=200&oldest=1699995000.0003"}));
}

// A direct conversation as Slack's history returns it: a file shared without a word, and a text
// with mentions, a channel and a link. The entries read as a person reads them.
TEST(SlackCollect, FileOnlyMessagesAndFormattingReadAsShown)
{
    Harness h;
    standard(h);
    // The owner's channels name the channel references that carry no name.
    h.slack.on(QStringLiteral("users.conversations"),
               conversationsReply({im(QStringLiteral("D1")), channel(QStringLiteral("C1"), QStringLiteral("crew"))}));
    const QJsonObject shared{{"type", "message"},
                             {"subtype", "file_share"},
                             {"text", ""},
                             {"user", "U2"},
                             {"upload", true},
                             {"display_as_bot", false},
                             {"ts", "1699990000.000100"},
                             {"files", QJsonArray{QJsonObject{{"id", "F0S43P1CZ"},
                                                              {"name", "gutter-quote.pdf"},
                                                              {"title", "Gutter quote"},
                                                              {"mimetype", "application/pdf"},
                                                              {"filetype", "pdf"}},
                                                  QJsonObject{{"id", "F0S43P1DA"}, {"mode", "tombstone"}}}}};
    const QJsonObject gone{{"type", "message"},
                           {"text", ""},
                           {"user", "U2"},
                           {"ts", "1699990000.000150"},
                           {"files", QJsonArray{QJsonObject{{"id", "F1"}, {"mode", "hidden_by_limit"}}}}};
    const QJsonObject formatted =
        message(QStringLiteral("U2"), QStringLiteral("1699990000.000200"),
                QStringLiteral("<@U3> and <@U061F7AUR|egon>: see <#C012AB3CD|general>, <!here> "
                               "<https://example.com/q/7|the quote> &amp; <mailto:bob@example.com|bob@example.com>; "
                               "<!subteam^SAZ94GDB8> in <#C1> or <#C05AD7DD0AW|>"));
    // A file shared with a comment, as the file_share subtype's example in Slack's API docs: the words
    // and the file's name both.
    QJsonObject commented = shared;
    commented.insert("text", "Here is the signed one");
    commented.insert("ts", "1699990000.000250");
    commented.insert("files", QJsonArray{QJsonObject{{"id", "F2"}, {"name", "lease-signed.pdf"}}});
    h.slack.on(QStringLiteral("conversations.history"), history({commented, formatted, gone, shared}),
               {{"channel", "D1"}});
    const auto slack = h.connector();
    const Collection result = pass(*slack);

    ASSERT_EQ(result.threads.size(), 1);
    QStringList texts;
    for (const Entry &entry : result.threads[0].entries)
        texts.append(entry.text);
    EXPECT_EQ(texts, (QStringList{"[file: gutter-quote.pdf]", "[file]",
                                  "@Ada Park and @egon: see #general, @here the quote (https://example.com/q/7) & "
                                  "bob@example.com; @group in #crew or #channel",
                                  "Here is the signed one\n[file: lease-signed.pdf]"}));
}

// A group DM with a Slack Connect guest whom "users.info" does not know, and a channel thread the
// owner answers: each entry keeps its own author, the thread keeps the handle of the member who
// wrote last, and the other authors are its participants.
TEST(SlackCollect, GroupEntriesKeepTheirOwnAuthors)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"),
               conversationsReply({channel(QStringLiteral("C1"), QStringLiteral("general")),
                                   QJsonObject{{"id", "G1"}, {"name", "mpdm-sam--bo--guest-1"}, {"is_mpim", true}}}));
    h.slack.on(QStringLiteral("users.info"), R"({"ok":false,"error":"user_not_found"})", {{"user", "U0EXTERN1"}});
    h.slack.on(QStringLiteral("conversations.history"),
               history({message("U2", "1699990000.000300", "I'll book the room"),
                        message("UME", "1699990000.000200", "Friday works for me"),
                        message("U0EXTERN1", "1699990000.000100", "External partner here: can we meet Friday?")}),
               {{"channel", "G1"}});
    const QString parentTs = QStringLiteral("1699950000.000100");
    QJsonObject parent = message("U2", parentTs, "<@UME> who takes the Elm St job?");
    parent.insert("thread_ts", parentTs);
    parent.insert("reply_count", 2);
    parent.insert("reply_users", QJsonArray{"UME", "U3"});
    parent.insert("latest_reply", "1699960000.000300");
    QJsonObject own = message("UME", "1699955000.000200", "I will");
    own.insert("thread_ts", parentTs);
    own.insert("parent_user_id", "U2");
    QJsonObject last = message("U3", "1699960000.000300", "Thanks, I'll send the address");
    last.insert("thread_ts", parentTs);
    last.insert("parent_user_id", "U2");
    h.slack.on(QStringLiteral("conversations.history"), history({parent}), {{"channel", "C1"}});
    h.slack.on(QStringLiteral("conversations.replies"), history({parent, own, last}), {{"ts", parentTs}});
    const auto slack = h.connector();
    const Collection result = pass(*slack);

    ASSERT_EQ(result.threads.size(), 2);
    const ThreadCtx &group = result.threads[0];
    EXPECT_EQ(group.id, QStringLiteral("slack:T1:G1"));
    EXPECT_EQ(group.handle, QStringLiteral("slack:T1:U2"));
    EXPECT_EQ(group.contact, QStringLiteral("Bo Chen"));
    EXPECT_EQ(group.participants, (QStringList{"slack:T1:U0EXTERN1", "slack:T1:U2"}));
    const ThreadCtx &thread = result.threads[1];
    EXPECT_EQ(thread.id, "slack:T1:C1:" + parentTs);
    EXPECT_EQ(thread.handle, QStringLiteral("slack:T1:U3"));
    EXPECT_EQ(thread.participants, (QStringList{"slack:T1:U2", "slack:T1:U3"}));

    // What the ledger keeps of each entry: who wrote it, under which name and address.
    const auto written = [](const ThreadCtx &thread) {
        QStringList lines;
        for (const Entry &entry : thread.entries) {
            const LedgerMessage message = LedgerMessage::fromThread(thread, entry);
            lines.append(toWord(message.direction) + QLatin1Char(' ') + message.handle + QLatin1Char(' ') +
                         message.name + QStringLiteral(": ") + message.text);
        }
        return lines;
    };
    EXPECT_EQ(written(group),
              (QStringList{"inbound slack:T1:U0EXTERN1 Unknown Slack user: External partner here: can we meet Friday?",
                           "outbound slack:T1:UME You: Friday works for me",
                           "inbound slack:T1:U2 Bo Chen: I'll book the room"}));
    EXPECT_EQ(written(thread), (QStringList{"inbound slack:T1:U2 Bo Chen: @You who takes the Elm St job?",
                                            "outbound slack:T1:UME You: I will",
                                            "inbound slack:T1:U3 Ada Park: Thanks, I'll send the address"}));
}

// A message shared from a channel has no text of its own: it reads as the shared message, with
// whose it was.
TEST(SlackCollect, SharedMessageReadsAsWhatItShares)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({im(QStringLiteral("D1"))}));
    QJsonObject shared = message("U2", "1699990000.000100", "");
    shared.insert("attachments",
                  QJsonArray{QJsonObject{{"ts", "1699980000.000900"},
                                         {"author_id", "U3"},
                                         {"channel_id", "C07KTH1T4CQ"},
                                         {"channel_name", "general"},
                                         {"is_msg_unfurl", true},
                                         {"is_share", true},
                                         {"text", "<@UME> the Elm St keys are under the mat"},
                                         {"fallback", "[November 14th, 2023 4:40 PM] ada: the Elm St keys are under "
                                                      "the mat"},
                                         {"author_name", "Ada Park"},
                                         {"author_subname", "Ada Park"},
                                         {"footer", "Posted in #general"}}});
    QJsonObject fallbackOnly = message("U2", "1699990000.000200", "");
    fallbackOnly.insert("attachments", QJsonArray{QJsonObject{{"is_share", true}, {"fallback", "Gate code 4412"}}});
    QJsonObject unfurl = message("U2", "1699990000.000300", "");
    unfurl.insert("attachments", QJsonArray{QJsonObject{{"text", "a link preview"}, {"fallback", "preview"}}});
    h.slack.on(QStringLiteral("conversations.history"), history({unfurl, fallbackOnly, shared}), {{"channel", "D1"}});
    const auto slack = h.connector();
    const Collection result = pass(*slack);

    ASSERT_EQ(result.threads.size(), 1);
    QStringList texts;
    for (const Entry &entry : result.threads[0].entries)
        texts.append(entry.name.value_or(QString()) + QStringLiteral(": ") + entry.text);
    EXPECT_EQ(texts, (QStringList{"Bo Chen: [shared from Ada Park] @You the Elm St keys are under the mat",
                                  "Bo Chen: [shared] Gate code 4412", "Bo Chen: "}));
}

TEST(SlackCollect, RotationOrder)
{
    Harness h;
    standard(h);
    QJsonArray list;
    for (const char *id : {"D0", "D1"})
        list.append(im(id));
    list.append(channel("C1"));
    for (const char *id : {"D2", "D3", "D4"})
        list.append(im(id));
    list.append(channel("C0"));
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply(list));
    const auto slack = h.connector();
    const Collection first = pass(*slack);
    EXPECT_EQ(historyOrder(h.slack), (QStringList{"D0", "D1", "C0", "D2", "D3", "C1", "D4"}));
    EXPECT_EQ(cursorOf(first).nextDirect, 0);
    EXPECT_EQ(cursorOf(first).nextChannel, 0);

    const std::vector<std::pair<const char *, QStringList>> cases{
        {R"({"channels":{},"parents":{},"nextDirect":3,"nextChannel":1})", {"D3", "D4", "C1", "D0", "D1", "C0", "D2"}},
        {R"({"channels":{},"parents":{},"nextDirect":-4,"nextChannel":7})", {"D0", "D1", "C1", "D2", "D3", "C0", "D4"}},
    };
    for (const auto &[cursor, order] : cases) {
        const qsizetype from = h.slack.count();
        pass(*slack, QString::fromLatin1(cursor));
        EXPECT_EQ(historyOrder(h.slack, from), order) << cursor;
    }
}

TEST(SlackCollect, EmptyWorkspaceAndUnreadableCursors)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({}));
    const auto slack = h.connector();
    const QString empty = QStringLiteral(R"({"channels":{},"parents":{}})");
    // A cursor that does not decode would fail every later pass, as the engine keeps it: the pass
    // starts afresh instead.
    for (const std::optional<QString> &input :
         {std::optional<QString>(), std::optional<QString>(empty), std::optional<QString>("{}"),
          std::optional<QString>("not json"), std::optional<QString>(R"({"channels":[],"parents":{}})"),
          std::optional<QString>(R"({"channels":{},"parents":{},"extra":1})")}) {
        const Collection result = pass(*slack, input);
        EXPECT_TRUE(result.threads.isEmpty());
        EXPECT_EQ(result.cursor, empty) << input.value_or("(none)").toStdString();
        EXPECT_EQ(slack->status(), ConnectorStatus::ready);
    }

    // Entries of conversations not listed stay; per-thread entries of threads no longer tracked go.
    const Collection kept = pass(
        *slack,
        QStringLiteral(
            R"({"channels":{"C9":5},"parents":{"C9":["1.0"]},"pending":{"C9":["2.0"]},"olderIndex":{"C9":1},)"
            R"("parentActivity":{"C9:1.0":3,"C9:2.0":4},"parentReads":{"C8:1.0":1},"replyPages":{"C9:1.0":"r"},)"
            R"("replyFloors":{"C9:2.0":2},"savedGroups":{"C9":"{}"},"savedOldest":{"C9":1},"peers":{"C9":"U2"}})"));
    EXPECT_EQ(kept.cursor,
              QStringLiteral(
                  R"({"channels":{"C9":5},"olderIndex":{"C9":1},"parentActivity":{"C9:1.0":3},)"
                  R"("parentReads":{},"parents":{"C9":["1.0"]},"peers":{"C9":"U2"},"pending":{"C9":["2.0"]},)"
                  R"("replyFloors":{},"replyPages":{"C9:1.0":"r"},"savedGroups":{"C9":"{}"},"savedOldest":{"C9":1}})"));
}

TEST(SlackCollect, FailuresEndThePassWithoutACursor)
{
    struct Case
    {
        const char *name;
        QString method;
        QByteArray response;
        std::optional<Kind> kind; // none: an error that is not a SourceConnectorError
        qint64 waitMs = 0;        // for rateLimited: notBefore - now
    };
    const auto raw = [](int status, QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = {}) {
        return TlsTestServer::response(status, headers, body);
    };
    const QByteArray looping = R"({"ok":true,"channels":[],"response_metadata":{"next_cursor":"same"}})";
    const std::vector<Case> cases{
        {"401", "auth.test", raw(401), Kind::reconnect},
        {"403", "auth.test", raw(403), Kind::inaccessible},
        {"404", "auth.test", raw(404), Kind::inaccessible},
        {"429", "auth.test", raw(429), Kind::rateLimited, 2000},
        {"429 seconds", "auth.test", raw(429, {{"Retry-After", "30"}}), Kind::rateLimited, 30000},
        {"429 past date", "auth.test", raw(429, {{"Retry-After", "Tue, 14 Nov 2023 20:00:00 GMT"}}), Kind::rateLimited,
         1000},
        {"429 future date", "auth.test", raw(429, {{"Retry-After", "Tue, 14 Nov 2023 22:15:00 GMT"}}),
         Kind::rateLimited, 100000},
        {"429 junk", "auth.test", raw(429, {{"Retry-After", "later"}}), Kind::rateLimited, 2000},
        {"301", "auth.test", raw(301, {{"Location", "https://api.example.test/elsewhere"}}), Kind::invalidResponse},
        {"500", "auth.test", raw(500), Kind::invalidResponse},
        {"not JSON", "auth.test", raw(200, {}, "busy"), std::nullopt},
        {"a web page", "auth.test", raw(200, {{"Content-Type", "text/html"}}, "<html>busy</html>"),
         Kind::invalidResponse},
        {"ok as text", "auth.test", raw(200, {}, R"({"ok":"true"})"), Kind::invalidResponse},
        {"not_in_channel", "auth.test", raw(200, {}, R"({"ok":false,"error":"not_in_channel"})"), Kind::inaccessible},
        {"repeated next_cursor", "users.conversations", raw(200, {}, looping), Kind::invalidResponse},
        {"listing revoked", "users.conversations", raw(200, {}, R"({"ok":false,"error":"token_revoked"})"),
         Kind::reconnect},
        {"history 500", "conversations.history", raw(500), Kind::invalidResponse},
        {"history not JSON", "conversations.history", raw(200, {}, R"({"ok":true,"messages":[{"ts":"1"})"),
         std::nullopt},
        {"history ok as text", "conversations.history", raw(200, {}, R"({"ok":"true","messages":[]})"),
         Kind::invalidResponse},
        {"history revoked", "conversations.history", raw(200, {}, R"({"ok":false,"error":"token_revoked"})"),
         Kind::reconnect},
    };
    for (const Case &test : cases) {
        Harness h;
        standard(h);
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply({channel("C1")}));
        h.slack.on(QStringLiteral("users.conversations"), looping, {{"cursor", "same"}});
        h.slack.onRaw(test.method, test.response);
        const auto slack = h.connector();
        std::optional<Kind> kind;
        bool threw = false;
        QDateTime notBefore;
        try {
            pass(*slack);
        } catch (const SourceConnectorError &error) {
            threw = true;
            kind = error.kind();
            notBefore = error.notBefore();
            EXPECT_FALSE(error.description().contains(token)) << test.name;
        } catch (const std::exception &) {
            threw = true;
        }
        EXPECT_TRUE(threw) << test.name;
        EXPECT_EQ(kind, test.kind) << test.name;
        EXPECT_EQ(slack->status(), kind == Kind::reconnect ? ConnectorStatus::needsReconnect : ConnectorStatus::ready)
            << test.name;
        EXPECT_EQ(slack->api().remaining(), std::nullopt) << test.name << ": the API pass is closed";
        if (kind == Kind::rateLimited) {
            EXPECT_EQ(now.msecsTo(notBefore), test.waitMs) << test.name;
            const qsizetype sent = h.slack.count();
            EXPECT_EQ(errorKind([&] { pass(*slack); }), Kind::rateLimited) << test.name;
            EXPECT_EQ(h.slack.count(), sent) << test.name << ": nothing is sent while the wait lasts";
        }
    }

    // A refused connection, and a missing token, which also needs reconnecting until a pass succeeds.
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({}));
    ConnectorKit::URLSessionTransport::Options options;
    options.connectTo = TlsTestServer::refusingConnectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    SlackConnector refused(h.workspace, now, h.secrets, std::make_shared<ConnectorKit::URLSessionTransport>(options),
                           h.clock, 48.0, base);
    EXPECT_EQ(errorKind([&] { pass(refused); }), Kind::invalidResponse);

    const auto slack = h.connector();
    h.store->values.clear();
    EXPECT_EQ(errorText([&] { pass(*slack); }), QStringLiteral("Reconnect Slack"));
    EXPECT_EQ(slack->status(), ConnectorStatus::needsReconnect);
    EXPECT_EQ(h.slack.count(), 0);
    h.store->values.insert(QStringLiteral("slack:T1"), token);
    pass(*slack);
    EXPECT_EQ(slack->status(), ConnectorStatus::ready);
}

TEST(SlackCollect, HistoryPageChainAcrossPasses)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({channel("C1")}));
    const auto page = [](double first, int count) {
        QJsonArray messages;
        for (int i = count - 1; i >= 0; --i)
            messages.append(message("U2", QString::number(qint64(first) + i) + ".000100", "news"));
        return messages;
    };
    h.slack.on(QStringLiteral("conversations.history"), history(page(1699900000, 3), "h2"),
               {{"channel", "C1"}, {"oldest", windowStart}});
    h.slack.on(QStringLiteral("conversations.history"), history(page(1699890000, 3), "h3"), {{"cursor", "h2"}});
    h.slack.on(QStringLiteral("conversations.history"), history(page(1699880000, 2)), {{"cursor", "h3"}});
    const auto slack = h.connector();

    const Collection first = pass(*slack);
    SlackCursor cursor = cursorOf(first);
    EXPECT_EQ(cursor.channels.value("C1"), 1699827200.0);
    EXPECT_EQ(cursor.historyPages, (QMap<QString, QString>{{"C1", "h2"}}));
    EXPECT_EQ(cursor.historyFloors, (QMap<QString, double>{{"C1", 1699827200.0}}));
    EXPECT_EQ(cursor.historyNewest, (QMap<QString, double>{{"C1", 1699900002.0001}}));

    const Collection second = pass(*slack, first.cursor);
    cursor = cursorOf(second);
    EXPECT_EQ(cursor.channels.value("C1"), 1699827200.0);
    EXPECT_EQ(cursor.historyPages, (QMap<QString, QString>{{"C1", "h3"}}));
    EXPECT_EQ(cursor.historyNewest, (QMap<QString, double>{{"C1", 1699900002.0001}}));

    // The window moves on, but the chain keeps the floor it started with.
    h.clock.advanceSeconds(3600);
    const Collection third = pass(*slack, second.cursor);
    cursor = cursorOf(third);
    EXPECT_EQ(cursor.channels.value("C1"), 1699900002.0001) << "the newest message of the whole chain";
    EXPECT_TRUE(cursor.historyPages->isEmpty());
    EXPECT_TRUE(cursor.historyFloors->isEmpty());
    EXPECT_TRUE(cursor.historyNewest->isEmpty());
    const auto requests = h.slack.of(QStringLiteral("conversations.history"));
    ASSERT_EQ(requests.size(), 3);
    for (const Request &request : requests)
        EXPECT_EQ(request.query.value("oldest"), windowStart);
    EXPECT_FALSE(requests[0].query.contains("cursor"));
    EXPECT_EQ(requests[1].query.value("cursor"), QStringLiteral("h2"));
    EXPECT_EQ(requests[2].query.value("cursor"), QStringLiteral("h3"));
}

TEST(SlackCollect, TrackedThreadAndItsReplies)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({channel("C1", "general")}));
    const QString parentTs = QStringLiteral("1699950000.000100");
    const QJsonObject parent = message("UME", parentTs, "Who can take the Friday job?");
    h.slack.on(QStringLiteral("conversations.history"), history({parent}),
               {{"channel", "C1"}, {"oldest", windowStart}});
    const auto slack = h.connector();

    // The owner's top-level message is tracked but not due, and produces nothing by itself.
    const Collection first = pass(*slack);
    EXPECT_TRUE(first.threads.isEmpty());
    SlackCursor cursor = cursorOf(first);
    EXPECT_EQ(cursor.parents.value("C1"), QStringList{parentTs});
    EXPECT_EQ(cursor.parentActivity->value("C1:" + parentTs), 1699950000.0001);
    EXPECT_EQ(cursor.parentReads->value("C1:" + parentTs), 1699950000.0001);
    EXPECT_TRUE(h.slack.of(QStringLiteral("conversations.replies")).isEmpty());

    // Replies arrive: the latest page shows them, the thread is due and its replies are read.
    QJsonObject withReplies = parent;
    withReplies.insert("reply_count", 2);
    withReplies.insert("latest_reply", "1699960000.000300");
    withReplies.insert("reply_users", QJsonArray{"U2"});
    withReplies.insert("thread_ts", parentTs);
    h.slack.on(QStringLiteral("conversations.history"), history({withReplies}), {{"channel", "C1"}, {"limit", "200"}});
    h.slack.on(QStringLiteral("conversations.history"), history({}),
               {{"channel", "C1"}, {"oldest", "1699950000.0001"}});
    QJsonObject reply1 = message("U2", "1699955000.000200", "I can");
    reply1.insert("thread_ts", parentTs);
    QJsonObject reply2 = message("U2", "1699960000.000300", "<@UME> what time?");
    reply2.insert("thread_ts", parentTs);
    h.slack.on(QStringLiteral("conversations.replies"), history({withReplies, reply1, reply2}), {{"ts", parentTs}});
    const qsizetype before = h.slack.count();
    const Collection second = pass(*slack, first.cursor);
    EXPECT_EQ(h.slack.calls().mid(before),
              (QStringList{"auth.test", listing, "conversations.history?channel=C1&limit=200&oldest=1699950000.0001",
                           "conversations.history?channel=C1&limit=200",
                           "conversations.replies?channel=C1&limit=200&oldest=1699950000.0001&ts=" + parentTs,
                           "users.info?user=U2"}));
    ASSERT_EQ(second.threads.size(), 1);
    const ThreadCtx &thread = second.threads[0];
    EXPECT_EQ(thread.id, "slack:T1:C1:" + parentTs);
    EXPECT_EQ(thread.subject, QStringLiteral("#general"));
    EXPECT_EQ(thread.contact, QStringLiteral("Bo Chen"));
    EXPECT_EQ(thread.openURL, QStringLiteral("slack://channel?team=T1&id=C1&message=1699960000.000300"));
    ASSERT_EQ(thread.entries.size(), 3);
    EXPECT_EQ(thread.entries[0].who, Entry::Who::me);
    EXPECT_EQ(thread.entries[2].text, QStringLiteral("@You what time?"));
    cursor = cursorOf(second);
    EXPECT_EQ(cursor.parentReads->value("C1:" + parentTs), 1699960000.0003);
    EXPECT_EQ(cursor.parentActivity->value("C1:" + parentTs), 1699960000.0003);
    EXPECT_FALSE(cursor.pending && cursor.pending->contains("C1"));

    // Nothing new: no thread, but the idle thread is re-read in rotation from where it was handed on.
    h.slack.on(QStringLiteral("conversations.replies"), history({}), {{"ts", parentTs}, {"oldest", "1699960000.0003"}});
    const qsizetype third = h.slack.count();
    EXPECT_TRUE(pass(*slack, second.cursor).threads.isEmpty());
    const auto replies = h.slack.of(QStringLiteral("conversations.replies"), third);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].query.value("oldest"), QStringLiteral("1699960000.0003"));
}

TEST(SlackCollect, ChannelNotFoundIsSkipped)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({channel("C1"), channel("C2")}));
    h.slack.on(QStringLiteral("conversations.history"), R"({"ok":false,"error":"channel_not_found"})",
               {{"channel", "C1"}});
    const auto slack = h.connector();
    const Collection result = pass(*slack, QStringLiteral(R"({"channels":{"C1":1699900000},"parents":{}})"));
    const SlackCursor cursor = cursorOf(result);
    EXPECT_EQ(historyOrder(h.slack), (QStringList{"C1", "C2"}));
    EXPECT_EQ(cursor.channels, (QMap<QString, double>{{"C1", 1699900000}, {"C2", 1699827200}}));
    EXPECT_FALSE(cursor.olderIndex->contains("C1"));
    EXPECT_EQ(cursor.nextChannel, 0);
}

// A client answering inside a thread of a one-to-one conversation: the reply shows only in
// "conversations.replies", while the history lists the parent with "reply_count", "reply_users"
// and "latest_reply" (Slack's API docs, conversations.replies and message threading).
TEST(SlackCollect, OneToOneThreadRepliesAreRead)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({im("D1")}));
    const QString parentTs = QStringLiteral("1699950000.000100");
    const QJsonObject parent = message("UME", parentTs, "The estimate for the gutters is attached");
    h.slack.on(QStringLiteral("conversations.history"), history({parent}),
               {{"channel", "D1"}, {"oldest", windowStart}});
    const auto slack = h.connector();
    const Collection first = pass(*slack);
    EXPECT_TRUE(first.threads.isEmpty());
    EXPECT_EQ(cursorOf(first).parents.value("D1"), QStringList{parentTs});

    QJsonObject withReply = parent;
    withReply.insert("thread_ts", parentTs);
    withReply.insert("reply_count", 1);
    withReply.insert("reply_users_count", 1);
    withReply.insert("latest_reply", "1699960000.000300");
    withReply.insert("reply_users", QJsonArray{"U2"});
    h.slack.on(QStringLiteral("conversations.history"), history({withReply}), {{"channel", "D1"}, {"limit", "200"}});
    h.slack.on(QStringLiteral("conversations.history"), history({}),
               {{"channel", "D1"}, {"oldest", "1699950000.0001"}});
    QJsonObject reply = message("U2", "1699960000.000300", "Looks good, go ahead on Tuesday");
    reply.insert("thread_ts", parentTs);
    reply.insert("parent_user_id", "UME");
    h.slack.on(QStringLiteral("conversations.replies"), history({withReply, reply}), {{"ts", parentTs}});
    const qsizetype before = h.slack.count();
    const Collection second = pass(*slack, first.cursor);
    EXPECT_EQ(h.slack.calls().mid(before),
              (QStringList{"auth.test", listing, "conversations.history?channel=D1&limit=200&oldest=1699950000.0001",
                           "conversations.history?channel=D1&limit=200",
                           "conversations.replies?channel=D1&limit=200&oldest=" + windowStart + "&ts=" + parentTs}));
    ASSERT_EQ(second.threads.size(), 1);
    const ThreadCtx &thread = second.threads[0];
    EXPECT_EQ(thread.id, "slack:T1:D1:" + parentTs);
    EXPECT_EQ(thread.subject, QStringLiteral("DM"));
    EXPECT_FALSE(thread.isGroup);
    EXPECT_EQ(thread.contact, QStringLiteral("Bo Chen"));
    EXPECT_EQ(thread.handle, QStringLiteral("slack:T1:U2"));
    ASSERT_EQ(thread.entries.size(), 2);
    EXPECT_EQ(thread.entries[1].who, Entry::Who::them);
    EXPECT_EQ(thread.entries[1].text, QStringLiteral("Looks good, go ahead on Tuesday"));

    // Read once: the next pass finds nothing new in the latest page and re-reads no idle thread.
    const qsizetype third = h.slack.count();
    EXPECT_TRUE(pass(*slack, second.cursor).threads.isEmpty());
    EXPECT_TRUE(h.slack.of(QStringLiteral("conversations.replies"), third).isEmpty());
}

// Records of Slack's own in a one-to-one conversation, as its API docs list the message subtypes:
// a huddle's thread record and a deleted thread parent's tombstone, both by Slackbot ("USLACKBOT",
// whose users.info says "is_bot": false), and a pinned-item notice. None is a person or an entry:
// the conversation stays the client's, with the client's words only.
TEST(SlackCollect, SlackRecordsAreNeitherPeopleNorEntries)
{
    Harness h;
    standard(h);
    h.slack.on(QStringLiteral("users.info"),
               R"({"ok":true,"user":{"id":"USLACKBOT","name":"slackbot","is_bot":false,"real_name":"Slackbot",)"
               R"("profile":{"real_name":"Slackbot","display_name":"Slackbot"}}})",
               {{"user", "USLACKBOT"}});
    h.slack.on(QStringLiteral("users.conversations"), conversationsReply({im("D1")}));
    const QJsonObject client = message("U2", "1699990000.000100", "Can you come by Thursday?");
    const QJsonObject huddle{{"type", "message"},
                             {"subtype", "huddle_thread"},
                             {"user", "USLACKBOT"},
                             {"text", ""},
                             {"ts", "1699990100.000200"},
                             {"channel", "D1"},
                             {"room", QJsonObject{{"id", "R1"}, {"name", ""}}}};
    const QJsonObject tombstone{{"type", "message"},
                                {"subtype", "tombstone"},
                                {"user", "USLACKBOT"},
                                {"text", "This message was deleted."},
                                {"hidden", true},
                                {"ts", "1699990200.000300"},
                                {"thread_ts", "1699990200.000300"},
                                {"reply_count", 1}};
    const QJsonObject pinned{{"type", "message"},
                             {"subtype", "pinned_item"},
                             {"user", "U2"},
                             {"text", "<@U2> pinned a message to this conversation."},
                             {"ts", "1699990300.000400"}};
    h.slack.on(QStringLiteral("conversations.history"), history({pinned, tombstone, huddle, client}),
               {{"channel", "D1"}});
    const auto slack = h.connector();
    const Collection result = pass(*slack);
    ASSERT_EQ(result.threads.size(), 1);
    const ThreadCtx &thread = result.threads[0];
    EXPECT_EQ(thread.contact, QStringLiteral("Bo Chen"));
    EXPECT_EQ(thread.handle, QStringLiteral("slack:T1:U2"));
    ASSERT_EQ(thread.entries.size(), 1);
    EXPECT_EQ(thread.entries[0].name, QStringLiteral("Bo Chen"));
    EXPECT_EQ(thread.entries[0].text, QStringLiteral("Can you come by Thursday?"));
}

// Each kind of request meeting a spent budget: what the pass keeps, saves and advances. Filler
// conversations with empty histories use up the budget of 35 (the token check and the listing
// take two).
TEST(SlackCollect, DeferralAtEachKindOfRequest)
{
    const QString ts = QStringLiteral("1699950000.000100");
    const QJsonObject mention = message("U2", ts, "<@UME> are we on for Friday?");

    {
        SCOPED_TRACE("first history page");
        Harness h;
        standard(h);
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply(fillers(33) + channel("C5")));
        const auto slack = h.connector();
        const QString input = QStringLiteral(R"({"channels":{"C5":1699900000},"parents":{},"nextDirect":4})");
        const Collection result = pass(*slack, input);
        EXPECT_EQ(h.slack.count(), 35);
        const SlackCursor cursor = cursorOf(result);
        EXPECT_EQ(cursor.nextChannel, 33) << "the next pass starts with the deferred channel";
        EXPECT_EQ(cursor.nextDirect, 4);
        EXPECT_EQ(cursor.channels.value("C5"), 1699900000);
        EXPECT_FALSE(cursor.olderIndex->contains("C5"));
        const qsizetype before = h.slack.count();
        pass(*slack, result.cursor);
        EXPECT_EQ(h.slack.calls().value(before + 2),
                  QStringLiteral("conversations.history?channel=C5&limit=200&oldest=1699900000.0"));
    }
    {
        SCOPED_TRACE("latest page");
        Harness h;
        standard(h);
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply(fillers(32) + channel("C5")));
        h.slack.on(QStringLiteral("conversations.history"), history({mention}, "more"), {{"channel", "C5"}});
        const auto slack = h.connector();
        const QString input = QStringLiteral(R"({"channels":{"C5":1699900000},"parents":{"C5":["1699940000.0"]}})");
        const SlackCursor cursor = cursorOf(pass(*slack, input));
        EXPECT_EQ(h.slack.count(), 35);
        EXPECT_EQ(cursor.nextChannel, 32);
        EXPECT_EQ(cursor.channels.value("C5"), 1699900000);
        EXPECT_FALSE(cursor.historyPages->contains("C5")) << "the page read before the deferral is undone";
        EXPECT_EQ(cursor.parents.value("C5"), QStringList{"1699940000.0"});
    }
    {
        SCOPED_TRACE("replies");
        Harness h;
        standard(h);
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply(fillers(31) + channel("C5")));
        const auto slack = h.connector();
        const QString input = QStringLiteral(
            R"({"channels":{"C5":1699900000},"parents":{"C5":["1699940000.0"]},"pending":{"C5":["1699940000.0"]},)"
            R"("parentActivity":{"C5:1699940000.0":1699945000}})");
        const SlackCursor cursor = cursorOf(pass(*slack, input));
        EXPECT_EQ(h.slack.count(), 35);
        EXPECT_EQ(h.slack.of(QStringLiteral("conversations.replies")).size(), 0);
        EXPECT_EQ(cursor.pending->value("C5"), QStringList{"1699940000.0"}) << "the thread stays due";
        EXPECT_EQ(cursor.channels.value("C5"), 1699900000) << "the visit commits with what it read";
        EXPECT_EQ(cursor.nextChannel, 0);
    }
    {
        SCOPED_TRACE("warm-up");
        Harness h;
        standard(h);
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply(fillers(32) + channel("C5")));
        h.slack.on(QStringLiteral("conversations.history"), history({mention}), {{"channel", "C5"}});
        const auto slack = h.connector();
        const Collection first = pass(*slack);
        EXPECT_TRUE(first.threads.isEmpty());
        const SlackCursor cursor = cursorOf(first);
        EXPECT_EQ(cursor.channels.value("C5"), 1699950000.0001);
        ASSERT_TRUE(cursor.savedGroups->contains("C5"));
        EXPECT_EQ(QJsonDocument::fromJson(cursor.savedGroups->value("C5").toUtf8()).object(),
                  (QJsonObject{{ts, QJsonArray{mention}}}));
        EXPECT_EQ(cursor.savedOldest->value("C5"), 1699827200);

        // The next visit merges the saved group back; its floor is still the saved one.
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply({channel("C5")}));
        h.slack.on(QStringLiteral("conversations.history"), history({}), {{"channel", "C5"}});
        const Collection second = pass(*slack, first.cursor);
        ASSERT_EQ(second.threads.size(), 1);
        EXPECT_EQ(second.threads[0].id, "slack:T1:C5:" + ts);
        EXPECT_EQ(second.threads[0].contact, QStringLiteral("Bo Chen"));
        EXPECT_FALSE(cursorOf(second).savedGroups->contains("C5"));
        EXPECT_FALSE(cursorOf(second).savedOldest->contains("C5"));
    }
    {
        // Only a user the text mentions is not known yet (a mention inside a link's label is not
        // one): that lookup belongs to the warm-up too.
        SCOPED_TRACE("warm-up for a mention");
        Harness h;
        standard(h);
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply(fillers(32) + channel("C5")));
        // Two threads: the first names only known users and is made; the second waits for U3.
        const QString later = QStringLiteral("1699950001.000100");
        const QJsonObject waiting = message("U2", later, "<@UME> see <https://example.com/p|<@U9>> with <@U3>");
        h.slack.on(QStringLiteral("conversations.history"), history({waiting, message("U2", ts, "<@UME> hi")}),
                   {{"channel", "C5"}});
        const auto slack = h.connector();
        EXPECT_EQ(runTask(slack->name(QStringLiteral("U2"), token)), QStringLiteral("Bo Chen"));
        const Collection first = pass(*slack);
        ASSERT_EQ(first.threads.size(), 1);
        EXPECT_EQ(first.threads[0].id, "slack:T1:C5:" + ts);
        ASSERT_TRUE(cursorOf(first).savedGroups->contains("C5")) << "the waiting group is kept, not lost";
        EXPECT_EQ(QJsonDocument::fromJson(cursorOf(first).savedGroups->value("C5").toUtf8()).object(),
                  (QJsonObject{{later, QJsonArray{waiting}}}));

        h.slack.on(QStringLiteral("users.conversations"), conversationsReply({channel("C5")}));
        h.slack.on(QStringLiteral("conversations.history"), history({}), {{"channel", "C5"}});
        const Collection second = pass(*slack, first.cursor);
        ASSERT_EQ(second.threads.size(), 1);
        EXPECT_EQ(second.threads[0].id, "slack:T1:C5:" + later);
        ASSERT_EQ(second.threads[0].entries.size(), 1);
        EXPECT_EQ(second.threads[0].entries[0].text,
                  QStringLiteral("@You see <@U9 (https://example.com/p)> with @Ada Park"));
        QStringList asked;
        for (const Request &request : h.slack.of(QStringLiteral("users.info")))
            asked.append(request.query.value("user"));
        EXPECT_EQ(asked, (QStringList{"U2", "U3"}));
    }
    {
        // After a restart the counterpart of a thread of only the owner's messages comes from the
        // conversation; its name lookup belongs to the warm-up, so a spent budget keeps the group.
        SCOPED_TRACE("contact");
        Harness h;
        standard(h);
        h.slack.on(QStringLiteral("users.conversations"), conversationsReply(fillers(32, true) + im("D9", "U2")));
        h.slack.on(QStringLiteral("conversations.history"), history({message("UME", ts, "Invoice sent")}),
                   {{"channel", "D9"}});
        const auto slack = h.connector();
        slack->setKnownConversations({QStringLiteral("slack:T1:D9")});
        const Collection first = pass(*slack);
        EXPECT_EQ(h.slack.count(), 35);
        EXPECT_TRUE(first.threads.isEmpty());
        EXPECT_TRUE(cursorOf(first).savedGroups->contains("D9")) << "the group is kept, not lost";

        h.slack.on(QStringLiteral("users.conversations"), conversationsReply({im("D9", "U2")}));
        h.slack.on(QStringLiteral("conversations.history"), history({}), {{"channel", "D9"}});
        const auto restarted = h.connector();
        restarted->setKnownConversations({QStringLiteral("slack:T1:D9")});
        const Collection second = pass(*restarted, first.cursor);
        ASSERT_EQ(second.threads.size(), 1);
        EXPECT_EQ(second.threads[0].id, QStringLiteral("slack:T1:D9"));
        EXPECT_EQ(second.threads[0].contact, QStringLiteral("Bo Chen"));
        EXPECT_EQ(second.threads[0].entries.size(), 1);
        EXPECT_EQ(second.threads[0].entries[0].who, Entry::Who::me);
        EXPECT_EQ(cursorOf(second).peers->value("D9"), QStringLiteral("U2"));
    }
}

} // namespace
} // namespace SlackCollectTestsFile
