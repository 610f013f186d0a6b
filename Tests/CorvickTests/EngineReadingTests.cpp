// The cycle's reading steps: Messages (and the injected collector), the phone line, Mail and the
// refresh of recently answered jobs, with the two cycle flags they set.
#include "EngineFakes.hpp"
#include "QuoTestSupport.hpp"

#include "Corvick/Engine/EngineWiring.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/PhoneLine/QuoPhoneLine.hpp"

namespace EngineReadingTestsFile {
namespace {

using namespace EngineTest;

class EngineReading : public EngineFixture
{
public:
    // Whether the cycle counted as a first run: it posts the first-run notice when a job is open.
    bool postedFirstRunNotice() const
    {
        return std::any_of(notifier.added.cbegin(), notifier.added.cend(),
                           [](const NotificationRequest &r) { return r.identifier == u"corvick-first-run"; });
    }
    void addOpenJob()
    {
        store->editAllLoops([](QList<Loop> &loops) { loops.append(job(QStringLiteral("L-open"), {"other:1"})); });
    }
};

TEST_F(EngineReading, MessageCollectorReplacesEveryReader)
{
    writeConfig({{"imessage", true}, {"quo", true}, {"quoApiKey", "k"}, {"mail", true}, {"calendar", false}});
    store->state().initialized = true;
    const Loop answered = [] {
        Loop loop = job(QStringLiteral("L1"), {"imsg:recent"});
        loop.sentAt = at(900);
        return loop;
    }();
    store->editAllLoops([&](QList<Loop> &loops) { loops.append(answered); });
    auto engine = makeEngine();
    engine->parts().messageCollector = []() -> QCoro::Task<QList<ThreadCtx>> {
        co_return QList<ThreadCtx>{thread(QStringLiteral("imsg:c1"), QStringLiteral("c1"))};
    };
    runCycle(*engine);
    EXPECT_TRUE(messages->calls.isEmpty());
    EXPECT_TRUE(messages->chatCalls.isEmpty()) << "no refresh either";
    EXPECT_TRUE(phone->calls.isEmpty());
    EXPECT_TRUE(mail->calls.isEmpty());
    EXPECT_FALSE(freshness(QStringLiteral("imessage")));
    EXPECT_EQ(triage->runs.value(0), QStringList{"imsg:c1"});
    EXPECT_EQ(engine->checkedWakeGeneration(), 0) << "the collector's success is the message check";

    engine->parts().messageCollector = []() -> QCoro::Task<QList<ThreadCtx>> {
        if (QDateTime::currentSecsSinceEpoch() > 0)
            throw CorvickError(QStringLiteral("collector down"));
        co_return QList<ThreadCtx>();
    };
    const int checks = engine->completedMessageChecks();
    runCycle(*engine);
    EXPECT_EQ(store->lastError(), QStringLiteral("Messages: collector down"));
    EXPECT_EQ(engine->completedMessageChecks(), checks) << "a failed collector completes no message check";
}

TEST_F(EngineReading, MessagesReadTable)
{
    struct Case
    {
        const char *name;
        bool initialized;
        qint64 savedRow;
        std::optional<QString> error;
        qint64 maxRowID;
        // expected
        bool since;
        std::optional<QString> line;
        qint64 rowAfter;
        bool firstRun;
    };
    const QString unableToOpen = QStringLiteral("/home/o/Library/Messages/chat.db: unable to open database file");
    const QList<Case> cases = {
        {"first read", true, 0, std::nullopt, 50, true, std::nullopt, 50, true},
        {"later read", true, 50, std::nullopt, 70, false, std::nullopt, 70, false},
        {"a lower maximum is taken", true, 90, std::nullopt, 12, false, std::nullopt, 12, false},
        {"never initialized", false, 50, std::nullopt, 70, false, std::nullopt, 70, true},
        {"no access", true, 50, unableToOpen, 0, false, QStringLiteral("iMessage: grant Full Disk Access to Corvick"),
         50, false},
        {"denied", true, 50, QStringLiteral("x: authorization denied"), 0, false,
         QStringLiteral("iMessage: grant Full Disk Access to Corvick"), 50, false},
        {"other letter case", true, 50, QStringLiteral("x: Authorization Denied"), 0, false,
         QStringLiteral("iMessage: x: Authorization Denied"), 50, false},
        {"missing file", true, 50, QStringLiteral("/h/chat.db: file not found"), 0, false,
         QStringLiteral("iMessage: /h/chat.db: file not found"), 50, false},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshHome(QStringLiteral("row") + QString::number(++row));
        notifier.added.clear();
        writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}});
        store->state().initialized = c.initialized;
        store->state().imessageRowID = c.savedRow;
        addOpenJob();
        messages->error = c.error;
        messages->result.maxRowID = c.maxRowID;
        auto engine = makeEngine();
        runCycle(*engine);
        ASSERT_EQ(messages->calls.size(), 1);
        EXPECT_EQ(messages->calls[0].first, c.savedRow);
        EXPECT_EQ(messages->calls[0].second.has_value(), c.since);
        if (c.since) {
            EXPECT_EQ(*messages->calls[0].second, clock.now().addSecs(-48 * 3600));
        }
        EXPECT_EQ(store->lastError(), c.line);
        EXPECT_EQ(store->state().imessageRowID, c.rowAfter);
        EXPECT_EQ(postedFirstRunNotice(), c.firstRun);
        const auto record = freshness(QStringLiteral("imessage"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->lastError, c.error) << "the freshness record keeps the unmapped text";
        EXPECT_EQ(engine->checkedWakeGeneration().has_value(), !c.error);
    }
}

