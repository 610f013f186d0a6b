// Loading and saving: the round trip, unreadable rows, start-up repairs, failed saves and the
// entity tables' layout.
#include "StoreTestSupport.hpp"

#include <QDir>
#include <QSignalSpy>

#include <sqlite3.h>

#include <atomic>
#include <map>

namespace StoreLoadSaveTestsFile {
namespace {

using namespace Corvick;
using namespace StoreTest;

class StoreLoadSaveTest : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("data")); }

    // A folder saved by a store with one job, its step and run, a conversation and its endpoint.
    void seed()
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        store.setEndpoints({endpoint(QStringLiteral("+15550001111"))});
        store.setConversations({conversation(QStringLiteral("c1"), {store.endpoints().first().id})});
        store.setLoops({loop(QStringLiteral("L1"), {QStringLiteral("c1")})});
        QList<Step> steps;
        for (int i = 0; i < 10; ++i)
            steps.append(step(QStringLiteral("S%1").arg(i), QStringLiteral("L1")));
        store.setSteps(steps);
        store.setRuns({run(QStringLiteral("R1"), QStringLiteral("L1"))});
        ASSERT_TRUE(store.save());
    }
    QString logText() const
    {
        return QString::fromUtf8(CorvickTest::readFile(home() + QStringLiteral("/corvick.log")));
    }
};

// While it lives, every database opened with the default file system counts the times its
// write-ahead log is made to reach the disk. The files stay the platform's own: only their method
// table is swapped for a copy whose sync counts first.
class WalSyncCounter
{
public:
    WalSyncCounter()
        : m_real(sqlite3_vfs_find(nullptr))
    {
        m_vfs = *m_real;
        m_vfs.zName = "wal-sync-counter";
        m_vfs.pAppData = this;
        m_vfs.xOpen = &WalSyncCounter::open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~WalSyncCounter()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
    }
    WalSyncCounter(const WalSyncCounter &) = delete;
    WalSyncCounter &operator=(const WalSyncCounter &) = delete;
    int take() { return m_syncs.exchange(0); }

private:
    static int open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *self = static_cast<WalSyncCounter *>(vfs->pAppData);
        const int rc = self->m_real->xOpen(self->m_real, name, file, flags, outFlags);
        if (rc == SQLITE_OK && file->pMethods && (flags & SQLITE_OPEN_WAL))
            file->pMethods = self->counting(file->pMethods);
        return rc;
    }
    static int sync(sqlite3_file *file, int flags)
    {
        counter->m_syncs++;
        return counter->m_realMethods.at(file->pMethods)->xSync(file, flags);
    }
    const sqlite3_io_methods *counting(const sqlite3_io_methods *real)
    {
        counter = this;
        auto [copy, added] = m_copies.try_emplace(real, *real);
        copy->second.xSync = &WalSyncCounter::sync;
        m_realMethods[&copy->second] = real;
        return &copy->second;
    }

    static inline WalSyncCounter *counter = nullptr;
    sqlite3_vfs *m_real;
    sqlite3_vfs m_vfs{};
    std::map<const sqlite3_io_methods *, sqlite3_io_methods> m_copies;
    std::map<const sqlite3_io_methods *, const sqlite3_io_methods *> m_realMethods;
    std::atomic<int> m_syncs = 0;
};

TEST_F(StoreLoadSaveTest, EverythingSavedComesBackInOrder)
{
    const QDateTime seen = at(50);
    {
        Store store(home());
        store.setEndpoints({endpoint(QStringLiteral("+15550001111")), endpoint(QStringLiteral("+15550002222"))});
        store.setConversations({conversation(QStringLiteral("c2")), conversation(QStringLiteral("c1"))});
        store.setLoops({loop(QStringLiteral("L2"), {QStringLiteral("c2")}), loop(QStringLiteral("L1"))});
        store.setSteps({step(QStringLiteral("S1"), QStringLiteral("L1")), step(QStringLiteral("S2"), std::nullopt)});
        store.setRuns({run(QStringLiteral("old"), QStringLiteral("L1"), 1),
                       run(QStringLiteral("new"), QStringLiteral("gone"), 9)});
        store.messageIndex().insert(message(QStringLiteral("c1"), 5, QStringLiteral("hi")));
        store.state().imessageRowID = 77;
        store.todayLastSeen() = seen;
        store.routineFires().insert(QStringLiteral("r"), QStringLiteral("k"));
        store.promotionOffers().insert(QStringLiteral("offer"));
        MemoryFact fact;
        fact.approvedAt = at(4);
        store.memory().append(fact);
        store.frames().insert(QStringLiteral("L1"), ContextFrame());
        ASSERT_TRUE(store.save()) << store.lastError().value_or(QString()).toStdString();
        EXPECT_EQ(store.lastMessageWriteCount(), 1);
        EXPECT_TRUE(store.messageIndex().pending().isEmpty());
        // A run whose job is not in memory keeps no reference.
        EXPECT_TRUE(cell(store, "SELECT loop_id FROM runs WHERE id='new'").isNull());
    }
    Store store(home());
    ASSERT_FALSE(store.readOnly()) << store.readOnlyReason()->toStdString();
    EXPECT_EQ(store.loops().size(), 2);
    EXPECT_EQ(store.loops()[0].id, QStringLiteral("L2"));
    EXPECT_EQ(store.conversations()[0].id, QStringLiteral("c2"));
    EXPECT_EQ(store.runs()[0].id, QStringLiteral("new")); // newest first
    EXPECT_EQ(store.steps().size(), 2);
    EXPECT_EQ(store.messageIndex().size(), 1);
    EXPECT_TRUE(store.messageIndex().pending().isEmpty());
    EXPECT_EQ(store.state().imessageRowID, 77);
    EXPECT_EQ(store.todayLastSeen(), seen);
    EXPECT_EQ(store.routineFires().value(QStringLiteral("r")), QStringLiteral("k"));
    EXPECT_TRUE(store.promotionOffers().contains(QStringLiteral("offer")));
    EXPECT_EQ(store.memory().size(), 1);
    EXPECT_TRUE(store.frames().contains(QStringLiteral("L1")));
    EXPECT_EQ(store.trustLadder().promotionThreshold(), 10);

    // A record that leaves memory keeps its row (and returns at the next start); jobs do not.
    store.setConversations({});
    store.setLoops({});
    store.setSteps({});
    store.todayLastSeen().reset();
    ASSERT_TRUE(store.save());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM conversations").intValue(), 2);
    EXPECT_EQ(cell(store, "SELECT count(*) FROM loops").intValue(), 0);
    EXPECT_EQ(cell(store, "SELECT count(*) FROM kv WHERE key='today_last_seen'").intValue(), 1);
}

