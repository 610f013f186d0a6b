// The schema migration: a new file, a too-new file, repeat runs and the message columns.
#include "CorvickCore/Persistence/Migration.hpp"

#include "TestSupport/TestSupport.hpp"

namespace MigrationTestsFile {
namespace {

using namespace Corvick;

class MigrationTest : public CorvickTest::TempDirTest
{
protected:
    SQLite db = SQLite::openOwn(path(QStringLiteral("corvick.db")));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);

    QStringList names(const char *type)
    {
        QStringList out;
        for (const SQLRow &row : db.rows("SELECT name FROM sqlite_master WHERE type=? AND name NOT LIKE 'sqlite_%' "
                                         "ORDER BY name",
                                         {QString::fromLatin1(type)}))
            out.append(*row[0].string());
        return out;
    }
    QString schemaText()
    {
        QString text;
        for (const SQLRow &row : db.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"))
            text += row[0].string().value_or(QString()) + row[1].string().value_or(QString()) +
                    row[2].string().value_or(QString()) + QLatin1Char('\n');
        return text;
    }
    qint64 userVersion() { return *db.rows("PRAGMA user_version").first()[0].intValue(); }
};

TEST_F(MigrationTest, ANewFileGetsTheWholeSchemaAtVersionFive)
{
    migrate(db, now);
    EXPECT_EQ(names("table"),
              QStringList({"audit", "conversation_participants", "conversations", "endpoints", "held_sends", "kv",
                           "loop_conversations", "loops", "messages", "people", "places", "playbooks", "projects",
                           "relationships", "runs", "send_attempts", "send_claims", "source_freshness", "steps"}));
    const QStringList indexes = names("index");
    EXPECT_EQ(indexes.size(), 15);
    EXPECT_TRUE(indexes.contains(QStringLiteral("messages_conversation_at_idx")));
    EXPECT_TRUE(indexes.contains(QStringLiteral("conversation_participants_endpoint_id_idx")));
    EXPECT_EQ(names("trigger"), QStringList({"audit_no_delete", "audit_no_update"}));
    EXPECT_EQ(userVersion(), 5);

    createStoreTables(db);
    EXPECT_EQ(names("table").size(), 26);

    const QString before = schemaText();
    migrate(db, now);
    createStoreTables(db);
    EXPECT_EQ(schemaText(), before);
}

TEST_F(MigrationTest, ATooNewDatabaseIsRefusedUntouched)
{
    db.exec("PRAGMA user_version = 6");
    try {
        migrate(db, now);
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("This database needs a newer Corvick version."));
    }
    EXPECT_TRUE(names("table").isEmpty());
    EXPECT_EQ(userVersion(), 6);
}

TEST_F(MigrationTest, AuditRowsAreAppendOnly)
{
    migrate(db, now);
    db.exec("INSERT INTO audit (at,step_id,decision,data) VALUES (1,'s','allow','{}')");
    for (const char *sql : {"UPDATE audit SET decision='deny'", "DELETE FROM audit"}) {
        try {
            db.exec(sql);
            FAIL() << sql;
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("audit is append-only"));
        }
    }
}

TEST_F(MigrationTest, OldSendClaimsGainTheActionColumnAsSends)
{
    db.exec("CREATE TABLE send_claims (key TEXT PRIMARY KEY, payload_hash TEXT NOT NULL, state TEXT NOT NULL, "
            "updated_at REAL NOT NULL)");
    db.exec("INSERT INTO send_claims VALUES ('k','h','claimed',1)");
    migrate(db, now);
    EXPECT_EQ(db.rows("SELECT action FROM send_claims").first()[0].string(), QStringLiteral("send"));
}

