// The SQLite wrapper: cell values, binding, statement boundaries and transaction failures.
#include "CorvickCore/Support/Foundation.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QFile>

#include <cerrno>
#include <functional>

#include <sqlite3.h>

namespace SQLiteTestsFile {
namespace {

using namespace Corvick;

class SQLiteTest : public CorvickTest::TempDirTest
{
protected:
    SQLite db = SQLite::openOwn(path(QStringLiteral("t.db")));
};

TEST_F(SQLiteTest, ReadsEachStorageClassIntoItsCase)
{
    const QList<SQLRow> rows = db.rows("SELECT 7, 2.5, 'héllo', X'00FF', X'', NULL");
    ASSERT_EQ(rows.size(), 1);
    const SQLRow &row = rows.first();
    EXPECT_EQ(row[0].intValue(), 7);
    EXPECT_EQ(row[0].doubleValue(), 7.0);
    EXPECT_EQ(row[1].intValue(), std::nullopt);
    EXPECT_EQ(row[1].doubleValue(), 2.5);
    EXPECT_EQ(row[2].string(), QStringLiteral("héllo"));
    EXPECT_EQ(row[2].intValue(), std::nullopt);
    EXPECT_EQ(row[3].data(), QByteArray("\x00\xFF", 2));
    EXPECT_EQ(row[3].string(), std::nullopt);
    // An empty blob reads as NULL.
    EXPECT_TRUE(row[4].isNull());
    EXPECT_EQ(row[4].data(), std::nullopt);
    EXPECT_TRUE(row[5].isNull());
    EXPECT_EQ(row[0].date(), QDateTime::fromSecsSinceEpoch(7, Qt::UTC));
    EXPECT_EQ(row[1].date(), QDateTime::fromMSecsSinceEpoch(2500, Qt::UTC));
    EXPECT_EQ(row[2].date(), std::nullopt);
}

TEST_F(SQLiteTest, BindsEveryKindAndKeepsTheFractionOfADate)
{
    db.exec("CREATE TABLE t (a, b, c, d, e, f)");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    // The text is a temporary: SQLite must have copied it at bind time.
    db.exec("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
            {qint64(1) << 40, 3, 0.125, QString(QStringLiteral("a'; DROP TABLE t; --")), at, std::nullopt});
    const SQLRow row = db.rows("SELECT a, b, c, d, e, f, typeof(e) FROM t").first();
    EXPECT_EQ(row[0].intValue(), qint64(1) << 40);
    EXPECT_EQ(row[1].intValue(), 3);
    EXPECT_EQ(row[2].doubleValue(), 0.125);
    EXPECT_EQ(row[3].string(), QStringLiteral("a'; DROP TABLE t; --"));
    EXPECT_EQ(row[4].date(), at);
    EXPECT_TRUE(row[5].isNull());
    EXPECT_EQ(row[6].string(), QStringLiteral("real"));
    std::optional<QString> absent;
    db.exec("INSERT INTO t (a) VALUES (?)", {absent});
    EXPECT_TRUE(db.rows("SELECT a FROM t WHERE rowid = 2").first()[0].isNull());
}

TEST_F(SQLiteTest, RunsOnlyTheFirstStatementOfAText)
{
    db.exec("CREATE TABLE t (a); INSERT INTO t VALUES (1)");
    EXPECT_TRUE(db.rows("SELECT * FROM t").isEmpty());
}

TEST_F(SQLiteTest, FailuresCarrySQLitesMessage)
{
    db.exec("CREATE TABLE t (a TEXT PRIMARY KEY NOT NULL)");
    db.exec("BEGIN IMMEDIATE");
    db.exec("INSERT INTO t VALUES ('x')");
    try {
        db.exec("INSERT INTO t VALUES ('x')");
        FAIL() << "duplicate key accepted";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("UNIQUE constraint failed: t.a"));
    }
    // The transaction stays open for the caller's rollback.
    EXPECT_TRUE(db.inTransaction());
    db.rollbackQuietly();
    EXPECT_FALSE(db.inTransaction());
    try {
        db.rows("SELECT * FROM missing");
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("no such table: missing"));
    }
}

