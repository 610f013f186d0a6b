// Reading a table's documents on the thread pool: records in row order, unreadable rows counted
// and skipped or emptying the table, and the marks asked of each document kept beside the records
// they belong to.
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Persistence/ParallelCodec.hpp"

#include "TestSupport/TestSupport.hpp"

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

} // namespace
} // namespace ParallelCodecTestsFile
