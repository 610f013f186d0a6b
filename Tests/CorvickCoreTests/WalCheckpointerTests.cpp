// The store's log checkpointed on a thread of its own: a commit that fills the log asks for it (and
// only for pages not yet copied), one asked as the store closes still ends, and a checkpointer
// that cannot work hands the checkpoints back to the commits.
#include "CorvickCore/Persistence/WalCheckpointer.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFileInfo>

namespace WalCheckpointerTestsFile {
namespace {

using namespace Corvick;

class WalCheckpointerTest : public CorvickTest::TempDirTest
{
protected:
    QString databasePath() const { return path(QStringLiteral("test.db")); }

    // One transaction that writes a hundred pages and more to the log.
    static void fill(SQLite &db, int from)
    {
        db.exec("CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, text TEXT)");
        db.exec("BEGIN IMMEDIATE");
        for (int i = from; i < from + 400; ++i)
            db.exec("INSERT INTO rows VALUES (?, ?)", {i, QString(1000, QLatin1Char('x'))});
        db.exec("COMMIT");
    }

    // Whether the log was copied into the database file: until then the rows live in the log
    // alone and the file holds little more than the schema.
    bool logCopied() const { return QFileInfo(databasePath()).size() > 300 * 1000; }
};

TEST_F(WalCheckpointerTest, CommitThatFillsTheLogIsCheckpointedOnItsOwnThread)
{
    SQLite db = SQLite::openOwn(databasePath());
    WalCheckpointer checkpointer(databasePath());
    // Below SQLite's own threshold, so only the checkpointer copies this log.
    checkpointer.attach(db.handle(), 50);
    db.exec("CREATE TABLE small (id INTEGER)");
    db.exec("INSERT INTO small VALUES (1)");
    checkpointer.waitUntilIdle();
    EXPECT_EQ(checkpointer.completed(), 0);

    fill(db, 0);
    checkpointer.waitUntilIdle();
    EXPECT_EQ(checkpointer.completed(), 1);
    EXPECT_FALSE(checkpointer.failed());
    EXPECT_TRUE(logCopied());
}

TEST_F(WalCheckpointerTest, LogKeptFromStartingAgainIsCheckpointedOnlyForThePagesSinceTheLastCopy)
{
    SQLite db = SQLite::openOwn(databasePath());
    WalCheckpointer checkpointer(databasePath());
    checkpointer.attach(db.handle(), 1'000'000);
    fill(db, 0);
    // A reader of the log as it stands keeps the log from starting again once it is copied, as
    // the next commit following close on a checkpoint does.
    SQLite reader = SQLite::openOwn(databasePath());
    reader.exec("BEGIN");
    ASSERT_EQ(reader.rows("SELECT count(*) FROM rows").value(0).value(0).intValue().value_or(-1), 400);
    checkpointer.request();
    checkpointer.waitUntilIdle();
    ASSERT_EQ(checkpointer.completed(), 1);
    ASSERT_TRUE(logCopied());

    // The log is past the threshold, but a few pages came since the copy.
    checkpointer.attach(db.handle(), 50);
    for (int i = 0; i < 5; ++i)
        db.exec("INSERT INTO rows VALUES (?, 'y')", {10'000 + i});
    checkpointer.waitUntilIdle();
    EXPECT_EQ(checkpointer.completed(), 1);

    fill(db, 400);
    checkpointer.waitUntilIdle();
    EXPECT_EQ(checkpointer.completed(), 2);
    EXPECT_FALSE(checkpointer.failed());
}

TEST_F(WalCheckpointerTest, CheckpointAskedAsTheStoreClosesEndsAndTheRowsReadBack)
{
    {
        SQLite db = SQLite::openOwn(databasePath());
        WalCheckpointer checkpointer(databasePath());
        checkpointer.attach(db.handle(), 50);
        fill(db, 0);
        fill(db, 400);
        // The checkpointer closes first, as in the store, waiting for what it was asked.
    }
    // The last connection to close emptied the log into the file.
    EXPECT_FALSE(QFileInfo::exists(databasePath() + QStringLiteral("-wal")));
    SQLite reopened = SQLite::openOwn(databasePath());
    EXPECT_EQ(reopened.rows("SELECT count(*) FROM rows").value(0).value(0).intValue().value_or(-1), 800);
}

TEST_F(WalCheckpointerTest, CheckpointerThatCannotOpenHandsCheckpointsBackToTheCommits)
{
    SQLite db = SQLite::openOwn(databasePath());
    WalCheckpointer checkpointer(path(QStringLiteral("missing/test.db")));
    checkpointer.attach(db.handle(), 50);
    fill(db, 0);
    checkpointer.waitUntilIdle();
    ASSERT_TRUE(checkpointer.failed());
    EXPECT_FALSE(logCopied());

    // The next commit that fills the log copies it itself.
    fill(db, 400);
    EXPECT_TRUE(logCopied());
}

} // namespace
} // namespace WalCheckpointerTestsFile