TEST_F(StoreLoadSaveTest, UnreadableRowsTurnTheStoreReadOnlyWithTheFirstReason)
{
    struct Case
    {
        const char *name;
        std::vector<const char *> damage;
        const char *reason;
        qsizetype stepsLoaded;
    };
    const Case cases[] = {
        {"one bad step",
         {"UPDATE steps SET data='{' WHERE id='S3'"},
         "1 record(s) in corvick.db couldn't be read. Nothing will be saved until that's fixed.",
         9},
        {"a step stored as a blob",
         {"UPDATE steps SET data=X'7B7D' WHERE id='S3'"},
         "1 record(s) in corvick.db couldn't be read. Nothing will be saved until that's fixed.",
         9},
        {"two jobs and a run",
         {"INSERT INTO loops (id,status,updated_at,data) VALUES ('x','open',1,'[]'),('y','open',1,'1')",
          "UPDATE runs SET data='nope'"},
         "3 record(s) in corvick.db couldn't be read. Nothing will be saved until that's fixed.",
         10},
        {"bad entity rows",
         {"INSERT INTO endpoints VALUES ('e1','{'),('e2','{'),('e3','{')", "UPDATE conversations SET data='{}'"},
         "Unreadable data. Nothing will be saved until fixed.",
         10},
        {"a bad endpoint and a bad job",
         {"INSERT INTO endpoints VALUES ('e1','{')", "UPDATE loops SET data='{}'"},
         "1 record(s) in corvick.db couldn't be read. Nothing will be saved until that's fixed.",
         10},
        {"cursors stored as a blob",
         {"INSERT OR REPLACE INTO kv VALUES ('cursors', X'7B7D')"},
         "Cursors could not be read. Nothing will be saved.",
         10},
        {"unparsable cursors",
         {"INSERT OR REPLACE INTO kv VALUES ('cursors', '[]')"},
         "Cursors could not be read. Nothing will be saved.",
         10},
        {"bad held sends",
         {"INSERT OR REPLACE INTO kv VALUES ('held_sends', '{')"},
         "Trust or send claims could not be read. Nothing will be saved.",
         10},
        {"a bad held send",
         {"INSERT INTO held_sends VALUES (0, '{\"id\":\"H1\"}')"},
         "Trust or send claims could not be read. Nothing will be saved.",
         10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home()).removeRecursively();
        seed();
        {
            SQLite db = raw(home());
            for (const char *sql : c.damage)
                db.exec(sql);
        }
        const QByteArray before = CorvickTest::readFile(home() + QStringLiteral("/corvick.db"));
        Store store(home());
        EXPECT_TRUE(store.readOnly());
        EXPECT_EQ(store.readOnlyReason(), QString::fromUtf8(c.reason));
        EXPECT_EQ(store.steps().size(), c.stepsLoaded);
        EXPECT_FALSE(store.save());
        EXPECT_FALSE(logText().contains(QStringLiteral("save failed")));
    }
}

TEST_F(StoreLoadSaveTest, AnUnreadableTableLoadsNothingOfItButTheOthersLoad)
{
    seed();
    {
        SQLite db = raw(home());
        db.exec("INSERT INTO endpoints VALUES ('bad','{')");
        db.exec("INSERT OR REPLACE INTO kv VALUES ('today_last_seen', '\"2026-01-01T00:00:00Z\"')");
        db.exec("INSERT OR REPLACE INTO kv VALUES ('routines', X'5B5D')"); // a blob: skipped silently
    }
    Store store(home());
    EXPECT_TRUE(store.endpoints().isEmpty());
    EXPECT_EQ(store.conversations().size(), 1);
    EXPECT_TRUE(store.todayLastSeen());
    EXPECT_EQ(store.readOnlyReason(), QStringLiteral("Unreadable data. Nothing will be saved until fixed."));
}