TEST_F(EngineReading, EmptyMessagesDatabaseIsAFirstReadOnlyOnce)
{
    writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}});
    store->state().initialized = true;
    addOpenJob();
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(notifier.added.size(), 1);
    EXPECT_EQ(store->state().imessageRowID, 0);
    EXPECT_EQ(store->state().readOnce, QStringList{"imessage"});
    runCycle(*engine);
    EXPECT_EQ(notifier.added.size(), 1) << "the second read of the empty database is not a first run";
    EXPECT_TRUE(messages->calls[1].second) << "the look-back still bounds the read";
}

TEST_F(EngineReading, MessagesSwitchedOffReadsNothing)
{
    store->recordFreshness(QStringLiteral("imessage"), QStringLiteral("old failure"));
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_TRUE(messages->calls.isEmpty());
    EXPECT_EQ(freshness(QStringLiteral("imessage"))->lastError, QStringLiteral("old failure"));
    EXPECT_FALSE(store->lastError());
    EXPECT_TRUE(engine->checkedWakeGeneration()) << "a switched-off source keeps the message check";
}

TEST_F(EngineReading, PhoneLineTable)
{
    struct Case
    {
        const char *name;
        QJsonObject config;
        std::optional<QString> msgCursor, callCursor, error;
        // expected
        bool read;
        bool since;
        bool firstRun;
        bool messageCheck;
    };
    const QJsonObject on{{"quo", true}, {"quoApiKey", "k"}, {"imessage", false}, {"mail", false}, {"calendar", false}};
    const QJsonObject noKey{
        {"quo", true}, {"quoApiKey", ""}, {"imessage", false}, {"mail", false}, {"calendar", false}};
    const QList<Case> cases = {
        {"unread line", on, std::nullopt, std::nullopt, std::nullopt, true, true, true, true},
        {"one cursor", on, QStringLiteral("m1"), std::nullopt, std::nullopt, true, false, false, true},
        {"both cursors", on, QStringLiteral("m1"), QStringLiteral("c1"), std::nullopt, true, false, false, true},
        {"failing read", on, std::nullopt, std::nullopt, QStringLiteral("Quo /calls returned HTTP 429"), true, true,
         false, false},
        {"switched on without a key", noKey, std::nullopt, std::nullopt, std::nullopt, false, false, false, false},
        {"switched off",
         QJsonObject{{"quo", false}, {"quoApiKey", "k"}, {"imessage", false}, {"mail", false}, {"calendar", false}},
         std::nullopt, std::nullopt, std::nullopt, false, false, false, true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshHome(QStringLiteral("row") + QString::number(++row));
        notifier.added.clear();
        writeConfig(c.config);
        store->state().initialized = true;
        store->state().quoMsgCursor = c.msgCursor;
        store->state().quoCallCursor = c.callCursor;
        addOpenJob();
        phone->error = c.error;
        phone->result = {{thread(QStringLiteral("quo:PN1:5550001111"), QStringLiteral("+15550001111"))},
                         QStringLiteral("m2"),
                         QStringLiteral("c2")};
        auto engine = makeEngine();
        runCycle(*engine);
        ASSERT_EQ(phone->calls.size(), c.read ? 1 : 0);
        if (c.read) {
            EXPECT_EQ(std::get<0>(phone->calls[0]), c.msgCursor);
            EXPECT_EQ(std::get<2>(phone->calls[0]).has_value(), c.since);
        }
        EXPECT_EQ(postedFirstRunNotice(), c.firstRun);
        EXPECT_EQ(engine->checkedWakeGeneration().has_value(), c.messageCheck);
        if (c.error) {
            EXPECT_EQ(store->lastError(), QStringLiteral("Quo: ") + *c.error);
            EXPECT_EQ(freshness(QStringLiteral("quo"))->lastError, c.error);
            EXPECT_EQ(store->state().quoMsgCursor, c.msgCursor);
        } else if (c.read) {
            EXPECT_EQ(store->state().quoMsgCursor, QStringLiteral("m2"));
            EXPECT_EQ(store->state().quoCallCursor, QStringLiteral("c2"));
        } else {
            // Without a key (skipped in setup) nothing failed: no record, so nothing says it stopped.
            EXPECT_FALSE(freshness(QStringLiteral("quo")));
        }
    }
}

// A line switched on without a key: one never read was skipped in setup and has no failure (an
// error left on its record goes); one read before has stopped, and its record says where the key
// goes.
TEST_F(EngineReading, PhoneLineWithoutAKey)
{
    const QString gone = QStringLiteral(
        "The phone line has no API key any more. Enter it in setup's Your accounts: Settings, then Fix beside Quo.");
    const struct
    {
        const char *name;
        std::optional<QString> error;
        bool readBefore;
        std::optional<QString> after;
    } cases[] = {
        {"never read", std::nullopt, false, std::nullopt},
        {"never read, an old error left", QStringLiteral("Quo has no API key; enter it in Settings."), false,
         std::nullopt},
        {"read before", std::nullopt, true, gone},
        {"read before, then refused",
         QStringLiteral("The phone line refused its API key. Enter a new key in setup's Your accounts: Settings, then "
                        "Fix beside Quo."),
         true, gone},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshHome(QStringLiteral("keyless") + QString::number(++row));
        writeConfig({{"quo", true}, {"imessage", false}, {"mail", false}, {"calendar", false}});
        store->state().initialized = true;
        SourceFreshness record;
        record.id = QStringLiteral("quo");
        record.lastError = c.error;
        if (c.readBefore)
            record.lastSuccessAt = clock.now().addSecs(-3600);
        store->setFreshness({record});
        auto engine = makeEngine();
        runCycle(*engine);
        EXPECT_TRUE(phone->calls.isEmpty());
        ASSERT_TRUE(freshness(QStringLiteral("quo")));
        EXPECT_EQ(freshness(QStringLiteral("quo"))->lastError, c.after);
    }
}

TEST_F(EngineReading, PhoneLineKeyFromTheSecretStoreAndSkippedItemsReported)
{
    // No key in config.json: the key part supplies it at the start of the cycle.
    writeConfig({{"quo", true}, {"imessage", false}, {"mail", false}, {"calendar", false}});
    store->state().initialized = true;
    store->state().quoMsgCursor = QStringLiteral("m1");
    store->state().quoCallCursor = QStringLiteral("c1");
    phone->result.msgCursor = QStringLiteral("m2");
    phone->result.callCursor = QStringLiteral("c2");
    phone->result.skippedOlder = true;
    int keyReads = 0;
    EngineParts withKey = parts();
    withKey.phoneLineKey = [&keyReads]() -> QCoro::Task<std::optional<QString>> {
        ++keyReads;
        co_return QStringLiteral("k");
    };
    Engine engine(*store, &notifier, false, withKey);
    runCycle(engine);
    EXPECT_EQ(keyReads, 1);
    ASSERT_EQ(phone->calls.size(), 1);
    EXPECT_EQ(store->state().quoMsgCursor, QStringLiteral("m2"));
    EXPECT_EQ(store->lastError(), QStringLiteral("Quo: more than 500 new items since the last check; older ones were "
                                                 "skipped. Run a history scan to read them."));

    // Without a key anywhere the phone line is not read.
    EngineParts noKey = parts();
    noKey.phoneLineKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    Engine keyless(*store, &notifier, false, noKey);
    runCycle(keyless);
    EXPECT_EQ(phone->calls.size(), 1);

    // Switched off, the line's key is not even read.
    writeConfig({{"quo", false}, {"imessage", false}, {"mail", false}, {"calendar", false}});
    Engine off(*store, &notifier, false, withKey);
    runCycle(off);
    EXPECT_EQ(keyReads, 1);
    EXPECT_EQ(phone->calls.size(), 1);
    EXPECT_FALSE(store->lastError());
}

// With no keyring a key typed into config.json stays there; Today's line for the phone line says
// where and why until a keyring takes it.
TEST_F(EngineReading, APhoneLineKeyLeftInConfigIsSaidOnThePhoneLine)
{
    struct Keyring : MemorySecretStore
    {
        bool running = false;
        QCoro::Task<std::optional<QString>> read(QString account) override
        {
            if (!running)
                throw SecretStoreUnavailable();
            return MemorySecretStore::read(std::move(account));
        }
        QCoro::Task<void> write(QString account, QString value) override
        {
            if (!running)
                throw SecretStoreUnavailable();
            return MemorySecretStore::write(std::move(account), std::move(value));
        }
    };
    const auto keyring = std::make_shared<Keyring>();
    writeConfig({{"quo", true}, {"quoApiKey", "key-plain"}, {"imessage", false}, {"mail", false}, {"calendar", false}});
    store->state().initialized = true;
    EngineParts withKey = parts();
    withKey.phoneLineKey = applicationEngineParts(*store, keyring).phoneLineKey;
    Engine engine(*store, &notifier, false, withKey);

    runCycle(engine);
    ASSERT_EQ(phone->calls.size(), 1) << "the key in the file is still used";
    ASSERT_TRUE(freshness(QStringLiteral("quo")));
    EXPECT_EQ(freshness(QStringLiteral("quo"))->collectionNote,
              "Your phone-line key is still in plain text in " + file(QStringLiteral("config.json")) +
                  ": no keyring answered to keep it. Once one runs, Corvick moves the key there.");

    keyring->running = true;
    clock.advanceSeconds(60);
    runCycle(engine);
    EXPECT_EQ(keyring->values.value(QStringLiteral("quoApiKey")), QStringLiteral("key-plain"));
    EXPECT_FALSE(CorvickTest::readFile(file(QStringLiteral("config.json"))).contains("key-plain"));
    EXPECT_EQ(freshness(QStringLiteral("quo"))->collectionNote, std::nullopt);
}

// The program's phone line in a cycle: the key from the secret store, the real client against the
// loopback service. A refused key names the phone line and leaves both cursors where they were.
TEST_F(EngineReading, PhoneLineReadThroughTheServiceInACycle)
{
    CorvickTest::QuoService service;
    const QString cursor = Fmt::iso(at(100));
    const QString textAt = Fmt::iso(at(900));
    const QJsonObject text = CorvickTest::incoming("m1", textAt, "+15550001111", "Can you come Tuesday?");
    service.queue("/messages?limit=50",
                  CorvickTest::ok(CorvickTest::page({text, CorvickTest::incoming("m0", cursor, "+15550006666")})));
    service.queue("/calls?include=summary,voicemail&limit=50", CorvickTest::ok(CorvickTest::page({})));
    service.conversation("%2B15550001111", {text}, {}, {});
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->values.insert(QStringLiteral("quoApiKey"), QStringLiteral("key-9"));
    QStringList clients;
    const EngineParts wired =
        applicationEngineParts(*store, secrets, [&](const QString &key, const QString &) -> std::shared_ptr<PhoneLine> {
            clients.append(key);
            return std::make_shared<QuoPhoneLine>(service.client(key), nullptr);
        });
    EngineParts withLine = parts();
    withLine.phoneLine = wired.phoneLine;
    withLine.phoneLineKey = wired.phoneLineKey;
    writeConfig({{"quo", true}, {"imessage", false}, {"mail", false}, {"calendar", false}});
    store->state().initialized = true;
    store->state().quoMsgCursor = cursor;
    store->state().quoCallCursor = cursor;
    Engine engine(*store, &notifier, false, std::move(withLine));

    runCycle(engine);
    EXPECT_FALSE(store->lastError()) << store->lastError().value_or(QString()).toStdString();
    EXPECT_EQ(clients, QStringList{"key-9"});
    ASSERT_EQ(triage->runs.size(), 1);
    EXPECT_EQ(triage->runs[0], QStringList{"quo:PN1:+15550001111"});
    EXPECT_EQ(store->state().quoMsgCursor, textAt);
    EXPECT_EQ(store->state().quoCallCursor, cursor);
    EXPECT_EQ(store->state().quoMsgSeen, QStringList{"m1"});
    EXPECT_EQ(store->state().quoCallSeen, QStringList());
    EXPECT_EQ(freshness(QStringLiteral("quo"))->lastSuccessAt, clock.now());
    const QList<CorvickTest::SeenRequest> seen = service.server.requests();
    ASSERT_FALSE(seen.isEmpty());
    for (const CorvickTest::SeenRequest &request : seen)
        EXPECT_EQ(request.headers.value("authorization"), QByteArray("key-9")) << request.target.toStdString();

    // A text of the same second listed after that read is read by the next cycle; the first is
    // not read again.
    const QJsonObject late = CorvickTest::incoming("m2", textAt, "+15550002222", "And the gutter?");
    (*service.replies)["/messages?limit=50"] = {
        CorvickTest::ok(CorvickTest::page({late, text, CorvickTest::incoming("m0", cursor, "+15550006666")}))};
    service.conversation("%2B15550002222", {late}, {}, {});
    clock.advanceSeconds(60);
    runCycle(engine);
    EXPECT_FALSE(store->lastError()) << store->lastError().value_or(QString()).toStdString();
    ASSERT_EQ(triage->runs.size(), 2);
    EXPECT_EQ(triage->runs[1], QStringList{"quo:PN1:+15550002222"});
    EXPECT_EQ(store->state().quoMsgCursor, textAt);
    EXPECT_EQ(store->state().quoMsgSeen, (QStringList{"m1", "m2"}));

    (*service.replies)["/messages?limit=50"] = {CorvickTest::TlsTestServer::response(401)};
    clock.advanceSeconds(60);
    runCycle(engine);
    // Refused: said as the key refused and where it is changed, not as the status.
    const QString refused = QStringLiteral(
        "The phone line refused its API key. Enter a new key in setup's Your accounts: Settings, then Fix beside Quo.");
    EXPECT_EQ(store->lastError(), QStringLiteral("Quo: ") + refused);
    EXPECT_EQ(freshness(QStringLiteral("quo"))->lastError, refused);
    EXPECT_EQ(store->state().quoMsgCursor, textAt);
    EXPECT_EQ(store->state().quoCallCursor, cursor);
    EXPECT_EQ(store->state().quoMsgSeen, (QStringList{"m1", "m2"}));
    EXPECT_EQ(triage->runs.size(), 2);
}

TEST_F(EngineReading, MailTable)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> savedRow;
        std::optional<QString> error;
        qint64 maxRowID;
        // expected
        std::optional<QString> line;
        std::optional<qint64> rowAfter;
        bool firstRun;
    };
    const QList<Case> cases = {
        {"never read", std::nullopt, std::nullopt, 40, std::nullopt, 40, true},
        {"empty table", std::nullopt, std::nullopt, 0, std::nullopt, 0, true},
        {"later read", 40, std::nullopt, 55, std::nullopt, 55, false},
        {"rebuilt database", 900, std::nullopt, 3, std::nullopt, 3, false},
        {"no Mail root", 40, QStringLiteral("No Mail data on this computer (~/Library/Mail)"), 0,
         QStringLiteral("Mail: No Mail data on this computer (~/Library/Mail)"), 40, false},
        {"no access", 40, QStringLiteral("/h/Envelope Index: unable to open database file"), 0,
         QStringLiteral("Mail: grant Full Disk Access to Corvick"), 40, false},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshHome(QStringLiteral("row") + QString::number(++row));
        notifier.added.clear();
        writeConfig({{"mail", true}, {"imessage", false}, {"quo", false}, {"calendar", false}});
        store->state().initialized = true;
        store->state().mailRowID = c.savedRow;
        addOpenJob();
        mail->error = c.error;
        mail->result.maxRowID = c.maxRowID;
        auto engine = makeEngine();
        runCycle(*engine);
        EXPECT_EQ(mail->started, 1);
        ASSERT_EQ(mail->calls.size(), 1);
        EXPECT_EQ(mail->calls[0], c.savedRow.value_or(0));
        EXPECT_EQ(store->lastError(), c.line);
        EXPECT_EQ(store->state().mailRowID, c.rowAfter);
        EXPECT_EQ(postedFirstRunNotice(), c.firstRun);
        EXPECT_EQ(engine->checkedWakeGeneration().has_value(), !c.error);
    }
    useFreshHome(QStringLiteral("off"));
    runCycle(*makeEngine());
    EXPECT_EQ(mail->started, 0);
    EXPECT_TRUE(mail->calls.isEmpty());
    EXPECT_FALSE(freshness(QStringLiteral("mail")));
}

