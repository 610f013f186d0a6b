// A database of the earlier flag-based design is converted by the migration through the legacy
// mapping: flags become jobs, approvals steps, runs follow their jobs, repeated ids import once.
#include "CorvickCore/Persistence/Migration.hpp"

#include "TestSupport/TestSupport.hpp"

namespace MigrationLegacyTestsFile {
namespace {

using namespace Corvick;

QString flagJson(const char *id, const char *reply)
{
    return QStringLiteral(R"({"id": "%1", "source": "imessage", "contact": "Ann", "handle": "+15550100100",
        "isGroup": false, "openURL": "", "title": "Gutter", "why": "asks", "reply": "%2", "urgency": "normal",
        "lastInboundAt": "2026-03-01T10:00:00Z", "lastMessage": "hi", "createdAt": "2026-03-01T10:00:00Z",
        "updatedAt": "2026-03-01T10:05:00Z", "status": "open"})")
        .arg(QString::fromUtf8(id), QString::fromUtf8(reply));
}

class MigrationLegacyTest : public CorvickTest::TempDirTest
{
protected:
    SQLite db = SQLite::openOwn(path(QStringLiteral("corvick.db")));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);

    qint64 count(const char *sql) { return *db.rows(sql).first()[0].intValue(); }
};

TEST_F(MigrationLegacyTest, EarlierDesignRowsBecomeJobsStepsAndRuns)
{
    for (const char *sql :
         {"CREATE TABLE flags (id TEXT, data TEXT)", "CREATE TABLE approvals (id TEXT, data TEXT)",
          "CREATE TABLE runs (id TEXT, data TEXT)", "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT)"})
        db.exec(sql);
    db.exec("INSERT INTO flags VALUES ('F1', ?)", {flagJson("F1", "Tuesday works")});
    // The same flag stored twice, and one approval stored twice: each is imported once.
    db.exec("INSERT INTO flags VALUES ('F1', ?)", {flagJson("F1", "again")});
    const QString approval = QStringLiteral(R"({"id": "P1", "kind": "text", "to": "+15550100100", "subject": "",
        "body": "On my way", "why": "w", "by": "Claude", "status": "pending", "flagID": "F1"})");
    db.exec("INSERT INTO approvals VALUES ('P1', ?)", {approval});
    db.exec("INSERT INTO approvals VALUES ('P1', ?)", {approval});
    db.exec("INSERT INTO runs VALUES ('R1', ?)", {QStringLiteral(R"({"id": "R1", "flagID": "F1", "runner": "claude",
        "task": "t", "state": "done", "summary": "", "startedAt": "2026-03-01T10:06:00Z", "events": []})")});

    migrate(db, now);

    EXPECT_EQ(count("SELECT count(*) FROM loops"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM steps"), 2); // the approval and the reply draft
    EXPECT_EQ(count("SELECT count(*) FROM conversations"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM endpoints"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM runs r JOIN loops l ON r.loop_id = l.id"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM steps s JOIN loops l ON s.loop_id = l.id"), 2);
    EXPECT_EQ(*db.rows("PRAGMA user_version").first()[0].intValue(), 5);
}

} // namespace
} // namespace MigrationLegacyTestsFile