// The ledger is read, and long lists are written, a few thousand rows at a time: what spans several
// slices must load and save as one table does.
TEST_F(StoreLoadSaveTest, TablesLongerThanOneSliceLoadAndSaveWhole)
{
    constexpr int count = 9000; // more than one slice
    seed();
    {
        Store store(home());
        for (int i = 0; i < count; ++i)
            store.messageIndex().insert(message(QStringLiteral("c1"), i, QStringLiteral("text %1").arg(i)));
        store.editAllSteps([&](QList<Step> &steps) {
            for (int i = steps.size(); i < count; ++i)
                steps.append(step(QStringLiteral("S%1").arg(i), QStringLiteral("L1")));
        });
        ASSERT_TRUE(store.save()) << store.lastError().value_or(QString()).toStdString();
    }
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        EXPECT_EQ(store.messageIndex().size(), count);
        EXPECT_EQ(store.messageIndex().latest(QStringLiteral("c1"))->text, QStringLiteral("text %1").arg(count - 1));
        ASSERT_EQ(store.steps().size(), count);
        EXPECT_EQ(store.steps().last().id, QStringLiteral("S%1").arg(count - 1));

        // A record that cannot be written in a later slice leaves every row as it was.
        store.editAllSteps([](QList<Step> &steps) {
            for (Step &step : steps)
                step.body = QStringLiteral("changed");
            steps.last().createdAt = QDateTime(); // cannot be written as JSON
        });
        EXPECT_FALSE(store.save());
        EXPECT_EQ(cell(store, "SELECT count(*) FROM steps WHERE json_extract(data, '$.body') = 'changed'").intValue(),
                  0);
        EXPECT_EQ(cell(store, "SELECT count(*) FROM steps").intValue(), count);
    }
    // One unreadable message in a later slice empties the ledger and counts once.
    raw(home()).exec("UPDATE messages SET data='{' WHERE rowid = (SELECT max(rowid) FROM messages)");
    Store store(home());
    EXPECT_EQ(store.messageIndex().size(), 0);
    EXPECT_EQ(store.steps().size(), count);
    EXPECT_EQ(store.readOnlyReason(), QStringLiteral("Unreadable data. Nothing will be saved until fixed."));
}

TEST_F(StoreLoadSaveTest, InterruptedSendsAreRepairedAtStart)
{
    {
        Store store(home());
        QList<Step> steps{step(QStringLiteral("plain"), QStringLiteral("L1"), QStringLiteral("sending")),
                          step(QStringLiteral("recorded"), QStringLiteral("L1"), QStringLiteral("sending")),
                          step(QStringLiteral("reconciled"), QStringLiteral("L1"), QStringLiteral("sending"))};
        store.setSteps(steps);
        Loop job = loop(QStringLiteral("L1"));
        job.sendStatus = QStringLiteral("sending");
        store.setLoops({job});
        SendAttempt open = SendAttempt::make(QStringLiteral("recorded"), 1, std::nullopt, SendOutcome::unknown);
        SendAttempt done = SendAttempt::make(QStringLiteral("reconciled"), 1, std::nullopt, SendOutcome::unknown);
        done.reconciledAt = at(9);
        store.setSendAttempts({open, done});
        ASSERT_TRUE(store.save());
    }
    {
        // The load's repairs are saved by the opening, so a second start adds nothing more.
        Store store(home());
    }
    Store store(home());
    for (const Step &s : store.steps()) {
        EXPECT_EQ(s.status, QStringLiteral("failed")) << s.id.toStdString();
        EXPECT_EQ(s.error, QStringLiteral("Corvick closed while sending. Check the conversation before trying again."));
    }
    const auto attemptsFor = [&](const char *id) {
        return std::count_if(store.sendAttempts().cbegin(), store.sendAttempts().cend(),
                             [&](const SendAttempt &a) { return a.stepID == QLatin1String(id); });
    };
    EXPECT_EQ(attemptsFor("plain"), 1);
    EXPECT_EQ(attemptsFor("recorded"), 1);
    EXPECT_EQ(attemptsFor("reconciled"), 2);
    EXPECT_EQ(store.loops().first().sendStatus, QStringLiteral("unknown"));
}

TEST_F(StoreLoadSaveTest, AReadOnlyStoreStillShowsInterruptedSendsAsFailed)
{
    seed();
    {
        SQLite db = raw(home());
        db.exec(
            "UPDATE steps SET data=replace(data, '\"status\":\"pending\"', '\"status\":\"sending\"') WHERE id='S1'");
        db.exec("UPDATE steps SET data='{' WHERE id='S2'");
    }
    Store store(home());
    ASSERT_TRUE(store.readOnly());
    const auto failed = std::count_if(store.steps().cbegin(), store.steps().cend(),
                                      [](const Step &s) { return s.status == QLatin1String("failed"); });
    EXPECT_EQ(failed, 1);
}

