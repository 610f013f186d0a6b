// Reading a table's documents on the thread pool: records in row order, unreadable rows counted
// and skipped or emptying the table, the marks asked of each document kept beside the records
// they belong to, text that is not well-formed UTF-8, and the pool the chunks run on.
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Persistence/ParallelCodec.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace ParallelCodecTestsFile {
namespace {

using namespace Corvick;

class ParallelCodecTest : public CorvickTest::TempDirTest
{
protected:
    // Enough rows that the decoding is spread over several chunks. Every seventh row is not a run
    // (text that does not parse, or a document without a run's fields); the others are runs "r<i>",
    // every third one "done".
    static constexpr int kRows = 1500;

    static bool unreadableRow(int i) { return i % 7 == 3; }

    SQLite table()
    {
        SQLite db = SQLite::openOwn(path(QStringLiteral("codec.db")));
        db.exec("CREATE TABLE runs (data TEXT)");
        db.exec("BEGIN");
        for (int i = 0; i < kRows; ++i) {
            QString text;
            if (unreadableRow(i)) {
                // Half parse as documents whose mark is asked, half do not parse at all.
                text = i % 2 == 0 ? QStringLiteral(R"({"id":"broken","state":"done"})") : QStringLiteral("{");
            } else {
                Corvick::Run run;
                run.id = QStringLiteral("r%1").arg(i);
                run.loopID = QStringLiteral("L");
                run.runner = QStringLiteral("claude");
                run.state = i % 3 == 0 ? QStringLiteral("done") : QStringLiteral("running");
                run.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC);
                text = StoreJson::json(run);
            }
            db.exec("INSERT INTO runs (data) VALUES (?)", {text});
        }
        db.exec("COMMIT");
        return db;
    }

    static bool done(const QJsonObject &document)
    {
        return document.value(QLatin1String("state")).toString() == u"done";
    }
};

TEST_F(ParallelCodecTest, SkippedRowsTakeTheirMarksWithThem)
{
    SQLite db = table();
    qint64 unreadable = 0;
    std::vector<char> marked;
    const QList<Corvick::Run> runs = ParallelCodec::readTable<Corvick::Run>(
        db, "SELECT data FROM runs ORDER BY rowid", unreadable, ParallelCodec::BadRow::Skip, &done, &marked);

    QStringList expected;
    for (int i = 0; i < kRows; ++i)
        if (!unreadableRow(i))
            expected.append(QStringLiteral("r%1").arg(i));
    QStringList ids;
    for (const Corvick::Run &run : runs)
        ids.append(run.id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(unreadable, kRows - expected.size());
    ASSERT_EQ(qsizetype(marked.size()), runs.size());
    for (qsizetype i = 0; i < runs.size(); ++i)
        EXPECT_EQ(bool(marked[size_t(i)]), runs.at(i).state == u"done") << runs.at(i).id.toStdString();

    // Without a mark the same records come back.
    qint64 unmarkedUnreadable = 0;
    const QList<Corvick::Run> unmarked = ParallelCodec::readTable<Corvick::Run>(
        db, "SELECT data FROM runs ORDER BY rowid", unmarkedUnreadable, ParallelCodec::BadRow::Skip);
    EXPECT_EQ(StoreJson::json(unmarked), StoreJson::json(runs));
    EXPECT_EQ(unmarkedUnreadable, unreadable);
}

TEST_F(ParallelCodecTest, OneUnreadableRowEmptiesTheTableAndItsMarks)
{
    SQLite db = table();
    qint64 unreadable = 0;
    std::vector<char> marked{1, 1};
    const QList<Corvick::Run> runs = ParallelCodec::readTable<Corvick::Run>(
        db, "SELECT data FROM runs ORDER BY rowid", unreadable, ParallelCodec::BadRow::EmptyTable, &done, &marked);
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(marked.empty());
    EXPECT_EQ(unreadable, 1);
}

// Text is parsed from the bytes stored. Where they are not well-formed UTF-8 the row reads as it
// did when read into a string first, each bad sequence replaced, whole or a slice at a time.
TEST_F(ParallelCodecTest, MalformedTextReadsAsAStringWouldRepairIt)
{
    SQLite db = SQLite::openOwn(path(QStringLiteral("codec.db")));
    db.exec("CREATE TABLE runs (data TEXT)");
    Corvick::Run run;
    run.id = QStringLiteral("r1");
    run.loopID = QStringLiteral("L");
    run.runner = QStringLiteral("claude");
    run.state = QStringLiteral("done");
    run.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC);
    // A lone continuation byte, and a lead byte cut short.
    const QByteArray stored = StoreJson::json(run).toUtf8().replace("claude", "cl\x80"
                                                                              "au\xC3"
                                                                              "de");
    db.exec(QStringLiteral("INSERT INTO runs (data) VALUES (CAST(X'%1' AS TEXT))").arg(QLatin1String(stored.toHex())));
    const QString expected = QString::fromUtf8(QByteArray("cl\x80"
                                                          "au\xC3"
                                                          "de"));
    ASSERT_NE(expected, QStringLiteral("claude"));

    qint64 unreadable = 0;
    const QList<Corvick::Run> whole = ParallelCodec::readTable<Corvick::Run>(db, "SELECT data FROM runs", unreadable,
                                                                             ParallelCodec::BadRow::EmptyTable);
    ASSERT_EQ(whole.size(), 1);
    EXPECT_EQ(whole.first().runner, expected);
    QList<Corvick::Run> sliced;
    EXPECT_TRUE(ParallelCodec::readTableInSlices<Corvick::Run>(
        db, "SELECT count(*) FROM runs", "SELECT rowid, data FROM runs WHERE rowid > ? ORDER BY rowid LIMIT ?",
        unreadable, [](qsizetype) {}, [&sliced](QList<Corvick::Run> &slice) { sliced.append(slice); }));
    ASSERT_EQ(sliced.size(), 1);
    EXPECT_EQ(sliced.first().runner, expected);
    EXPECT_EQ(unreadable, 0);
}

// Qt's raster painter spreads a large fill over the global pool and the main thread waits for it,
// so the coding's chunks must leave that pool free. Every chunk here holds its thread until a task
// started on the global pool, standing for the fill, has run, or two seconds pass: chunks on the
// global pool would hold each of its threads, and the task would run only after them.
TEST(ParallelCodecPool, ChunksLeaveQtsGlobalPoolFree)
{
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool filled = false;
    bool waitedInVain = false;
    const auto fill = [&] {
        const std::lock_guard<std::mutex> guard(lock);
        filled = true;
        changed.notify_all();
    };
    ParallelCodec::forChunks(qsizetype(QThread::idealThreadCount() + 2) * 512, [&](qsizetype, qsizetype) {
        std::unique_lock<std::mutex> held(lock);
        if (!std::exchange(started, true))
            QThreadPool::globalInstance()->start(fill);
        if (!changed.wait_for(held, std::chrono::seconds(2), [&] { return filled; }))
            waitedInVain = true;
    });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(filled);
    EXPECT_FALSE(waitedInVain) << "the task on the global pool waited for the coding's chunks";
}

} // namespace
} // namespace ParallelCodecTestsFile
