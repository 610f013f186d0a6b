// Store benchmark: a generated data folder of 10,000 jobs, 40,000 steps, 2,000 conversations and
// 200,000 ledger messages; (a) opening it, (b) a save after changing one job, (c) resident memory
// after opening, (d) its first opening, which stamps every job (they were saved before jobs were
// evaluated), (e) resident memory a job after opening folders of 1,000, 10,000 and 50,000 jobs
// of the same shape (STORE_SCALES, a comma-separated list of job counts, narrows them; "" skips them).
// Each figure is printed beside a floor measured in the same run: the same rows read
// (a, d) or written (b: the changed job's row and its conversation pairs) by a minimal loop of
// prepared statements with the same JSON work; (b) also beside writing every job, and every row.
#include "CorvickCore/Store/Store.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"
#include "Support/StoreFloor.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace Corvick;

namespace {

const StoreDataset::Size kSize;
constexpr int kRepeats = 3;

double rssMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

using StoreFloor::Plain;

Plain floorRead(const QString &home)
{
    return StoreFloor::read(home);
}

void bindText(sqlite3_stmt *statement, int position, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// A connection to the folder's database inside an immediate transaction, as a save opens it.
sqlite3 *beginWrite(const QString &home)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(home + QStringLiteral("/corvick.db")).constData(), &db, SQLITE_OPEN_READWRITE,
                    nullptr);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA defer_foreign_keys = ON", nullptr, nullptr, nullptr);
    return db;
}

sqlite3_stmt *prepared(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    return statement;
}

void commitWrite(sqlite3 *db)
{
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("floor commit failed: %s", sqlite3_errmsg(db));
    sqlite3_close(db);
}

// A minimal writer of rows a save writes, with the same JSON encoding: with `jobsOnly` the rows a
// save wrote after one job changed while it rewrote a changed table whole (the jobs and their
// conversation pairs), otherwise every
// job, step, conversation and endpoint row.
void floorWrite(const QString &home, const Plain &plain, bool jobsOnly)
{
    sqlite3 *db = beginWrite(home);
    const auto prepare = [&](const char *sql) { return prepared(db, sql); };
    const auto run = [](sqlite3_stmt *statement) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    };
    sqlite3_stmt *endpoint = prepare("INSERT OR REPLACE INTO endpoints VALUES (?,?)");
    for (const Endpoint &e : jobsOnly ? QList<Endpoint>() : plain.endpoints) {
        bindText(endpoint, 1, e.id);
        bindText(endpoint, 2, StoreJson::json(e));
        run(endpoint);
    }
    sqlite3_stmt *conversation = prepare("INSERT OR REPLACE INTO conversations VALUES (?,?)");
    sqlite3_stmt *forget = prepare("DELETE FROM conversation_participants WHERE conversation_id=?");
    sqlite3_stmt *participant = prepare("INSERT INTO conversation_participants VALUES (?,?)");
    for (const Conversation &c : jobsOnly ? QList<Conversation>() : plain.conversations) {
        bindText(conversation, 1, c.id);
        bindText(conversation, 2, StoreJson::json(c));
        run(conversation);
        bindText(forget, 1, c.id);
        run(forget);
        for (const QString &p : c.participantIDs) {
            bindText(participant, 1, c.id);
            bindText(participant, 2, p);
            run(participant);
        }
    }
    if (!jobsOnly)
        sqlite3_exec(db, "DELETE FROM steps", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "DELETE FROM runs", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "DELETE FROM loops", nullptr, nullptr, nullptr);
    sqlite3_stmt *loop = prepare("INSERT INTO loops (id, status, updated_at, person_id, project_id, place_id, data) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const Loop &l : plain.loops) {
        bindText(loop, 1, l.id);
        bindText(loop, 2, toWord(l.status));
        sqlite3_bind_double(loop, 3, double(l.updatedAt.toMSecsSinceEpoch()) / 1000.0);
        bindText(loop, 7, StoreJson::json(l));
        run(loop);
        sqlite3_clear_bindings(loop);
    }
    sqlite3_stmt *step =
        prepare("INSERT INTO steps (id, loop_id, status, created_at, conversation_id, data) VALUES (?, ?, ?, ?, ?, ?)");
    for (const Step &s : jobsOnly ? QList<Step>() : plain.steps) {
        bindText(step, 1, s.id);
        bindText(step, 2, *s.loopID);
        bindText(step, 3, s.status);
        sqlite3_bind_double(step, 4, double(s.createdAt->toMSecsSinceEpoch()) / 1000.0);
        bindText(step, 5, *s.conversationID);
        bindText(step, 6, StoreJson::json(s));
        run(step);
    }
    sqlite3_exec(db, "DELETE FROM loop_conversations", nullptr, nullptr, nullptr);
    sqlite3_stmt *pair = prepare("INSERT INTO loop_conversations VALUES (?,?)");
    for (const Loop &l : plain.loops) {
        for (const QString &c : l.conversationIDs) {
            bindText(pair, 1, l.id);
            bindText(pair, 2, c);
            run(pair);
        }
    }
    for (sqlite3_stmt *statement : {endpoint, conversation, forget, participant, loop, step, pair})
        sqlite3_finalize(statement);
    commitWrite(db);
}

