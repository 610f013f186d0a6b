// The application senders: every route's preconditions, each channel reached with its receipt,
// copy-and-open through a recording clipboard and URL opener, and where reconciliation goes. The
// Messages and Mail channels are the real ones behind a fake osascript.
#include "Corvick/Senders/AppSenders.hpp"

#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineSenders.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "CorvickCore/PhoneLine/QuoPhoneLine.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "FakeOsascript.hpp"
#include "QuoTestSupport.hpp"
#include "SourceFixtures.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace AppSendersTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

class RecordingClipboard : public Clipboard
{
public:
    bool setText(const QString &text) override
    {
        texts.append(text);
        return accept;
    }
    QStringList texts;
    bool accept = true;
};

class RecordingOpener : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        urls.append(url);
        return accept;
    }
    QList<QUrl> urls;
    bool accept = true;
};

class FakeLine : public PhoneLineSend
{
public:
    QCoro::Task<std::optional<QString>> send(SendRequest request, std::shared_ptr<GatewayToken> token) override
    {
        token->redeem(request);
        sent.append(request);
        co_return QStringLiteral("msg-1");
    }
    QCoro::Task<Reconciliation> reconcile(SendAttempt, SendRequest request) override
    {
        reconciled.append(request);
        co_return Reconciliation::accepted(QStringLiteral("msg-2"));
    }
    QList<SendRequest> sent;
    QList<SendRequest> reconciled;
};

class AppSendersTest : public HomeTest
{
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        fake.emplace(path());
        messagesDb.emplace(path());
        const QString data = path(QStringLiteral("data"));
        QDir().mkpath(data);
        writeFile(data + QStringLiteral("/config.json"),
                  QJsonDocument(QJsonObject{{"myEmails", QJsonArray{"me@example.com"}}}).toJson());
        store = std::make_unique<Store>(data, clock);
        senders = std::make_unique<AppSenders>(*store, channels());
    }
    void TearDown() override
    {
        senders.reset();
        store.reset();
        fake.reset();
        HomeTest::TearDown();
    }

    AppSenders::Channels channels()
    {
        AppSenders::Channels out;
        out.scripts = &runner;
        out.clipboard = &clipboard;
        out.opener = &opener;
        out.quo = [this]() -> QCoro::Task<std::shared_ptr<PhoneLineSend>> { co_return lineOn ? line : nullptr; };
        out.gmail = [this](const SendRequest &request, GatewayToken &token, const Config &config, const QString &home) {
            token.redeem(request);
            gmailCalls.append(request.step.id + u' ' + config.myEmails.join(u',') + u' ' + home);
            return QStringLiteral("gmail-id");
        };
        out.watch = {std::chrono::milliseconds(0), 1};
        return out;
    }

    static Step step(const char *channel, const char *sender, const char *to = "+15550100123")
    {
        Step out;
        out.id = QStringLiteral("S1");
        out.revision = 3;
        out.loopID = QStringLiteral("L1");
        out.channel = *channelFromWord(QString::fromUtf8(channel));
        out.sender = QString::fromUtf8(sender);
        out.to = QString::fromUtf8(to);
        out.subject = QStringLiteral("Roof");
        out.body = QStringLiteral("On my way");
        out.conversationID = QStringLiteral("C1");
        return out;
    }
    static SendRequest request(Step step, const char *action = "send", std::optional<QString> replyID = {})
    {
        SendRequest out;
        out.step = std::move(step);
        out.action = QString::fromUtf8(action);
        out.mailReplyID = std::move(replyID);
        return out;
    }
    void conversation(const char *id, Source channel, const char *account)
    {
        Conversation c;
        c.id = QString::fromUtf8(id);
        c.channel = channel;
        c.account = QString::fromUtf8(account);
        store->editConversations([&](QList<Conversation> &all) { all.append(c); });
    }
    void job(Source source, const char *openURL, const char *id = "L1")
    {
        Loop loop;
        loop.id = QString::fromUtf8(id);
        loop.source = source;
        loop.openURL = QString::fromUtf8(openURL);
        store->editAllLoops([&](QList<Loop> &all) { all.append(loop); });
    }

    struct Sent
    {
        std::optional<SendAttempt> attempt;
        std::optional<QString> failure;
        SendOutcome outcome = SendOutcome::accepted;
        bool tokenUsed = false;
    };
    Sent send(const SendRequest &request) { return sendThrough(*senders, request); }
    static Sent sendThrough(OutboundSender &sender, const SendRequest &request)
    {
        auto token = std::make_shared<GatewayToken>(QStringLiteral("key"), request.hash());
        Sent out;
        try {
            out.attempt = runTask(sender.send(request, token));
        } catch (const SendFailure &failure) {
            out.failure = failure.message();
            out.outcome = failure.outcome();
        } catch (const CorvickError &error) {
            out.failure = error.message();
            out.outcome = SendOutcome::unknown;
        }
        out.tokenUsed = token->used();
        return out;
    }

    ManualClock clock{kNow};
    std::optional<FakeOsascript> fake;
    std::optional<MessagesDb> messagesDb;
    OsaScriptRunner runner;
    RecordingClipboard clipboard;
    RecordingOpener opener;
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    bool lineOn = true;
    QStringList gmailCalls;
    std::unique_ptr<Store> store;
    std::unique_ptr<AppSenders> senders;
};