TEST_F(StoreLoadSaveTest, AFailedSaveRollsBackReportsAndKeepsMessagesPending)
{
    seed();
    Store store(home());
    store.messageIndex().insert(message(QStringLiteral("c1"), 7, QStringLiteral("pending one")));
    QSignalSpy spy(&store, &Store::lastErrorChanged);
    Loop broken = loop(QStringLiteral("L9"));
    broken.updatedAt = QDateTime(); // cannot be written as JSON
    store.editAllLoops([&](QList<Loop> &loops) { loops.append(broken); });
    EXPECT_FALSE(store.save());
    ASSERT_TRUE(store.lastError());
    EXPECT_TRUE(store.lastError()->startsWith(QStringLiteral("Couldn't save corvick.db: ")));
    EXPECT_TRUE(logText().contains(QStringLiteral("save failed: ") + store.lastError()->mid(26)));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(store.readOnly());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM messages").intValue(), 0);
    EXPECT_FALSE(store.database()->inTransaction());

    store.editAllLoops([](QList<Loop> &loops) { loops.removeLast(); });
    ASSERT_TRUE(store.save());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM messages").intValue(), 1);
    EXPECT_EQ(store.lastMessageWriteCount(), 1);
    // A later success does not clear the failure text.
    EXPECT_TRUE(store.lastError()->startsWith(QStringLiteral("Couldn't save corvick.db: ")));
}

// A save off the main thread holds the records still until it ends: a change asked meanwhile
// waits for it (its bookkeeping done first), a save asked meanwhile lands after it, and both reach
// the file.
TEST_F(StoreLoadSaveTest, AChangeAskedDuringASaveOffTheMainThreadWaitsAndBothReachTheFile)
{
    seed();
    {
        Store store(home());
        // A short save is written in place: nothing else runs before it ends.
        store.editLoop(0, [](Loop &job) { job.title = QStringLiteral("short"); });
        EXPECT_TRUE(store.saveOffMain().isReady());
        store.editLoop(0, [](Loop &job) { job.title = QStringLiteral("first"); });
        store.messageIndex().insert(message(QStringLiteral("c1"), 7, QStringLiteral("pending one")));
        QCoro::Task<bool> saving = store.saveOffMain(0);
        // A message filed meanwhile waits for nothing and is left for the next save.
        store.messageIndex().insert(message(QStringLiteral("c1"), 8, QStringLiteral("filed during the save")));
        store.editLoop(0, [](Loop &job) { job.title = QStringLiteral("second"); });
        // The first save was accounted for before the edit.
        EXPECT_EQ(store.lastMessageWriteCount(), 1);
        store.appendStep(step(QStringLiteral("S-late"), QStringLiteral("L1")));
        ASSERT_TRUE(store.save());
        EXPECT_TRUE(CorvickTest::runTask(std::move(saving)));
        EXPECT_FALSE(store.lastError());
    }
    Store reopened(home());
    ASSERT_EQ(reopened.loops().size(), 1);
    EXPECT_EQ(reopened.loops().first().title, QStringLiteral("second"));
    EXPECT_TRUE(reopened.approvalIndex(QStringLiteral("S-late")).has_value());
    EXPECT_EQ(cell(reopened, "SELECT count(*) FROM messages").intValue(), 2);
}

// A save off the main thread that fails reports as any save does, and leaves its changes marked
// for the next one; one still under way when the store closes is finished first.
TEST_F(StoreLoadSaveTest, ASaveOffTheMainThreadReportsItsFailureAndEndsBeforeTheStoreCloses)
{
    seed();
    {
        Store store(home());
        store.database()->exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON loops BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        store.editLoop(0, [](Loop &job) { job.title = QStringLiteral("kept"); });
        QSignalSpy spy(&store, &Store::lastErrorChanged);
        EXPECT_FALSE(CorvickTest::runTask(store.saveOffMain(0)));
        ASSERT_TRUE(store.lastError());
        EXPECT_TRUE(store.lastError()->startsWith(QStringLiteral("Couldn't save corvick.db: ")));
        EXPECT_TRUE(store.lastError()->contains(QStringLiteral("disk full")));
        EXPECT_TRUE(logText().contains(QStringLiteral("save failed: ") + store.lastError()->mid(26)));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_FALSE(store.database()->inTransaction());

        store.database()->exec("DROP TRIGGER refuse");
        store.appendStep(step(QStringLiteral("S-closing"), QStringLiteral("L1")));
        // Not awaited: the store closes with the save under way.
        QCoro::Task<bool> saving = store.saveOffMain(0);
    }
    Store reopened(home());
    EXPECT_EQ(reopened.loops().first().title, QStringLiteral("kept"));
    EXPECT_TRUE(reopened.approvalIndex(QStringLiteral("S-closing")).has_value());
}