TEST_F(EngineReading, RefreshReadsRecentlyAnsweredJobsOnly)
{
    writeConfig({{"imessage", true}, {"quo", true}, {"quoApiKey", "k"}, {"mail", false}, {"calendar", false}});
    auto answered = [this](const QString &id, Source source, qint64 secondsAgo, QStringList conversations) {
        Loop loop = job(id, conversations, source);
        loop.handle = QStringLiteral("handle-") + id;
        loop.sentAt = clock.now().addSecs(-secondsAgo);
        return loop;
    };
    Loop quo = answered(QStringLiteral("quo"), Source::quo, 60, {"quo:q"});
    quo.lineId = QStringLiteral("PN1");
    Loop quoNoLine = answered(QStringLiteral("quo-no-line"), Source::quo, 60, {"quo:n"});
    Loop done = answered(QStringLiteral("done"), Source::imessage, 60, {"imsg:d"});
    done.status = Loop::Status::done;
    const QList<Loop> loops = {
        answered(QStringLiteral("recent"), Source::imessage, 1799, {"imsg:r"}),
        answered(QStringLiteral("too-old"), Source::imessage, 1800, {"imsg:o"}),
        answered(QStringLiteral("future"), Source::imessage, -600, {"imsg:f"}),
        answered(QStringLiteral("collected"), Source::imessage, 60, {"imsg:c"}),
        answered(QStringLiteral("failing"), Source::imessage, 60, {"imsg:x"}),
        answered(QStringLiteral("mail"), Source::mail, 60, {"mail:1"}),
        done,
        quo,
        quoNoLine,
    };
    store->setLoops(loops);
    messages->result.threads = {thread(QStringLiteral("imsg:c"), QStringLiteral("handle-collected"))};
    messages->chats = {
        {QStringLiteral("handle-recent"), thread(QStringLiteral("imsg:r"), QStringLiteral("handle-recent"))},
        {QStringLiteral("handle-future"), std::nullopt}};
    phone->conversations = {
        {QStringLiteral("PN1|handle-quo"), thread(QStringLiteral("quo:q"), QStringLiteral("handle-quo"))}};
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(messages->chatCalls, (QStringList{"handle-recent", "handle-future", "handle-failing"}));
    EXPECT_EQ(phone->refreshCalls, QStringList{"PN1|handle-quo"});
    // The cycle's own triage comes first; re-evaluations of its open jobs may follow it.
    ASSERT_GE(triage->runs.size(), 1);
    EXPECT_EQ(triage->runs[0], (QStringList{"imsg:c", "imsg:r", "quo:q"})) << "appended in store order";
    EXPECT_FALSE(store->lastError()) << "a failed refresh is silent";

    // With Messages switched off its database is not read for a refresh either.
    writeConfig({{"imessage", false}, {"quo", false}, {"mail", false}, {"calendar", false}});
    messages->chatCalls.clear();
    runCycle(*engine);
    EXPECT_TRUE(messages->chatCalls.isEmpty());

    // A job answered since the last cycle is refreshed by the next one; one that was closed is not.
    // The cycles queued their open jobs for another look: those finish first, so none of them
    // judges the job about to be closed again while the next cycle runs.
    CorvickTest::runTask(engine->outstandingWorkDone());
    writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}});
    store->editAllLoops([this](QList<Loop> &jobs) {
        jobs[1].sentAt = clock.now().addSecs(-60);
        jobs[0].status = Loop::Status::done;
    });
    runCycle(*engine);
    EXPECT_EQ(messages->chatCalls, (QStringList{"handle-too-old", "handle-future", "handle-failing"}));
}