// A minimal writer of the rows a save writes after one job changed, with the same JSON encoding:
// the job's row where it stands and its conversation pairs.
void floorWriteOne(const QString &home, const Loop &l)
{
    sqlite3 *db = beginWrite(home);
    const auto prepare = [&](const char *sql) { return prepared(db, sql); };
    sqlite3_stmt *loop = prepare("UPDATE loops SET status=?, updated_at=?, person_id=?, project_id=?, place_id=?, "
                                 "data=? WHERE id=?");
    bindText(loop, 1, toWord(l.status));
    sqlite3_bind_double(loop, 2, double(l.updatedAt.toMSecsSinceEpoch()) / 1000.0);
    bindText(loop, 6, StoreJson::json(l));
    bindText(loop, 7, l.id);
    sqlite3_step(loop);
    sqlite3_stmt *forget = prepare("DELETE FROM loop_conversations WHERE loop_id=?");
    bindText(forget, 1, l.id);
    sqlite3_step(forget);
    sqlite3_stmt *pair = prepare("INSERT INTO loop_conversations VALUES (?,?)");
    for (const QString &c : l.conversationIDs) {
        bindText(pair, 1, l.id);
        bindText(pair, 2, c);
        sqlite3_step(pair);
        sqlite3_reset(pair);
    }
    for (sqlite3_stmt *statement : {loop, forget, pair})
        sqlite3_finalize(statement);
    commitWrite(db);
}