TEST_F(StoreLoadSaveTest, OneDanglingReferenceDoesNotBreakEverySave)
{
    seed();
    Store store(home());
    // A step whose job is gone, a job naming its conversation twice, a relationship naming a
    // place that does not exist, a send attempt of a step that is gone.
    store.editAllSteps(
        [](QList<Step> &steps) { steps.append(step(QStringLiteral("orphan"), QStringLiteral("gone"))); });
    store.editAllLoops([](QList<Loop> &loops) {
        loops[0].conversationIDs = {QStringLiteral("c1"), QStringLiteral("c1")};
    });
    Project project;
    project.id = QStringLiteral("P");
    Person person;
    person.id = QStringLiteral("p1");
    Relationship relationship;
    relationship.place = QStringLiteral("nowhere");
    person.relationships = {relationship};
    project.people = {person};
    store.editableProjects().projects = {project};
    store.editAllSendAttempts([](QList<SendAttempt> &attempts) {
        attempts.append(SendAttempt::make(QStringLiteral("vanished"), 1, std::nullopt));
    });

    ASSERT_TRUE(store.save()) << store.lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(cell(store, "SELECT loop_id FROM steps WHERE id='orphan'").isNull());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM loop_conversations").intValue(), 1);
    EXPECT_TRUE(cell(store, "SELECT place_id FROM relationships").isNull());
    EXPECT_TRUE(cell(store, "SELECT step_id FROM send_attempts").isNull());
    EXPECT_EQ(store.database()->rows("PRAGMA foreign_key_check").size(), 0);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("steps orphan named a missing loops row in loop_id"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("repeated conversation c1 of job L1")));
    EXPECT_TRUE(log.contains(QStringLiteral("relationships P:p1:0 named a missing places row in place_id")));
    // The next save goes through as well.
    EXPECT_TRUE(store.save());
}

TEST_F(StoreLoadSaveTest, EntityRowsFollowTheirLayout)
{
    ManualClock clock(at(100));
    Store store(home(), clock);
    Project project;
    project.id = QStringLiteral("P");
    Place place;
    place.id = QStringLiteral("pl");
    project.places = {place};
    PlaybookRule r1, r2;
    r1.id = QStringLiteral("r1");
    r2.id = QStringLiteral("r2");
    project.playbook = {r1, r2};
    Person person;
    person.id = QStringLiteral("p1");
    Relationship withPlace, withoutPlace;
    withPlace.place = QStringLiteral("pl");
    person.relationships = {withoutPlace, withPlace};
    project.people = {person};
    store.editableProjects().projects = {project};
    store.setEndpoints({endpoint(QStringLiteral("+15550001111")), endpoint(QStringLiteral("+15550002222"))});
    store.setConversations({conversation(QStringLiteral("c"), {store.endpoints()[0].id, store.endpoints()[1].id})});
    Step undated = step(QStringLiteral("undated"), std::nullopt);
    undated.createdAt.reset();
    store.setSteps({undated});
    ASSERT_TRUE(store.save());

    QStringList playbooks;
    for (const SQLRow &row : store.database()->rows("SELECT id, project_id FROM playbooks ORDER BY id"))
        playbooks.append(*row[0].string() + QLatin1Char('/') + *row[1].string());
    EXPECT_EQ(playbooks, QStringList({"P:r1/P", "P:r2/P"}));
    EXPECT_TRUE(cell(store, "SELECT place_id FROM relationships WHERE id='P:p1:0'").isNull());
    EXPECT_EQ(cell(store, "SELECT place_id FROM relationships WHERE id='P:p1:1'").string(), QStringLiteral("pl"));
    EXPECT_EQ(cell(store, "SELECT project_id FROM places WHERE id='pl'").string(), QStringLiteral("P"));
    EXPECT_EQ(cell(store, "SELECT count(*) FROM conversation_participants").intValue(), 2);
    // A step without a creation time is written with the time of the save.
    EXPECT_EQ(cell(store, "SELECT created_at FROM steps").date(), at(100));

    // A participant removed from the list loses its pair at the next save.
    store.editConversations([](QList<Conversation> &list) { list[0].participantIDs.clear(); });
    ASSERT_TRUE(store.save());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM conversation_participants").intValue(), 0);
}

TEST_F(StoreLoadSaveTest, AnOlderFileIsWrittenWholeAtItsFirstOpening)
{
    seed();
    {
        SQLite db = raw(home());
        // Plain columns an earlier version left unset; only a save fills them from the records.
        db.exec("UPDATE loops SET status='?', updated_at=0");
        db.exec("UPDATE steps SET conversation_id=NULL, status='?'");
        db.exec("PRAGMA user_version = 4");
    }
    Store store(home());
    ASSERT_FALSE(store.readOnly());
    EXPECT_EQ(cell(store, "SELECT status || ' ' || updated_at FROM loops").string(),
              QStringLiteral("open 1780000001.0"));
    EXPECT_EQ(cell(store, "SELECT count(*) FROM steps WHERE status='pending'").intValue(), 10);

    // Changing one job rewrites the jobs; the steps it does not touch keep their rows.
    store.editAllLoops([](QList<Loop> &loops) { loops[0].title = QStringLiteral("renamed"); });
    ASSERT_TRUE(store.save());
    store.database()->exec("UPDATE steps SET status='untouched'");
    store.editAllLoops([](QList<Loop> &loops) { loops[0].title = QStringLiteral("renamed again"); });
    ASSERT_TRUE(store.save());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM steps WHERE status='untouched'").intValue(), 10);
    EXPECT_TRUE(cell(store, "SELECT data FROM loops").string()->contains(QStringLiteral("renamed again")));
}

