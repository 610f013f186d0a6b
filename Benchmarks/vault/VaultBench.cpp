// Notes-vault speed: a generated vault of 10,000 notes (about 40 MB) is indexed in full, indexed
// again with nothing changed and after 100 edits, and searched. Each figure is printed beside a
// floor measured in the same run on the same data: reading the files and inserting the same
// passages into a bare FTS5 table in one transaction, and the bare FTS5 query.
//
// Usage: VaultBench [NOTES]   (default 10000)
#include "../Support/VaultNotes.hpp"
#include "VaultKit/MarkdownParser.hpp"
#include "VaultKit/Paths.hpp"
#include "VaultKit/VaultIndex.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

using namespace VaultKit;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using BenchSupport::vocabulary;
using BenchSupport::vocabularySize;

QStringList generate(const QString &root, int notes)
{
    return BenchSupport::generateVault(root, notes);
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("%s: %s", sql, sqlite3_errmsg(db));
}

// Reads every file and inserts the same passages into a bare FTS5 table in one transaction.
double fullIndexFloor(const QStringList &files, const QList<QList<ParsedPassage>> &passages, const QString &dbPath)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dbPath).constData(), &db);
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "CREATE VIRTUAL TABLE t USING fts5(heading, text, tokenize='porter unicode61')");
    const double elapsed = seconds([&] {
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(heading,text) VALUES(?,?)", -1, &insert, nullptr);
        qint64 bytes = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            QByteArray content;
            if (Paths::readAll(files[i], content) != 0)
                qFatal("cannot read %s", qPrintable(files[i]));
            bytes += content.size();
            for (const ParsedPassage &passage : passages[i]) {
                const QByteArray heading = passage.heading.value_or(QString()).toUtf8();
                const QByteArray text = passage.text.toUtf8();
                sqlite3_bind_text(insert, 1, heading.constData(), int(heading.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        if (bytes == 0)
            qFatal("nothing read");
    });
    sqlite3_close(db);
    return elapsed;
}

double bareQueries(const QString &dbPath, const QStringList &queries, int limit)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dbPath).constData(), &db);
    qint64 rows = 0;
    const double elapsed = seconds([&] {
        for (const QString &query : queries) {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT rowid, heading, text FROM t WHERE t MATCH ? ORDER BY bm25(t) LIMIT ?", -1,
                               &statement, nullptr);
            const QByteArray match = query.toUtf8();
            sqlite3_bind_text(statement, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(statement, 2, limit);
            while (sqlite3_step(statement) == SQLITE_ROW)
                ++rows;
            sqlite3_finalize(statement);
        }
    });
    sqlite3_close(db);
    if (rows == 0)
        qFatal("bare queries found nothing");
    return elapsed / double(queries.size());
}

void line(const char *what, double value, const char *floorName, double floor, double target)
{
    const double ratio = value / floor;
    std::printf("%-28s %9.3f ms   %-22s %9.3f ms   ratio %5.2f   target <= %.1f   %s\n", what, value * 1000, floorName,
                floor * 1000, ratio, target, ratio <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int notes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QTemporaryDir work;
    // VAULT_BENCH_KEEP=1 leaves the generated vault and databases behind for a closer look.
    work.setAutoRemove(qEnvironmentVariableIsEmpty("VAULT_BENCH_KEEP"));
    std::printf("work folder: %s\n", qPrintable(work.path()));
    const QString root = work.filePath(QStringLiteral("vault"));
    std::printf("generating %d notes...\n", notes);
    const QStringList files = generate(root, notes);
    qint64 total = 0;
    QList<QList<ParsedPassage>> passages;
    for (const QString &file : files) {
        QByteArray content;
        (void)Paths::readAll(file, content);
        total += content.size();
        passages.append(MarkdownParser::parse(QString::fromUtf8(content), QFileInfo(file).fileName()).passages);
    }
    std::printf("vault: %d notes, %.1f MB\n\n", notes, double(total) / 1e6);

    const QString bare = work.filePath(QStringLiteral("bare.sqlite"));
    const double floor = fullIndexFloor(files, passages, bare);

    const VaultConfig config({root}, {QStringLiteral("**/*.md")}, {QStringLiteral(".obsidian/**")}, {});
    VaultIndex index(config, work.filePath(QStringLiteral("index.sqlite")));
    ReindexReport report;
    const double full = seconds([&] { report = index.reindexAll(); });
    if (report.added.size() != notes)
        qFatal("full index added %lld notes", qint64(report.added.size()));
    const double unchanged = seconds([&] { report = index.reindexAll(); });
    if (report.unchanged.size() != notes)
        qFatal("unchanged pass saw %lld unchanged notes", qint64(report.unchanged.size()));
    for (int i = 0; i < 100; ++i) {
        QFile file(files[(i * 97) % files.size()]);
        file.open(QIODevice::Append);
        file.write("\nedited line " + QByteArray::number(i) + " roof\n");
    }
    const double edits = seconds([&] { report = index.reindexAll(); });
    if (report.updated.size() != 100)
        qFatal("edit pass updated %lld notes", qint64(report.updated.size()));

    // Queries of one and two words, some common and some rare.
    std::mt19937 random(7);
    QStringList plain;
    QStringList quoted;
    for (int i = 0; i < 200; ++i) {
        const QString a = QString::fromLatin1(vocabulary[random() % vocabularySize]);
        const QString b = QString::fromLatin1(vocabulary[random() % vocabularySize]);
        plain.append(i % 2 ? a : a + QLatin1Char(' ') + b);
        quoted.append(i % 2 ? QLatin1Char('"') + a + QLatin1Char('"')
                            : QLatin1Char('"') + a + QStringLiteral("\" AND \"") + b + QLatin1Char('"'));
    }
    const double bareQuery = bareQueries(bare, quoted, 20);
    qint64 hits = 0;
    const double search = seconds([&] {
                              for (const QString &query : plain)
                                  hits += index.search(query, 20).size();
                          }) /
                          double(plain.size());
    if (hits == 0)
        qFatal("search found nothing");

    line("full index", full, "read + bare FTS5 insert", floor, 2.0);
    line("re-index, nothing changed", unchanged, "full index", full, 0.2);
    line("re-index after 100 edits", edits, "full index", full, 0.1);
    line("search (per query)", search, "bare FTS5 query", bareQuery, 2.0);
    return 0;
}