void report(const char *what, double value, double floor, const char *unit)
{
    std::printf("%-28s %10.1f %s   floor %10.1f %s   ratio %.2f\n", what, value, unit, floor, unit,
                floor > 0 ? value / floor : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Memory is measured in a fresh process each time: freed memory is not handed back reliably.
    if (argc == 3 && qstrcmp(argv[1], "--rss-open") == 0) {
        Store store(QString::fromLocal8Bit(argv[2]));
        benchmark::DoNotOptimize(store.loops().size());
        std::printf("%.1f\n", rssMegabytes());
        return 0;
    }
    if (argc == 3 && qstrcmp(argv[1], "--rss-floor") == 0) {
        const Plain plain = floorRead(QString::fromLocal8Bit(argv[2]));
        benchmark::DoNotOptimize(plain.messages.size());
        std::printf("%.1f\n", rssMegabytes());
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--rss-empty") == 0) {
        std::printf("%.1f\n", rssMegabytes());
        return 0;
    }
    const auto rssOf = [&](const QStringList &arguments) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), arguments);
        process.waitForFinished(-1);
        return process.readAllStandardOutput().trimmed().toDouble();
    };
    QTemporaryDir folder;
    const QString home = folder.filePath(QStringLiteral("data"));
    std::printf("generating %d jobs, %d steps, %d conversations, %d messages…\n", kSize.jobs,
                kSize.jobs * kSize.stepsPerJob, kSize.conversations, kSize.messages);
    std::fflush(stdout);
    StoreDataset::generate(home, kSize);
    // (d) the first opening, from a copy of the folder as generated, restored before each run.
    const QString pristine = folder.filePath(QStringLiteral("pristine"));
    const auto copyFolder = [](const QString &from, const QString &to) {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        for (const QString &name : QDir(from).entryList(QDir::Files))
            if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
                qFatal("cannot copy %s", qPrintable(name));
    };
    copyFolder(home, pristine);
    const double firstOpenMs = CorvickBench::bestMilliseconds(
        kRepeats, [&] { copyFolder(pristine, home); },
        [&] {
            Store store(home);
            benchmark::DoNotOptimize(store.loops().size());
        });
    // (c) resident memory after opening, beside the same records read into plain lists.
    const double rssBefore = rssOf({QStringLiteral("--rss-empty")});
    const double rssOpen = rssOf({QStringLiteral("--rss-open"), home});
    const double rssFloor = rssOf({QStringLiteral("--rss-floor"), home});

    // (a) opening (reading, migrating, repairing and the first save) against reading the same rows.
    const double openMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        Store store(home);
        benchmark::DoNotOptimize(store.loops().size());
    });
    const double readFloorMs =
        CorvickBench::bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(floorRead(home).loops.size()); });

    // (b) a save after changing one job against writing the same rows.
    Store store(home);
    qint64 n = 0;
    const double saveMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        store.editLoop(0, [&](Loop &loop) { loop.title = QStringLiteral("changed %1").arg(++n); });
        if (!store.save())
            qFatal("save failed: %s", qPrintable(store.lastError().value_or(QString())));
    });
    Plain plain;
    plain.loops = store.loops();
    plain.steps = store.steps();
    plain.conversations = store.conversations();
    plain.endpoints = store.endpoints();
    const double writeFloorMs = CorvickBench::bestMilliseconds(kRepeats, [&] { floorWrite(home, plain, true); });
    const double writeOneFloorMs =
        CorvickBench::bestMilliseconds(kRepeats, [&] { floorWriteOne(home, plain.loops.first()); });
    const double rewriteFloorMs = CorvickBench::bestMilliseconds(kRepeats, [&] { floorWrite(home, plain, false); });

    report("open", openMs, readFloorMs, "ms");
    report("first open (stamps every job)", firstOpenMs, readFloorMs, "ms");
    report("save after one job change", saveMs, writeOneFloorMs, "ms");
    report("  (against writing every job)", saveMs, writeFloorMs, "ms");
    report("  (against a full rewrite)", saveMs, rewriteFloorMs, "ms");
    std::printf("%-28s %10.1f MB   floor %10.1f MB   ratio %.2f   (process before opening %.1f MB)\n", "RSS after open",
                rssOpen, rssFloor, rssFloor > 0 ? rssOpen / rssFloor : 0.0, rssBefore);

    // (e) how memory grows with the folder: 4 drafts and 20 messages a job, a conversation for
    // every five jobs, as the folder above; each folder made, measured and removed in turn.
    const QByteArray scales =
        qEnvironmentVariableIsSet("STORE_SCALES") ? qgetenv("STORE_SCALES") : QByteArrayLiteral("1000,10000,50000");
    for (const QByteArray &word : scales.split(',')) {
        const int jobs = word.trimmed().toInt();
        if (jobs <= 0)
            continue;
        const QString scaled = folder.filePath(QStringLiteral("scale%1").arg(jobs));
        const StoreDataset::Size size{jobs, 4, std::max(1, jobs / 5), jobs * 20};
        StoreDataset::generate(scaled, size);
        const double open = rssOf({QStringLiteral("--rss-open"), scaled});
        const double floor = rssOf({QStringLiteral("--rss-floor"), scaled});
        QDir(scaled).removeRecursively();
        // A job's share leaves out the process as it was before opening; the ratio is of the
        // whole, as the figure above.
        std::printf("%-28s %10.1f KB   floor %10.1f KB   ratio %.2f   (RSS %.0f MB, floor %.0f MB)\n",
                    qPrintable(QStringLiteral("RSS a job, %1 jobs").arg(jobs)), (open - rssBefore) * 1024.0 / jobs,
                    (floor - rssBefore) * 1024.0 / jobs, floor > 0 ? open / floor : 0.0, open, floor);
        std::fflush(stdout);
    }
    return 0;
}