TEST_F(StoreLoadSaveTest, AReopenedFolderWritesOnlyWhatChangedSinceItWasLastSaved)
{
    seed();
    const auto index = [](const char *name) {
        return QByteArray(R"({"projects": [{"id": "P", "name": "Elm",
            "places": [{"id": "pl", "address": "12 Elm St"}],
            "playbook": [{"id": "r1", "trigger": "quote", "action": "reply"}],
            "people": [{"id": "p1", "name": ")") +
               name + R"(", "endpoints": [{"kind": "phone", "value": "+15550003333"}],
                "relationships": [{"role": "tenant", "place": "pl"}]}]}]})";
    };
    ASSERT_TRUE(CorvickTest::writeFile(home() + QStringLiteral("/projects.json"), index("Lee")));
    ManualClock clock(at(200));
    {
        Store store(home(), clock);
        ASSERT_FALSE(store.readOnly());
        ASSERT_EQ(cell(store, "SELECT count(*) FROM people WHERE data LIKE '%Lee%'").intValue(), 1);
    }

    // Each document row gets a trailing space: it reads back the same, and only a row written
    // again loses it.
    const QStringList tables{"loops",    "steps",  "runs",      "conversations", "endpoints",
                             "projects", "places", "playbooks", "people",        "relationships"};
    struct Case
    {
        const char *name;
        std::function<void(SQLite &)> between; // done to the closed folder before it opens again
        QStringList written;
    };
    const QList<Case> cases{
        {"nothing changed", {}, {}},
        {"the index edited",
         [&](SQLite &) {
             ASSERT_TRUE(CorvickTest::writeFile(home() + QStringLiteral("/projects.json"), index("Lee Ann")));
         },
         {"projects", "places", "playbooks", "people", "relationships"}},
        {"an older file", [](SQLite &db) { db.exec("PRAGMA user_version = 4"); }, tables},
    };
    for (const Case &c : cases) {
        {
            SQLite db = raw(home());
            for (const QString &table : tables)
                db.exec(QStringLiteral("UPDATE %1 SET data = data || ' '").arg(table).toUtf8().constData());
            if (c.between)
                c.between(db);
        }
        qint64 changes = -1;
        qsizetype healthRows = -1;
        {
            Store store(home(), clock);
            ASSERT_FALSE(store.readOnly()) << c.name;
            changes = cell(store, "SELECT total_changes()").intValue().value_or(-1);
            healthRows = store.freshness().size();
        }
        QStringList written;
        SQLite db = raw(home());
        for (const QString &table : tables) {
            const QByteArray sql =
                QStringLiteral("SELECT count(*) FROM %1 WHERE substr(data, -1) <> ' '").arg(table).toUtf8();
            if (db.rows(sql.constData()).value(0).value(0).intValue().value_or(0) > 0)
                written.append(table);
        }
        EXPECT_EQ(written, c.written) << c.name;
        // Besides those, opening records when it read the index: the sources' health.
        if (c.written.isEmpty()) {
            EXPECT_EQ(changes, healthRows) << c.name;
        }
    }
}

TEST_F(StoreLoadSaveTest, AnUndatedStepTakesTheTimeOfEverySaveAndDatedStepsAreLeftAlone)
{
    ManualClock clock(at(100));
    {
        Store store(home(), clock);
        Step undated = step(QStringLiteral("undated"), std::nullopt);
        undated.createdAt.reset();
        store.setSteps({undated});
        ASSERT_TRUE(store.save());
        EXPECT_EQ(cell(store, "SELECT created_at FROM steps").date(), at(100));
        // Nothing changed, yet the step's row takes this save's time.
        clock.advanceSeconds(100);
        ASSERT_TRUE(store.save());
        EXPECT_EQ(cell(store, "SELECT created_at FROM steps").date(), at(200));
    }
    {
        // Read back still undated: the save at opening and every later one write it again.
        clock.advanceSeconds(100);
        Store store(home(), clock);
        ASSERT_FALSE(store.readOnly());
        ASSERT_EQ(store.steps().size(), 1);
        EXPECT_FALSE(store.steps().first().createdAt);
        EXPECT_EQ(cell(store, "SELECT created_at FROM steps").date(), at(300));
        clock.advanceSeconds(100);
        ASSERT_TRUE(store.save());
        EXPECT_EQ(cell(store, "SELECT created_at FROM steps").date(), at(400));

        // Once dated, an unchanged list is not written again.
        store.editAllSteps([&](QList<Step> &steps) { steps[0].createdAt = at(50); });
        ASSERT_TRUE(store.save());
        store.database()->exec("UPDATE steps SET status='untouched'");
        clock.advanceSeconds(100);
        ASSERT_TRUE(store.save());
        EXPECT_EQ(cell(store, "SELECT status FROM steps").string(), QStringLiteral("untouched"));
        EXPECT_EQ(cell(store, "SELECT created_at FROM steps").date(), at(50));
    }
}