TEST_F(SQLiteTest, OpeningInAMissingFolderNamesThePath)
{
    const QString missing = path(QStringLiteral("no/such/folder/x.db"));
    try {
        (void)SQLite::openOwn(missing);
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_TRUE(error.message().startsWith(missing + QStringLiteral(": "))) << error.message().toStdString();
    }
    try {
        (void)SQLite::openReadOnly(path(QStringLiteral("absent.db")));
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_TRUE(error.message().startsWith(path(QStringLiteral("absent.db: "))));
    }
}

// Every failure names SQLite's own reason and result code apart from the sentence, so a caller can
// tell a damaged file from a busy or missing one.
TEST_F(SQLiteTest, FailuresCarrySQLitesReasonAndCode)
{
    db.exec("CREATE TABLE t (a TEXT PRIMARY KEY NOT NULL)");
    db.exec("INSERT INTO t VALUES ('x')");
    const QString garbage = path(QStringLiteral("garbage.db"));
    ASSERT_TRUE(CorvickTest::writeFile(garbage, QByteArray(8192, 'g')));
    const QString missing = path(QStringLiteral("no/such/folder/x.db"));
    struct Case
    {
        const char *name;
        std::function<void()> work;
        int code;
        QString reason;
        QString message;
    };
    const Case cases[] = {
        {"duplicate key", [&] { db.exec("INSERT INTO t VALUES ('x')"); }, SQLITE_CONSTRAINT,
         QStringLiteral("UNIQUE constraint failed: t.a"), QStringLiteral("UNIQUE constraint failed: t.a")},
        {"not a database", [&] { (void)SQLite::openOwn(garbage, {.busyTimeoutMs = 100, .serialized = true}); },
         SQLITE_NOTADB, QStringLiteral("file is not a database"), QStringLiteral("file is not a database")},
        {"missing folder", [&] { (void)SQLite::openOwn(missing); }, SQLITE_CANTOPEN,
         QStringLiteral("unable to open database file"), missing + QStringLiteral(": unable to open database file")},
    };
    for (const Case &c : cases) {
        try {
            c.work();
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Foundation::SQLiteFailure &failure) {
            EXPECT_EQ(failure.code(), c.code) << c.name;
            EXPECT_EQ(failure.reason(), c.reason) << c.name;
            EXPECT_EQ(failure.message(), c.message) << c.name;
        }
    }
}