TEST_F(EngineReading, AJobReadByANumberTakesTheNameTheOwnerGaveInPeopleAtTheNextCheck)
{
    Loop loop = job(QStringLiteral("L-bo"), {"quo:b"}, Source::quo);
    loop.handle = QStringLiteral("+15558889999");
    loop.contact = QStringLiteral("(555) 888-9999");
    loop.parties = QList<LoopParty>{Parties::make(std::nullopt, QStringLiteral("phone:5558889999"),
                                                  QStringLiteral("(555) 888-9999"), std::nullopt,
                                                  LoopParty::LinkedBy::sender, 0.8, false)};
    store->setLoops({loop});
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(store->loops().at(0).contact, QStringLiteral("(555) 888-9999")) << "nobody has named them yet";

    // The owner adds them in People (projects.json); the next check names the job and its party.
    CorvickTest::writeFile(file(QStringLiteral("projects.json")), R"({"projects":[{"id":"P-oak","name":"Oak Rentals",
        "places":[],"playbook":[],"people":[{"id":"PE-bo","name":"Bo Park","relationships":[{"role":"tenant"}],
        "endpoints":[{"id":"EP-bo","kind":"phone","value":"+15558889999"}]}]}]})");
    runCycle(*engine);
    EXPECT_EQ(store->loops().at(0).contact, QStringLiteral("Bo Park"));
    EXPECT_EQ(store->loops().at(0).parties->at(0).name, QStringLiteral("Bo Park"));
}

} // namespace
} // namespace EngineReadingTestsFile