TEST_F(AppSendersTest, PreconditionsRefuseBeforeTheTokenIsSpent)
{
    conversation("C1", Source::quo, "+15550009999");
    conversation("C2", Source::imessage, "+15550000001");
    job(Source::slack, "https://example.slack.com/archives/C1", "L-slack-https");
    job(Source::basecamp, "https://evil.example/3.basecamp.com/x", "L-basecamp-host");
    job(Source::basecamp, "http://3.basecamp.com/1/buckets", "L-basecamp-http");
    job(Source::slack, "slack://channel?team=T1&id=C1", "L-slack");
    job(Source::basecamp, "ht tp://bad url", "L-unparsable");

    const auto withLoop = [](Step s, const char *loop) {
        s.loopID = QString::fromUtf8(loop);
        return s;
    };
    Step noLoop = step("slack", "slack");
    noLoop.loopID.reset();
    Step otherLine = step("text", "+15550000001");
    Step newOnOtherChannel = step("text", "+15550000001");
    newOnOtherChannel.newRecipient = true;
    struct Case
    {
        const char *name;
        SendRequest request;
        const char *failure;
    };
    const Case cases[] = {
        {"Messages step that is not a text", request(step("", "imessage")), "Sender isn't configured."},
        {"phone line without a conversation", request(step("text", "+15550001111")), "Check the Quo line."},
        {"conversation of another line", request(otherLine), "Check the Quo line."},
        {"new recipient on a line known only to Messages", request(newOnOtherChannel), "Check the Quo line."},
        {"e-mail from an address that is not the owner's", request(step("email", "Me@example.com")),
         "Open this email in Mail and send it there."},
        {"draft of a text", request(step("text", "imessage"), "draft"), "Only Mail drafts can be opened."},
        {"Slack job opened on the web", request(withLoop(step("slack", "x"), "L-slack-https"), "draft"),
         "Open this conversation in the app."},
        {"Basecamp page on another host", request(withLoop(step("basecamp", "x"), "L-basecamp-host"), "draft"),
         "Open this conversation in the app."},
        {"Basecamp page over http", request(withLoop(step("basecamp", "x"), "L-basecamp-http"), "draft"),
         "Open this conversation in the app."},
        {"Slack step sent rather than drafted", request(withLoop(step("slack", "x"), "L-slack"), "send"),
         "Open this conversation in the app."},
        {"step without a job", request(noLoop, "draft"), "Open this conversation in the app."},
        {"job of another channel", request(withLoop(step("basecamp", "x"), "L-slack"), "draft"),
         "Open this conversation in the app."},
        {"unparsable address", request(withLoop(step("basecamp", "x"), "L-unparsable"), "draft"),
         "Open this conversation in the app."},
        {"no such job", request(withLoop(step("slack", "x"), "L-none"), "draft"), "Open this conversation in the app."},
    };
    for (const Case &c : cases) {
        const Sent sent = send(c.request);
        EXPECT_EQ(sent.failure, QString::fromUtf8(c.failure)) << c.name;
        EXPECT_EQ(sent.outcome, SendOutcome::failed) << c.name;
        EXPECT_FALSE(sent.tokenUsed) << c.name;
    }
    EXPECT_TRUE(clipboard.texts.isEmpty());
    EXPECT_TRUE(opener.urls.isEmpty());
    EXPECT_TRUE(line->sent.isEmpty());
    EXPECT_TRUE(gmailCalls.isEmpty());
    EXPECT_TRUE(fake->scripts().isEmpty());

    // The line's own conversation passes the check; with the phone line off there is no sender.
    lineOn = false;
    Step own = step("text", "+15550009999");
    const Sent off = send(request(own));
    EXPECT_EQ(off.failure, QStringLiteral("Quo sender isn't configured; enter the Quo API key in Settings."));
    EXPECT_FALSE(off.tokenUsed);
}