TEST_F(StoreLoadSaveTest, ASaveWithNothingToWriteLeavesTheFileAloneAndAnyChangeIsWritten)
{
    ManualClock clock(at(100));
    const auto memoryFact = [](const char *id) {
        MemoryFact fact;
        fact.id = QString::fromLatin1(id);
        fact.approvedAt = at(4);
        return fact;
    };
    const auto memoryIDs = [](Store &store) {
        QStringList ids;
        for (const SQLRow &row : store.database()->rows("SELECT id FROM context_memory ORDER BY rowid"))
            ids.append(row.value(0).string().value_or(QString()));
        return ids;
    };
    {
        Store store(home(), clock);
        Chat chat;
        chat.id = QStringLiteral("chat");
        store.setChats({chat});
        store.memory() = {memoryFact("m1"), memoryFact("m2")};
        store.routineFires().insert(QStringLiteral("r"), QStringLiteral("k"));
        store.todayLastSeen() = at(90);
        Project project;
        project.id = QStringLiteral("P");
        Person person;
        person.id = QStringLiteral("p1");
        person.name = QStringLiteral("Lee");
        person.relationships = {Relationship()};
        project.people = {person};
        store.editableProjects().projects = {project};
        ASSERT_TRUE(store.save()) << store.lastError().value_or(QString()).toStdString();

        const auto changes = [&] { return cell(store, "SELECT total_changes()").intValue().value_or(-1); };
        const qint64 before = changes();
        ASSERT_TRUE(store.save());
        EXPECT_EQ(changes(), before) << "an unchanged store wrote rows";

        // Each kind of record still reaches the file when it changes, plain fields included.
        struct Case
        {
            const char *name;
            std::function<void()> edit;
            const char *check; // counts 1 once the change is in the file
        };
        const QList<Case> cases{
            {"a chat", [&] { store.editChats([](QList<Chat> &chats) { chats[0].title = QStringLiteral("Roof"); }); },
             "SELECT count(*) FROM chats WHERE data LIKE '%Roof%'"},
            {"a memory fact", [&] { store.memory().append(memoryFact("m3")); },
             "SELECT count(*) FROM context_memory WHERE id='m3'"},
            // Edited where it stands, through the reference: the list keeps its size and order.
            {"a memory fact edited in place", [&] { store.memory()[0].value = QByteArrayLiteral("\"Ana\""); },
             "SELECT count(*) FROM context_memory WHERE id='m1' AND data LIKE '%IkFuYSI=%'"},
            {"a question",
             [&] {
                 ContextQuestion question;
                 question.id = QStringLiteral("q1");
                 store.questions().append(question);
             },
             "SELECT count(*) FROM context_questions WHERE id='q1'"},
            {"a question edited in place", [&] { store.questions()[0].text = QStringLiteral("Which unit?"); },
             "SELECT count(*) FROM context_questions WHERE data LIKE '%Which unit?%'"},
            {"a frame", [&] { store.frames()[QStringLiteral("L1")].firstContact = true; },
             "SELECT count(*) FROM context_frames WHERE id='L1'"},
            {"a connector's state",
             [&] { store.connectorStates()[QStringLiteral("crm")].dryRunHash = QStringLiteral("h1"); },
             "SELECT count(*) FROM connector_states WHERE id='crm' AND data LIKE '%h1%'"},
            {"a setting", [&] { store.routineFires().insert(QStringLiteral("r"), QStringLiteral("k2")); },
             "SELECT count(*) FROM kv WHERE key='routine_fires' AND value LIKE '%k2%'"},
            {"the cursors", [&] { store.state().mailRowID = 42; },
             "SELECT count(*) FROM kv WHERE key='cursors' AND value LIKE '%42%'"},
            {"the setup", [&] { store.setSetupCompletedAt(at(60)); },
             "SELECT count(*) FROM kv WHERE key='setup' AND value LIKE '%completed%'"},
            {"the routines",
             [&] {
                 store.setRoutines({PolicyKit::Routine(
                     QStringLiteral("R1"), QStringLiteral("v1"), QStringLiteral("Meter"),
                     PolicyKit::RoutineTrigger{PolicyKit::RoutineTrigger::NextCheck{}}, std::nullopt, {}, {},
                     {PolicyKit::RecipientClass(QStringLiteral("unknown"))}, PolicyKit::Routine::Status::Active, {})});
             },
             "SELECT count(*) FROM kv WHERE key='routines' AND value LIKE '%R1%'"},
            {"a person of the index",
             [&] { store.editableProjects().projects[0].people[0].name = QStringLiteral("Lee Ann"); },
             "SELECT count(*) FROM people WHERE data LIKE '%Lee Ann%'"},
        };
        for (const Case &c : cases) {
            const qint64 start = changes();
            c.edit();
            ASSERT_TRUE(store.save()) << c.name;
            EXPECT_GT(changes(), start) << c.name;
            EXPECT_EQ(cell(store, c.check).intValue(), 1) << c.name;
        }

        // The same records in another order are written again, in the new order.
        store.memory() = {store.memory()[2], store.memory()[0], store.memory()[1]};
        ASSERT_TRUE(store.save());
        EXPECT_EQ(memoryIDs(store), (QStringList{"m3", "m1", "m2"}));

        // A setting written outside a save (the history scan's batches write its state) is
        // written again by a save that holds the earlier state.
        ScanState scan;
        scan.days = 30;
        scan.startedAt = at(50);
        store.scanState() = scan;
        ASSERT_TRUE(store.save());
        store.scanState()->processed = 5;
        ASSERT_TRUE(store.saveScanBatch({}));
        store.scanState() = scan;
        ASSERT_TRUE(store.save());
        EXPECT_EQ(cell(store, "SELECT count(*) FROM kv WHERE key='scan' AND value LIKE '%\"processed\":0%'").intValue(),
                  1);
    }
    Store reopened(home(), clock);
    ASSERT_FALSE(reopened.readOnly());
    QStringList ids;
    for (const MemoryFact &fact : reopened.memory())
        ids.append(fact.id);
    EXPECT_EQ(ids, (QStringList{"m3", "m1", "m2"}));
    EXPECT_EQ(reopened.chats().first().title, QStringLiteral("Roof"));
    EXPECT_EQ(reopened.state().mailRowID, 42);
    EXPECT_EQ(reopened.routineFires().value(QStringLiteral("r")), QStringLiteral("k2"));
    EXPECT_EQ(reopened.setupCompletedAt(), at(60));
    ASSERT_EQ(reopened.routines().size(), 1);
    EXPECT_EQ(reopened.routines().first().id(), QStringLiteral("R1"));
}