// Earlier files kept the held sends as one key-value record, a JSON array; each entry becomes a row
// of its own, after any rows already there, with its text as it was.
TEST_F(MigrationTest, TheEarlierHeldSendsRecordBecomesOneRowPerSend)
{
    const QString first =
        QStringLiteral(R"({"heldSince":"2026-05-28T20:26:41Z","id":"H1","kind":"scheduled","payloadHash":"h1",)"
                       R"("releaseAt":"2026-05-29T09:00:00Z","revision":2,"state":"holding","stepID":"S1"})");
    const QString second =
        QStringLiteral(R"({"error":"Couldn't save send release","heldSince":"2026-05-28T20:26:42Z","id":"H2",)"
                       R"("payloadHash":"h2","releaseAt":"2026-05-28T20:27:12Z","revision":1,"routineID":"R1",)"
                       R"("routineVersion":"v1","state":"failed","stepID":"S2"})");
    const QString record = QLatin1Char('[') + first + QLatin1Char(',') + second + QLatin1Char(']');
    // The layout before the table: the schema without it, the record among the key-value rows.
    migrate(db, now);
    db.exec("DROP TABLE held_sends");
    db.exec("INSERT INTO kv VALUES ('held_sends', ?)", {record});
    const auto rows = [&] {
        QStringList out;
        for (const SQLRow &row : db.rows("SELECT position, data FROM held_sends ORDER BY position"))
            out.append(QString::number(*row[0].intValue()) + QLatin1Char(' ') + *row[1].string());
        return out;
    };
    const auto recordLeft = [&] { return db.rows("SELECT value FROM kv WHERE key='held_sends'").size(); };
    migrate(db, now);
    EXPECT_EQ(rows(), QStringList({QStringLiteral("0 ") + first, QStringLiteral("1 ") + second}));
    EXPECT_EQ(recordLeft(), 0);
    const QString schema = schemaText();
    migrate(db, now);
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(schemaText(), schema);

    // A record written again beside the rows adds its sends after them.
    db.exec("INSERT INTO kv VALUES ('held_sends', ?)", {QLatin1Char('[') + first + QLatin1Char(']')});
    migrate(db, now);
    EXPECT_EQ(rows().value(2), QStringLiteral("2 ") + first);
    EXPECT_EQ(recordLeft(), 0);

    // What is no JSON array stays where it is, and the migration goes on.
    for (const char *unmoved : {"'{'", "'{}'", "X'5B5D'"}) {
        SCOPED_TRACE(unmoved);
        db.exec(QStringLiteral("INSERT OR REPLACE INTO kv VALUES ('held_sends', %1)").arg(QLatin1String(unmoved)));
        migrate(db, now);
        EXPECT_EQ(rows().size(), 3);
        EXPECT_EQ(recordLeft(), 1);
    }
}

TEST_F(MigrationTest, TwoColumnMessagesAreBackfilledOrTheWholeMigrationRollsBack)
{
    db.exec("CREATE TABLE messages (id TEXT PRIMARY KEY, data TEXT NOT NULL)");
    db.exec("INSERT INTO messages VALUES ('m1', ?)",
            {QString::fromLatin1(
                R"({"at":"2026-03-05T14:07:09Z","conversationID":"quo:1:+15550001111","direction":)"
                R"("inbound","handle":"+15550001111","id":"m1","name":"Ann","source":"quo","text":"hi"})")});
    migrate(db, now);
    const SQLRow row = db.rows("SELECT conversation_id, at FROM messages").first();
    EXPECT_EQ(row[0].string(), QStringLiteral("quo:1:+15550001111"));
    EXPECT_EQ(row[1].date(), QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC));
}

TEST_F(MigrationTest, AnUndecodableMessageRollsBackEverything)
{
    db.exec("CREATE TABLE messages (id TEXT PRIMARY KEY, data TEXT NOT NULL)");
    db.exec("INSERT INTO messages VALUES ('m1', 'not json')");
    EXPECT_THROW(migrate(db, now), Error);
    EXPECT_EQ(names("table"), QStringList({"messages"}));
    EXPECT_EQ(db.rows("PRAGMA table_info(messages)").size(), 2);
    EXPECT_EQ(userVersion(), 0);

    db.exec("UPDATE messages SET data = X'00'");
    try {
        migrate(db, now);
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unreadable message"));
    }
}

} // namespace
} // namespace MigrationTestsFile