// The system's own file layer with one change: once `refuse` is set, every write fails as a full
// disk makes it fail where SQLite has no word of its own for it (a generic I/O error, ENOSPC as the
// system's reason).
class FullDisk
{
public:
    FullDisk()
    {
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        m_vfs.zName = "full-disk";
        m_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        m_vfs.xOpen = &open;
        m_vfs.xGetLastError = [](sqlite3_vfs *, int, char *) { return s_refuse ? ENOSPC : 0; };
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDisk()
    {
        sqlite3_vfs_unregister(&m_vfs);
        s_refuse = false;
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
    static inline bool s_refuse = false;

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real;
    };
    static sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real; }
    // Each file's own methods: the system's layer gives different files different ones.
    static const sqlite3_io_methods *methods(sqlite3_file *file) { return real(file)->pMethods; }
    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *shim = reinterpret_cast<File *>(file);
        shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
        const int rc = s_real->xOpen(s_real, name, shim->real, flags, outFlags);
        shim->base.pMethods = rc == SQLITE_OK ? &s_methods : nullptr;
        if (rc == SQLITE_OK && !s_methodsMade) {
            s_methods = *shim->real->pMethods;
            s_methods.xClose = [](sqlite3_file *f) { return methods(f)->xClose(real(f)); };
            s_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) {
                return methods(f)->xRead(real(f), b, n, o);
            };
            s_methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
                return s_refuse ? SQLITE_IOERR_WRITE : methods(f)->xWrite(real(f), b, n, o);
            };
            s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) { return methods(f)->xTruncate(real(f), n); };
            s_methods.xSync = [](sqlite3_file *f, int flags) { return methods(f)->xSync(real(f), flags); };
            s_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return methods(f)->xFileSize(real(f), n); };
            s_methods.xLock = [](sqlite3_file *f, int l) { return methods(f)->xLock(real(f), l); };
            s_methods.xUnlock = [](sqlite3_file *f, int l) { return methods(f)->xUnlock(real(f), l); };
            s_methods.xCheckReservedLock = [](sqlite3_file *f, int *r) {
                return methods(f)->xCheckReservedLock(real(f), r);
            };
            s_methods.xFileControl = [](sqlite3_file *f, int op, void *a) {
                return methods(f)->xFileControl(real(f), op, a);
            };
            s_methods.xSectorSize = [](sqlite3_file *f) { return methods(f)->xSectorSize(real(f)); };
            s_methods.xDeviceCharacteristics = [](sqlite3_file *f) {
                return methods(f)->xDeviceCharacteristics(real(f));
            };
            // No shared-memory index: the database stays in its rollback journal's mode.
            s_methods.iVersion = 1;
            s_methodsMade = true;
        }
        return rc;
    }
    static inline sqlite3_vfs *s_real = nullptr;
    static inline sqlite3_io_methods s_methods{};
    static inline bool s_methodsMade = false;
    sqlite3_vfs m_vfs{};
};

// A write the full disk refused says so, whatever words SQLite found for it.
TEST_F(SQLiteTest, AFullDiskIsSaidToBeFull)
{
    FullDisk disk;
    SQLite writer = SQLite::openOwn(path(QStringLiteral("full.db")));
    FullDisk::s_refuse = true;
    try {
        writer.exec("CREATE TABLE t (a)");
        ADD_FAILURE() << "no failure";
    } catch (const Foundation::SQLiteFailure &failure) {
        EXPECT_EQ(failure.code(), SQLITE_IOERR);
        EXPECT_EQ(failure.reason(), QStringLiteral("the disk is full (disk I/O error)"));
    }
}

TEST_F(SQLiteTest, TransactionCommitsOrRollsBackWholeAndReportsTheBodysError)
{
    db.exec("CREATE TABLE t (a)");
    db.transaction([&] { db.exec("INSERT INTO t VALUES (1)"); });
    EXPECT_EQ(db.rows("SELECT count(*) FROM t").first()[0].intValue(), 1);

    try {
        db.transaction([&] {
            db.exec("INSERT INTO t VALUES (2)");
            // Ends the transaction early, so the wrapper's own ROLLBACK fails; the body's error wins.
            db.exec("ROLLBACK");
            throw CorvickError(QStringLiteral("body failed"));
        });
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("body failed"));
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.rows("SELECT count(*) FROM t").first()[0].intValue(), 1);
}

TEST_F(SQLiteTest, AFailedDeferredCommitLeavesNoTransactionOpen)
{
    db.exec("PRAGMA foreign_keys = ON");
    db.exec("CREATE TABLE p (id TEXT PRIMARY KEY)");
    db.exec("CREATE TABLE c (id TEXT PRIMARY KEY, p TEXT REFERENCES p(id))");
    EXPECT_THROW(db.transaction([&] {
        db.exec("PRAGMA defer_foreign_keys = ON");
        db.exec("INSERT INTO c VALUES ('c1', 'missing')");
    }),
                 CorvickError);
    EXPECT_FALSE(db.inTransaction());
    // The write lock was released: the next transaction can begin.
    db.transaction([&] { db.exec("INSERT INTO p VALUES ('ok')"); });
    EXPECT_EQ(db.rows("SELECT count(*) FROM c").first()[0].intValue(), 0);
}

} // namespace
} // namespace SQLiteTestsFile