TEST_F(AppSendersTest, EachChannelIsReachedAndWritesItsReceipt)
{
    conversation("C9", Source::quo, "+15550009999");
    job(Source::slack, "slack://channel?team=T1&id=C1", "L-slack");
    job(Source::basecamp, "https://3.basecamp.com/1/buckets/2/messages/3", "L-basecamp");

    // A new recipient on a line the store knows.
    Step quo = step("text", "+15550009999");
    quo.newRecipient = true;
    const Sent phone = send(request(quo));
    ASSERT_TRUE(phone.attempt) << phone.failure.value_or(QString()).toStdString();
    EXPECT_EQ(phone.attempt->providerID, QStringLiteral("msg-1"));
    ASSERT_EQ(line->sent.size(), 1);
    EXPECT_EQ(line->sent.first().step.to, QStringLiteral("+15550100123"));

    const Sent gmail = send(request(step("email", "me@example.com", "ann@example.com")));
    ASSERT_TRUE(gmail.attempt);
    EXPECT_EQ(gmail.attempt->providerID, QStringLiteral("gmail-id"));
    EXPECT_EQ(gmailCalls, QStringList{QStringLiteral("S1 me@example.com ") + store->home()});

    Step slack = step("slack", "x");
    slack.loopID = QStringLiteral("L-slack");
    const Sent copied = send(request(slack, "draft"));
    ASSERT_TRUE(copied.attempt);
    Step basecamp = step("basecamp", "x");
    basecamp.loopID = QStringLiteral("L-basecamp");
    const Sent opened = send(request(basecamp, "draft"));
    ASSERT_TRUE(opened.attempt);
    EXPECT_EQ(clipboard.texts, (QStringList{QStringLiteral("On my way"), QStringLiteral("On my way")}));
    EXPECT_EQ(opener.urls, (QList<QUrl>{QUrl(QStringLiteral("slack://channel?team=T1&id=C1")),
                                        QUrl(QStringLiteral("https://3.basecamp.com/1/buckets/2/messages/3"))}));

    const Sent reply =
        send(request(step("email", "me@example.com", "ann@example.com"), "draft", QStringLiteral("id@x")));
    const Sent fresh = send(request(step("email", "me@example.com", "ann@example.com"), "draft"));
    ASSERT_TRUE(reply.attempt);
    ASSERT_TRUE(fresh.attempt);
    const QStringList scripts = fake->scripts();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts[0].contains(QLatin1String("whose message id is \"id@x\"")));
    EXPECT_TRUE(scripts[1].contains(QLatin1String("make new outgoing message")));

    QSet<QString> ids;
    for (const Sent *sent : {&phone, &gmail, &copied, &opened, &reply, &fresh}) {
        EXPECT_TRUE(sent->tokenUsed);
        EXPECT_EQ(sent->attempt->stepID, QStringLiteral("S1"));
        EXPECT_EQ(sent->attempt->revision, 3);
        EXPECT_EQ(sent->attempt->outcome, SendOutcome::accepted);
        EXPECT_EQ(sent->attempt->at, kNow);
        EXPECT_EQ(sent->attempt->error, std::nullopt);
        EXPECT_EQ(sent->attempt->id.size(), 36);
        EXPECT_EQ(sent->attempt->id, sent->attempt->id.toUpper());
        EXPECT_FALSE(QUuid::fromString(sent->attempt->id).isNull());
        ids.insert(sent->attempt->id);
    }
    EXPECT_EQ(ids.size(), 6);
    for (const Sent *sent : {&copied, &opened, &reply, &fresh})
        EXPECT_EQ(sent->attempt->providerID, std::nullopt);
}

