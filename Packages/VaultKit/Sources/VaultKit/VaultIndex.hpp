// The notes index: one SQLite file of notes and passages with full-text search where available,
// reindexing, queries and append-only write-back, all serialised by one recursive lock.
#pragma once

#include "VaultKit/Models.hpp"
#include "VaultKit/SQLite.hpp"
#include "VaultKit/Scanner.hpp"

#include <QRecursiveMutex>

#include <functional>
#include <memory>
#include <vector>

namespace VaultKit {

class VaultIndex
{
public:
    // Opens or creates the database and its schema; a damaged file (no database, malformed) is made
    // anew, since the index only mirrors the notes. Throws VaultError::sqlite naming the file.
    VaultIndex(VaultConfig config, const QString &databasePath);

    [[nodiscard]] const VaultConfig &config() const { return m_scanner.config(); }
    [[nodiscard]] const VaultScanner &scanner() const { return m_scanner; }
    [[nodiscard]] bool usesFullTextSearch() const { return m_usesFullTextSearch; }

    // Called with a file's path just before its bytes are read during a reindex; may throw.
    std::function<void(const QString &path)> beforeRead;

    // Reindexing: one transaction per pass.
    ReindexReport reindexAll();
    ReindexReport reindex(const QStringList &paths);
    // Whether an absolute or root-relative path lies in one of the rules folders.
    [[nodiscard]] bool isRules(const QString &path) const;

    // Queries.
    std::optional<Note> note(const QString &titleOrAlias);
    QList<Note> backlinks(const QString &to);
    QList<Note> notes(const QString &taggedWith);
    QList<Passage> search(const QString &query, int limit);
    QList<Passage> passages(const QString &mentioning, int limit);
    QList<Passage> scanPassages(qint64 after, int limit);

    // Write-back.
    VaultDiff proposeAppend(const QString &to, const std::optional<QString> &heading, const QString &text);
    // Writes the note when it still matches the proposal (throws otherwise, writing nothing), then
    // reindexes it; a failed reindex is reported in the result, the note being written by then.
    AppliedDiff apply(const VaultDiff &diff);

private:
    // One file of a reindex pass: what the index holds for it, then what reading it found.
    struct Pending
    {
        const ScannedFile *file = nullptr;
        QString mtimeText;
        QString sizeText;
        std::optional<QString> storedId;
        std::optional<QString> storedHash;
        bool unchanged = false; // same time and size as stored: not read
        bool admitted = false;
        int readError = 0;
        bool stillExists = false;
        QString hash;
        ParsedNote parsed;
        bool isRules = false;
    };

    // Opens the file, lays out its tables and prepares the note writers.
    void open(const QString &databasePath);
    ReindexReport reindexSelected(const std::optional<QStringList> &selection);
    // The steps of a pass, in its transaction: each scanned file once, what the notes table holds
    // for each (and which stored notes are gone), then reading the changed ones and writing them.
    struct StoredNotes
    {
        bool empty = true;
        QList<std::pair<QString, QString>> gone; // id, path
    };
    [[nodiscard]] static std::vector<Pending> pendingFiles(const QList<ScannedFile> &scanned);
    StoredNotes compareStored(std::vector<Pending> &files, const std::optional<QStringList> &selection,
                              const QList<VaultFileError> &unreadable);
    void loadAndStore(std::vector<Pending> &files, ReindexReport &report);
    void updateFullText(const QString &written);
    void remove(const QString &id);
    // Reads, hashes and parses one file; touches no member but the scanner, so files load in parallel.
    void load(Pending &pending) const;
    void store(const Pending &pending, ReindexReport &report);
    void writeNote(const Pending &pending);
    void rewriteNote(const Pending &pending);
    void writeChildren(qint64 id, const ParsedNote &parsed, bool aliases, bool tags, bool links);
    Note noteRow(const Row &row);
    [[nodiscard]] Passage passage(const Row &row) const;
    QList<Passage> searchLike(const QStringList &terms, int limit);
    QList<Passage> notePassages(const QString &path);

    VaultScanner m_scanner;
    bool m_usesFullTextSearch = false;
    std::unique_ptr<SQLite> m_db;
    // The statements each note of a pass is written with, prepared once.
    struct NoteWriters
    {
        SQLite::Writer note, alias, tag, link, passage;
    };
    std::optional<NoteWriters> m_writers;
    mutable QRecursiveMutex m_lock;
};

// The unified diff between two texts as one hunk, labelled with a vault-relative path.
[[nodiscard]] QString appendDiff(const QString &original, const QString &updated, const QString &relative);

} // namespace VaultKit