TEST_F(StoreLoadSaveTest, OnlyASaveOfTheSourcesHealthAloneCommitsWithoutWaitingForTheDisk)
{
    seed();
    ManualClock clock(at(100));
    WalSyncCounter syncs;
    {
        Store store(home(), clock);
        ASSERT_FALSE(store.readOnly());
        // The pages the opening read are not kept beside the records: SQLite's own 2 MB cache.
        EXPECT_EQ(cell(store, "PRAGMA cache_size").intValue(), -2000);
        ASSERT_TRUE(store.save());
        syncs.take();

        struct Case
        {
            const char *name;
            std::function<void()> alsoChange; // besides a source's health; empty for nothing else
            bool waits;
        };
        const QList<Case> cases{
            {"the health alone", {}, false},
            {"a job too",
             [&] { store.editAllLoops([](QList<Loop> &loops) { loops[0].title = QStringLiteral("Roof"); }); }, true},
            // Neither change marks its record changed: only the rows written show it.
            {"a setting too", [&] { store.routineFires().insert(QStringLiteral("r"), QStringLiteral("k")); }, true},
            {"the cursors too", [&] { store.state().mailRowID = 42; }, true},
            {"the health alone, after all that", {}, false},
        };
        for (const Case &c : cases) {
            clock.advanceSeconds(60);
            // As a check with nothing new leaves the store: its time and state change too.
            store.setChecking(true);
            store.recordFreshness(QStringLiteral("mail"), std::nullopt);
            store.setLastCheck(clock.now());
            store.setChecking(false);
            if (c.alsoChange)
                c.alsoChange();
            ASSERT_TRUE(store.save()) << c.name;
            const int waited = syncs.take();
            EXPECT_EQ(waited > 0, c.waits) << c.name << ": " << waited << " syncs";
            EXPECT_EQ(cell(store, "PRAGMA synchronous").intValue(), 2) << c.name;    // FULL again
            EXPECT_EQ(cell(store, "PRAGMA cache_size").intValue(), -2000) << c.name; // small again
        }
    }
    Store reopened(home(), clock);
    ASSERT_FALSE(reopened.readOnly());
    EXPECT_EQ(reopened.loops().first().title, QStringLiteral("Roof"));
    EXPECT_EQ(reopened.routineFires().value(QStringLiteral("r")), QStringLiteral("k"));
    EXPECT_EQ(reopened.state().mailRowID, 42);
    const auto mail = std::find_if(reopened.freshness().cbegin(), reopened.freshness().cend(),
                                   [](const SourceFreshness &entry) { return entry.id == u"mail"; });
    ASSERT_NE(mail, reopened.freshness().cend());
    EXPECT_EQ(mail->lastSuccessAt, at(100).addSecs(5 * 60));
}

// Opening a folder that needs no repair writes only what its reading changed (the project index's
// health), which waits for no disk: the schema, the setup and the held sends stay as they are.
// One repair, a send caught releasing, makes the opening's save wait as any other.
TEST_F(StoreLoadSaveTest, OpeningAFolderWaitsForTheDiskOnlyForARepair)
{
    struct Case
    {
        const char *name;
        HeldSend::State state;
        HeldSend::State afterOpening;
        bool waits;
    };
    const QList<Case> cases{{"a send still holding", HeldSend::State::holding, HeldSend::State::holding, false},
                            {"a send caught releasing", HeldSend::State::releasing, HeldSend::State::failed, true}};
    for (const Case &c : cases) {
        QDir(home()).removeRecursively();
        seed();
        ManualClock clock(at(100));
        {
            Store store(home(), clock);
            store.setSetupCompletedAt(at(50));
            HeldSend send;
            send.stepID = QStringLiteral("S1");
            send.revision = 1;
            send.heldSince = at(60);
            send.releaseAt = at(200);
            send.state = c.state;
            store.setHeldSends({send});
            ASSERT_TRUE(store.save()) << c.name;
        }
        WalSyncCounter syncs;
        Store reopened(home(), clock);
        ASSERT_FALSE(reopened.readOnly()) << c.name;
        // The closing store emptied the log: the first commit after starts a new one, whose header
        // reaches the disk once whatever the commit. A commit that waits adds its own.
        const int waited = syncs.take();
        EXPECT_EQ(waited > 1, c.waits) << c.name << ": " << waited << " syncs";
        EXPECT_EQ(reopened.setupCompletedAt(), at(50)) << c.name;
        ASSERT_EQ(reopened.heldSends().size(), 1) << c.name;
        EXPECT_EQ(reopened.heldSends().first().state, c.afterOpening) << c.name;
        EXPECT_EQ(cell(reopened, "PRAGMA user_version").intValue(), 5) << c.name;
    }
}

} // namespace
} // namespace StoreLoadSaveTestsFile