TEST_F(AppSendersTest, ChannelFailuresPassOnUnchanged)
{
    job(Source::slack, "slack://channel?team=T1&id=C1", "L-slack");
    Step slack = step("slack", "x");
    slack.loopID = QStringLiteral("L-slack");

    // The clipboard refuses: the token is spent and nothing is opened.
    clipboard.accept = false;
    const Sent notCopied = send(request(slack, "draft"));
    EXPECT_EQ(notCopied.failure, QStringLiteral("Couldn't copy and open the conversation."));
    EXPECT_TRUE(notCopied.tokenUsed);
    EXPECT_TRUE(opener.urls.isEmpty());
    clipboard.accept = true;
    opener.accept = false;
    EXPECT_EQ(send(request(slack, "draft")).failure, QStringLiteral("Couldn't copy and open the conversation."));

    // Messages refuses both targets; Mail is not installed.
    fake->planError(1, "0:1: execution error: Messages got an error: A (-1728)");
    fake->planError(2, "0:1: execution error: Messages got an error: B (-1728)");
    const Sent text = send(request(step("text", "imessage")));
    EXPECT_EQ(text.failure, QStringLiteral("Messages got an error: B"));
    EXPECT_EQ(text.outcome, SendOutcome::failed);
    EXPECT_EQ(fake->scripts().size(), 2);
    EXPECT_TRUE(senders->opensMailDrafts()) << "the script runner is installed";
    EXPECT_TRUE(senders->sendsThroughMessages());
    fake->remove();
    EXPECT_FALSE(senders->opensMailDrafts()) << "no script runner: no mail program to open a draft in";
    EXPECT_FALSE(senders->sendsThroughMessages()) << "no script runner: texts can't go through Messages here";
    const Sent draft = send(request(step("email", "me@example.com", "ann@example.com"), "draft"));
    EXPECT_EQ(draft.failure, QStringLiteral("Mail isn't available on this computer."));
    EXPECT_EQ(draft.outcome, SendOutcome::failed);
}

// The Gmail channel as the program wires it: the claude tool's answer becomes the receipt, and its
// failure passes on unchanged.
TEST_F(AppSendersTest, GmailChannelSendsThroughTheClaudeTool)
{
    const QString rec = path(QStringLiteral("claude"));
    QDir().mkpath(rec);
    const QString tool = writeFakeTool(path(QStringLiteral("bin")), QStringLiteral("claude"),
                                       "#!/bin/sh\n"
                                       "cat > '" +
                                           rec.toUtf8() +
                                           "/stdin'\n"
                                           "pwd > '" +
                                           rec.toUtf8() +
                                           "/cwd'\n"
                                           "cat '" +
                                           rec.toUtf8() + "/out'\n");
    writeFile(store->home() + QStringLiteral("/config.json"),
              QJsonDocument(QJsonObject{{"myEmails", QJsonArray{"me@example.com"}}, {"claudePath", tool}}).toJson());
    AppSenders::Channels wired = channels();
    wired.gmail = gmailThroughClaude();
    senders = std::make_unique<AppSenders>(*store, wired);
    const SendRequest email = request(step("email", "me@example.com", "ann@example.com"));

    writeFile(rec + QStringLiteral("/out"),
              R"({"type":"result","is_error":false,"structured_output":{"sent":true,"id":"gm-1","error":""}})");
    const Sent sent = send(email);
    ASSERT_TRUE(sent.attempt) << sent.failure.value_or(QString()).toStdString();
    EXPECT_EQ(sent.attempt->providerID, QStringLiteral("gm-1"));
    EXPECT_EQ(sent.attempt->outcome, SendOutcome::accepted);
    EXPECT_TRUE(sent.tokenUsed);
    const QString prompt = QString::fromUtf8(readFile(rec + QStringLiteral("/stdin")));
    EXPECT_TRUE(prompt.contains(QLatin1String("\nFrom account: me@example.com\nTo: ann@example.com\nSubject: Roof\n"
                                              "<body>\nOn my way\n</body>\n")))
        << prompt.toStdString();
    EXPECT_EQ(readFile(rec + QStringLiteral("/cwd")).trimmed(),
              QDir(store->home() + QStringLiteral("/agent")).canonicalPath().toUtf8());

    // Once the tool ran, its failure is no certain one: the e-mail may have gone.
    writeFile(rec + QStringLiteral("/out"),
              R"({"type":"result","is_error":false,"structured_output":{"sent":false,"id":"","error":"quota"}})");
    const Sent unconfirmed = send(email);
    EXPECT_EQ(unconfirmed.failure, QStringLiteral("Email not confirmed: quota"));
    EXPECT_EQ(unconfirmed.outcome, SendOutcome::unknown);
    EXPECT_TRUE(unconfirmed.tokenUsed);
    EXPECT_TRUE(gmailCalls.isEmpty());
    EXPECT_TRUE(fake->scripts().isEmpty());
}

TEST_F(AppSendersTest, ReconciliationGoesWhereTheStepSays)
{
    SendAttempt attempt;
    attempt.at = kNow.addSecs(-30);
    const auto reconcile = [&](const SendRequest &r) { return runTask(senders->reconcile(attempt, r)); };

    job(Source::slack, "slack://channel?team=T1&id=C1", "L1");
    EXPECT_EQ(reconcile(request(step("slack", "x"), "draft")), Reconciliation::notSent());

    // A Gmail send is looked for in Mail's Sent mailboxes, never by the claude tool.
    fake->planResult(1, "<sent@x>");
    EXPECT_EQ(reconcile(request(step("email", "me@example.com", "ann@example.com"))),
              Reconciliation::accepted(QStringLiteral("<sent@x>")));
    ASSERT_EQ(fake->scripts().size(), 1);
    EXPECT_TRUE(fake->scripts().first().contains(QLatin1String("((current date) - 32)")));
    EXPECT_TRUE(gmailCalls.isEmpty());
    // Mail's failure passes on unchanged.
    fake->plan(2, "exit 1");
    EXPECT_EQ(
        errorOf<CorvickError>([&] { (void)reconcile(request(step("email", "me@example.com", "ann@example.com"))); }),
        QStringLiteral("Mail's search failed."));

    // Messages: nothing in its database yet.
    EXPECT_EQ(reconcile(request(step("text", "imessage"))), Reconciliation::stillUnknown());

    EXPECT_EQ(reconcile(request(step("text", "+15550009999"))), Reconciliation::accepted(QStringLiteral("msg-2")));
    lineOn = false;
    EXPECT_EQ(reconcile(request(step("text", "+15550009999"))), Reconciliation::stillUnknown());
    EXPECT_EQ(line->reconciled.size(), 1);
}

// The phone-line channel as the program wires it: the engine's own client sends through the
// service; without a client there is no sender.
TEST_F(AppSendersTest, PhoneLineChannelSendsThroughTheEnginesClient)
{
    QuoService service;
    service.queue("/v1/messages", TlsTestServer::response(202, {}, R"({"data":{"id":"AC9","status":"queued"}})"));
    std::shared_ptr<PhoneLine> client = std::make_shared<QuoPhoneLine>(service.client(), nullptr);
    AppSenders::Channels wired = channels();
    wired.quo = phoneLineSender([&client]() -> QCoro::Task<std::shared_ptr<PhoneLine>> { co_return client; });
    senders = std::make_unique<AppSenders>(*store, wired);
    conversation("C9", Source::quo, "+15550009999");
    Step quo = step("text", "+15550009999");
    quo.newRecipient = true;

    const Sent phone = send(request(quo));
    ASSERT_TRUE(phone.attempt) << phone.failure.value_or(QString()).toStdString();
    EXPECT_EQ(phone.attempt->providerID, QStringLiteral("AC9"));
    EXPECT_TRUE(phone.tokenUsed);
    const QList<SeenRequest> seen = service.server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].target, QByteArray("/v1/messages"));
    EXPECT_EQ(seen[0].body, QByteArray(R"({"content":"On my way","from":"+15550009999","to":["+15550100123"]})"));

    client.reset();
    const Sent off = send(request(quo));
    EXPECT_EQ(off.failure, QStringLiteral("Quo sender isn't configured; enter the Quo API key in Settings."));
    EXPECT_FALSE(off.tokenUsed);
    EXPECT_EQ(service.server.requests().size(), 1);
}

// The program's wiring before any check cycle has run: the send reads the key from the secret
// store and makes the phone-line client, which the engine's cycles then use as their own.
TEST_F(AppSendersTest, PhoneLineSendsBeforeTheFirstCycleWithTheClientTheEngineKeeps)
{
    QuoService service;
    service.queue("/v1/messages", TlsTestServer::response(202, {}, R"({"data":{"id":"AC9","status":"queued"}})"));
    writeFile(store->home() + QStringLiteral("/config.json"), QJsonDocument(QJsonObject{{"quo", true}}).toJson());
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->values.insert(QStringLiteral("quoApiKey"), QStringLiteral("key-1"));
    QStringList made;
    PhoneLineFactory makeLine = [&](const QString &key, const QString &) -> std::shared_ptr<PhoneLine> {
        made.append(key);
        return std::make_shared<QuoPhoneLine>(service.client(), nullptr);
    };
    EngineParts parts = applicationEngineParts(*store, secrets, makeLine);
    parts.wake.reset();
    Engine engine(*store, nullptr, false, std::move(parts));
    conversation("C9", Source::quo, "+15550009999");
    Step quo = step("text", "+15550009999");
    quo.newRecipient = true;

    const Sent phone = sendThrough(*engine.appSenders(), request(quo));
    ASSERT_TRUE(phone.attempt) << phone.failure.value_or(QString()).toStdString();
    EXPECT_EQ(phone.attempt->providerID, QStringLiteral("AC9"));
    EXPECT_EQ(service.server.requests().size(), 1);
    EXPECT_EQ(made, QStringList({"key-1"}));
    // The cycle's configuration with the same key gets that client; a new key makes another.
    Config config = store->config();
    config.quoApiKey = QStringLiteral("key-1");
    const std::shared_ptr<PhoneLine> cycleLine = engine.quoSource(config);
    ASSERT_TRUE(cycleLine);
    EXPECT_EQ(made.size(), 1);
    config.quoApiKey = QStringLiteral("key-2");
    EXPECT_NE(engine.quoSource(config), cycleLine);
    EXPECT_EQ(made, QStringList({"key-1", "key-2"}));

    // No key, or the line switched off: nothing sends.
    secrets->values.clear();
    EXPECT_EQ(sendThrough(*engine.appSenders(), request(quo)).failure,
              QStringLiteral("Quo sender isn't configured; enter the Quo API key in Settings."));
    secrets->values.insert(QStringLiteral("quoApiKey"), QStringLiteral("key-1"));
    writeFile(store->home() + QStringLiteral("/config.json"), QJsonDocument(QJsonObject{{"quo", false}}).toJson());
    EXPECT_EQ(sendThrough(*engine.appSenders(), request(quo)).failure,
              QStringLiteral("Quo sender isn't configured; enter the Quo API key in Settings."));
    EXPECT_EQ(service.server.requests().size(), 1);
}

} // namespace
} // namespace AppSendersTestsFile
