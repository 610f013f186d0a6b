// Opening the notes index and reindexing the vault into it.
#include "VaultKit/VaultIndex.hpp"

#include "VaultKit/MarkdownParser.hpp"
#include "VaultKit/Paths.hpp"
#include "VaultKit/Text.hpp"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <mutex>

namespace VaultKit {

namespace {

const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS notes(id INTEGER PRIMARY KEY, path TEXT UNIQUE, root TEXT, rel_path TEXT, title TEXT, "
    "title_norm TEXT, mtime TEXT, size TEXT, hash TEXT, is_rules INTEGER, frontmatter_json TEXT)",
    "CREATE TABLE IF NOT EXISTS aliases(note_id INTEGER REFERENCES notes(id) ON DELETE CASCADE, alias TEXT, alias_norm "
    "TEXT)",
    "CREATE TABLE IF NOT EXISTS tags(note_id INTEGER REFERENCES notes(id) ON DELETE CASCADE, tag_norm TEXT)",
    "CREATE TABLE IF NOT EXISTS links(note_id INTEGER REFERENCES notes(id) ON DELETE CASCADE, target TEXT, "
    "target_norm TEXT, heading TEXT, alias TEXT)",
    // AUTOINCREMENT: a passage id is never given twice, so a paging cursor past an edited note's
    // old passages still meets its new ones.
    "CREATE TABLE IF NOT EXISTS passages(id INTEGER PRIMARY KEY AUTOINCREMENT, note_id INTEGER REFERENCES notes(id) "
    "ON DELETE CASCADE, ord INTEGER, heading TEXT, level INTEGER, text TEXT)",
    // Without these a removed note's cascade scans every alias, tag, link and passage.
    "CREATE INDEX IF NOT EXISTS aliases_note ON aliases(note_id)",
    "CREATE INDEX IF NOT EXISTS tags_note ON tags(note_id)",
    "CREATE INDEX IF NOT EXISTS links_note ON links(note_id)",
    "CREATE INDEX IF NOT EXISTS passages_note ON passages(note_id)",
    // A note is looked up by title, alias or path (in lower case) many times per resolution.
    "CREATE INDEX IF NOT EXISTS notes_title ON notes(title_norm)",
    "CREATE INDEX IF NOT EXISTS notes_path_lower ON notes(lower(path))",
    "CREATE INDEX IF NOT EXISTS notes_rel_path_lower ON notes(lower(rel_path))",
    "CREATE INDEX IF NOT EXISTS aliases_norm ON aliases(alias_norm)",
};

QString q(const char *sql)
{
    return QString::fromUtf8(sql);
}

// The layout of the full-text table, kept in the file's user_version. An older file (whose
// full-text table held its own copy of every passage) has its table made anew from `passages`.
constexpr int fullTextVersion = 1;

// Files read, hashed and parsed together before their rows are written: bounded so a vault of
// large notes is never held in memory whole.
constexpr qsizetype batchFiles = 512;
constexpr qint64 batchBytes = 64 * 1024 * 1024;
// The first batch is small and each next one twice as large, up to the bound: rows are written
// soon after a pass starts, rather than once all of a pass's few edited notes have loaded.
constexpr qsizetype firstBatchFiles = 16;

// Threads of their own, so a pass run from a pooled thread never waits on its own pool.
QThreadPool &loaderPool()
{
    static QThreadPool *pool = new QThreadPool;
    return *pool;
}

// Removes a damaged index file and the journal files beside it. False when the path is not a
// regular file (a FIFO, a folder, a link) or cannot be removed: such a path is left alone.
bool removeDatabase(const QString &path)
{
    if (!Foundation::FileSystem::removeRegularFile(path))
        return false;
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        Foundation::FileSystem::removeRegularFile(path + QLatin1String(suffix));
    return true;
}

// Runs `body` inside BEGIN IMMEDIATE … COMMIT; on failure rolls back (ignoring the rollback's own
// failure) and rethrows the first error.
template <typename Body> void inTransaction(SQLite &db, Body body)
{
    db.rows(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        body();
        db.rows(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.rows(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

} // namespace

VaultIndex::VaultIndex(VaultConfig config, const QString &databasePath)
    : m_scanner(std::move(config))
{
    // Every failure here names the file: the database's own reason ("file is not a database",
    // "unable to open database file") says nothing of where.
    const auto named = [&databasePath](const VaultError &error) {
        return VaultError::sqlite(QStringLiteral("Couldn't open %1: %2").arg(databasePath, error.message()),
                                  error.isDamagedFile());
    };
    try {
        open(databasePath);
    } catch (const VaultError &error) {
        // The index is a cache of the notes: a damaged file is removed and made anew, and the next
        // pass fills it again. Only a regular file is removed; anything else stays and is named.
        m_writers.reset();
        m_db.reset();
        if (error.kind() != VaultError::Kind::Sqlite || !error.isDamagedFile() || !removeDatabase(databasePath))
            throw named(error);
        try {
            open(databasePath);
        } catch (const VaultError &again) {
            throw named(again);
        }
    }
}

void VaultIndex::open(const QString &databasePath)
{
    m_writers.reset();
    m_db = std::make_unique<SQLite>(databasePath);
    // A sound header can sit over damaged pages, which would fail some later pass or query with a
    // reason that names no file: every page is read once here, and a damaged file is made anew.
    const auto checked = m_db->rows(q("PRAGMA quick_check"));
    const QString verdict = checked.isEmpty() ? QString() : checked.first().value(QStringLiteral("quick_check"));
    if (checked.size() != 1 || verdict != QLatin1String("ok"))
        throw VaultError::sqlite(verdict.isEmpty() ? QStringLiteral("database disk image is malformed") : verdict,
                                 true);
    for (const char *statement : schema)
        m_db->rows(q(statement));
    m_writers.emplace(NoteWriters{
        m_db->writer(q("INSERT INTO notes(path,root,rel_path,title,title_norm,mtime,size,hash,is_rules,"
                       "frontmatter_json) VALUES(?,?,?,?,?,?,?,?,?,?)")),
        m_db->writer(q("INSERT INTO aliases VALUES(?,?,?)")),
        m_db->writer(q("INSERT INTO tags VALUES(?,?)")),
        m_db->writer(q("INSERT INTO links VALUES(?,?,?,?,?)")),
        m_db->writer(q("INSERT INTO passages(note_id,ord,heading,level,text) VALUES(?,?,?,?,?)")),
    });
    const auto versionRows = m_db->rows(q("PRAGMA user_version"));
    const int version = versionRows.isEmpty() ? 0 : versionRows.first().value(QStringLiteral("user_version")).toInt();
    try {
        // The full-text table indexes `passages` without a copy of their text; it is made and
        // filled in one transaction, so an interrupted fill leaves the version unchanged.
        inTransaction(*m_db, [&] {
            const bool present = !m_db->rows(q("SELECT name FROM sqlite_master WHERE name='passages_fts'")).isEmpty();
            if (version == fullTextVersion && present) {
                // Fails without the module, as a write to the table would.
                m_db->rows(q("SELECT rowid FROM passages_fts LIMIT 0"));
                return;
            }
            m_db->rows(q("DROP TABLE IF EXISTS passages_fts"));
            m_db->rows(q("CREATE VIRTUAL TABLE passages_fts USING fts5(heading, text, content='passages', "
                         "content_rowid='id', tokenize='porter unicode61')"));
            m_db->rows(q("INSERT INTO passages_fts(passages_fts) VALUES('rebuild')"));
            m_db->rows(q("PRAGMA user_version=%1").arg(fullTextVersion));
        });
        // The old text of the passages a pass drops, kept until the pass tells the full-text table
        // to forget them all in one statement (see `remove`).
        m_db->rows(q("CREATE TEMP TABLE IF NOT EXISTS dropped_passages(id INTEGER PRIMARY KEY, heading TEXT, "
                     "text TEXT)"));
        m_usesFullTextSearch = true;
    } catch (const VaultError &error) {
        if (error.kind() != VaultError::Kind::Sqlite || !error.message().contains(QLatin1String("no such module")))
            throw;
        // Passages written without the module are missing from the full-text table: the next open
        // that has the module builds it again.
        if (version != 0)
            m_db->rows(q("PRAGMA user_version=0"));
        m_usesFullTextSearch = false;
    }
}

ReindexReport VaultIndex::reindexAll()
{
    std::lock_guard guard(m_lock);
    return reindexSelected(std::nullopt);
}

ReindexReport VaultIndex::reindex(const QStringList &paths)
{
    std::lock_guard guard(m_lock);
    QStringList selection;
    for (const QString &path : paths) {
        selection.append(Paths::standardised(path));
        selection.append(Paths::resolved(path));
    }
    return reindexSelected(selection);
}

bool VaultIndex::isRules(const QString &path) const
{
    QStringList candidates;
    if (path.startsWith(QLatin1Char('/')))
        candidates.append(path);
    else
        for (const QString &root : config().roots)
            candidates.append(root + QLatin1Char('/') + path);
    for (const QString &candidate : candidates) {
        const auto where = m_scanner.location(candidate);
        if (!where)
            continue;
        for (const QString &entry : config().rulesFolders) {
            const QString folder = Text::trimCharacter(entry, QLatin1Char('/'));
            if (folder.isEmpty())
                continue;
            if (where->relative == folder || where->relative.startsWith(folder + QLatin1Char('/')))
                return true;
        }
    }
    return false;
}

ReindexReport VaultIndex::reindexSelected(const std::optional<QStringList> &selection)
{
    QList<ScannedFile> scanned;
    QList<VaultFileError> unreadable;
    if (!selection) {
        scanned = m_scanner.scan(std::nullopt, &unreadable);
    } else {
        for (const QString &target : *selection)
            scanned.append(m_scanner.scan(target, &unreadable));
    }
    ReindexReport report;
    std::optional<SQLite::SmallCache> smallCache;
    inTransaction(*m_db, [&] {
        // Passage ids only grow, so the passages this pass writes are those above the largest now.
        const auto newest = m_db->rows(q("SELECT max(id) AS id FROM passages"));
        const QString written = newest.isEmpty() ? QString() : newest.first().value(QStringLiteral("id"));

        std::vector<Pending> files = pendingFiles(scanned);
        const StoredNotes stored = compareStored(files, selection, unreadable);
        // Indexing into an empty index only writes pages: with a small page cache they go to the
        // log as they are written, where the large one would first be filled (every page allocated
        // and cleared) only to be written all the same. Later passes read and change pages the
        // large cache already holds; queries get it back after this pass.
        if (stored.empty)
            smallCache.emplace(*m_db);
        for (const auto &[id, path] : stored.gone) {
            remove(id);
            report.removed.append(path);
        }
        loadAndStore(files, report);
        if (m_usesFullTextSearch)
            updateFullText(written);
    });
    // A full pass rewrites most pages; without a checkpoint the write-ahead log would keep a copy
    // of all of them (several times the notes' size) until some later write.
    if (!selection)
        m_db->rows(q("PRAGMA wal_checkpoint(TRUNCATE)"));
    // What could be read is indexed; a folder that could not is the pass's error.
    if (!unreadable.isEmpty())
        throw unreadable.first();
    return report;
}

std::vector<VaultIndex::Pending> VaultIndex::pendingFiles(const QList<ScannedFile> &scanned)
{
    // Each file once, in scan order.
    std::vector<Pending> files;
    files.reserve(size_t(scanned.size()));
    QSet<QString> seen;
    seen.reserve(scanned.size());
    for (const ScannedFile &file : scanned) {
        if (seen.contains(file.url))
            continue;
        seen.insert(file.url);
        Pending pending;
        pending.file = &file;
        // Always fixed: the readable form's exponents would change stored rows.
        pending.mtimeText = Foundation::Text::numberText(file.mtime, Foundation::Text::NumberForm::Fixed);
        pending.sizeText = QString::number(file.size);
        files.push_back(std::move(pending));
    }
    return files;
}

VaultIndex::StoredNotes VaultIndex::compareStored(std::vector<Pending> &files,
                                                  const std::optional<QStringList> &selection,
                                                  const QList<VaultFileError> &unreadable)
{
    // Each file found again by its path (1 + its place in `files`).
    QHash<QString, size_t> fileAt;
    fileAt.reserve(qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i)
        fileAt.insert(files[i].file->url, i + 1);
    // Notes under a folder that could not be listed keep their entries: they were not seen, not
    // found gone.
    const auto underUnreadable = [&unreadable](const QString &path) {
        return std::any_of(unreadable.begin(), unreadable.end(), [&path](const VaultFileError &error) {
            return path.startsWith(error.path() + QLatin1Char('/'));
        });
    };
    // One read of the notes table serves the whole pass. A note whose time and size are as stored
    // is not read again, and neither its id nor its hash is made into text; a note no longer found
    // (in the pass's scope, and not under a folder that could not be listed) goes. The stored texts
    // are compared as Latin-1: this index writes them in ASCII, and a byte beyond ASCII matches no
    // digit either way.
    const auto same = [](QByteArrayView stored, const QString &text) {
        return QLatin1String(stored.data(), stored.size()) == text;
    };
    StoredNotes stored;
    m_db->each(q("SELECT id,path,mtime,size,hash FROM notes"), {}, [&](const SQLite::Columns &row) {
        stored.empty = false;
        const QString path = row.text(1);
        if (const size_t at = fileAt.value(path)) {
            Pending &pending = files[at - 1];
            pending.unchanged = same(row.bytes(2), pending.mtimeText) && same(row.bytes(3), pending.sizeText);
            if (!pending.unchanged) {
                pending.storedId = row.text(0);
                pending.storedHash = row.text(4);
            }
            return;
        }
        if (selection) {
            const bool inScope = std::any_of(selection->begin(), selection->end(), [&](const QString &s) {
                return path == s || path.startsWith(s + QLatin1Char('/'));
            });
            if (!inScope)
                return;
        }
        if (!underUnreadable(path))
            stored.gone.append({row.text(0), path});
    });
    return stored;
}

void VaultIndex::loadAndStore(std::vector<Pending> &files, ReindexReport &report)
{
    // Batches of files to read: the next batch loads while this one's rows are written.
    struct Batch
    {
        size_t start = 0;
        size_t end = 0;
        std::vector<Pending *> toRead;
    };
    std::vector<Batch> batches;
    qsizetype limit = firstBatchFiles;
    for (size_t start = 0; start < files.size();) {
        Batch batch{start, start, {}};
        qint64 bytes = 0;
        for (; batch.end < files.size() && qsizetype(batch.toRead.size()) < limit && bytes < batchBytes; ++batch.end) {
            if (files[batch.end].unchanged)
                continue;
            batch.toRead.push_back(&files[batch.end]);
            bytes += files[batch.end].file->size;
        }
        start = batch.end;
        batches.push_back(std::move(batch));
        limit = std::min(limit * 2, batchFiles);
    }
    QFuture<void> loading;
    // Whatever way the pass ends, no loader is left touching `files`.
    const auto waitForLoaders = qScopeGuard([&loading] { loading.waitForFinished(); });
    const auto startLoading = [&](Batch &batch) {
        if (beforeRead)
            for (const Pending *pending : batch.toRead)
                beforeRead(pending->file->url);
        // Reading, hashing and parsing need nothing of the database, so they run side by side.
        loading = QtConcurrent::map(&loaderPool(), batch.toRead, [this](Pending *pending) { load(*pending); });
    };
    if (!batches.empty())
        startLoading(batches.front());
    for (size_t b = 0; b < batches.size(); ++b) {
        loading.waitForFinished();
        if (b + 1 < batches.size())
            startLoading(batches[b + 1]);
        for (size_t i = batches[b].start; i < batches[b].end; ++i)
            store(files[i], report);
    }
}

void VaultIndex::updateFullText(const QString &written)
{
    // The dropped passages leave the full-text table, and the new ones reach it, in one statement:
    // a row whose command column is 'delete' forgets, one where it is NULL adds. Written note by
    // note, each statement would first flush the table's pending terms to disk as a segment of its
    // own, and merging thousands of tiny segments costs more than the rest of the pass.
    m_db->rows(q("INSERT INTO passages_fts(passages_fts,rowid,heading,text) SELECT 'delete',id,heading,text "
                 "FROM temp.dropped_passages UNION ALL SELECT NULL,id,heading,text FROM passages WHERE id>?"),
               {written.isEmpty() ? QStringLiteral("0") : written});
    m_db->rows(q("DELETE FROM temp.dropped_passages"));
}

void VaultIndex::load(Pending &pending) const
{
    const QString &path = pending.file->url;
    pending.admitted = m_scanner.file(path).has_value();
    if (!pending.admitted)
        return;
    QByteArray bytes;
    pending.readError = Paths::readAll(path, bytes);
    if (pending.readError) {
        pending.stillExists = Paths::exists(path);
        return;
    }
    pending.hash = digest(bytes);
    if (pending.storedId && *pending.storedHash == pending.hash)
        return;
    pending.parsed = MarkdownParser::parse(QString::fromUtf8(bytes), pending.file->relative);
    pending.isRules = isRules(path);
}

void VaultIndex::store(const Pending &pending, ReindexReport &report)
{
    const QString &path = pending.file->url;
    if (pending.unchanged) {
        report.unchanged.append(path);
        return;
    }
    const auto dropStored = [&] {
        if (pending.storedId) {
            remove(*pending.storedId);
            report.removed.append(path);
        }
    };
    if (!pending.admitted) {
        dropStored();
        return;
    }
    if (pending.readError) {
        if (pending.stillExists)
            throw VaultFileError(pending.readError, path);
        dropStored();
        return;
    }
    if (pending.storedId && *pending.storedHash == pending.hash) {
        m_db->rows(q("UPDATE notes SET mtime=?,size=? WHERE path=?"), {pending.mtimeText, pending.sizeText, path});
        report.unchanged.append(path);
        return;
    }
    if (pending.storedId) {
        rewriteNote(pending);
        report.updated.append(path);
    } else {
        writeNote(pending);
        report.added.append(path);
    }
}

void VaultIndex::remove(const QString &id)
{
    // An external-content full-text table forgets a row only when told its old text: kept here
    // for the end of the pass, inside its transaction.
    if (m_usesFullTextSearch)
        m_db->rows(q("INSERT INTO temp.dropped_passages SELECT id,heading,text FROM passages WHERE note_id=?"), {id});
    m_db->rows(q("DELETE FROM notes WHERE id=?"), {id});
}

void VaultIndex::writeNote(const Pending &pending)
{
    const ScannedFile &file = *pending.file;
    const ParsedNote &parsed = pending.parsed;
    NoteWriters &w = *m_writers;
    w.note.text(file.url)
        .text(file.root)
        .text(file.relative)
        .text(parsed.title)
        .text(Text::nameKey(parsed.title))
        .text(pending.mtimeText)
        .text(pending.sizeText)
        .text(pending.hash)
        .integer(pending.isRules ? 1 : 0)
        .text(QString::fromUtf8(frontmatterJson(parsed.frontmatter)))
        .run();
    writeChildren(m_db->lastInsertId(), parsed, true, true, true);
}

// An edited note keeps its row and its id: deleting and inserting it again would rewrite its
// place in every index of the notes table, and its aliases, tags and links, which an edit mostly
// leaves as they were. Its passages are always written anew, so they get new ids.
void VaultIndex::rewriteNote(const Pending &pending)
{
    const QString &id = *pending.storedId;
    const ScannedFile &file = *pending.file;
    const ParsedNote &parsed = pending.parsed;
    if (m_usesFullTextSearch)
        m_db->rows(q("INSERT INTO temp.dropped_passages SELECT id,heading,text FROM passages WHERE note_id=?"), {id});
    m_db->rows(q("DELETE FROM passages WHERE note_id=?"), {id});
    const QString frontmatter = QString::fromUtf8(frontmatterJson(parsed.frontmatter));
    const QString isRules = pending.isRules ? QStringLiteral("1") : QStringLiteral("0");
    // The indexed columns are set only when they change, so their indexes are left alone.
    const auto stored = m_db->rows(q("SELECT root,rel_path,title FROM notes WHERE id=?"), {id});
    if (!stored.isEmpty() && stored.first().value(QStringLiteral("root")) == file.root &&
        stored.first().value(QStringLiteral("rel_path")) == file.relative &&
        stored.first().value(QStringLiteral("title")) == parsed.title)
        m_db->rows(q("UPDATE notes SET mtime=?,size=?,hash=?,is_rules=?,frontmatter_json=? WHERE id=?"),
                   {pending.mtimeText, pending.sizeText, pending.hash, isRules, frontmatter, id});
    else
        m_db->rows(q("UPDATE notes SET root=?,rel_path=?,title=?,title_norm=?,mtime=?,size=?,hash=?,is_rules=?,"
                     "frontmatter_json=? WHERE id=?"),
                   {file.root, file.relative, parsed.title, Text::nameKey(parsed.title), pending.mtimeText,
                    pending.sizeText, pending.hash, isRules, frontmatter, id});

    // Each list of rows is written again only when it differs from the stored one, in order.
    const auto differs = [&](const char *table, const char *columns, qsizetype expected, const auto &matches) {
        qsizetype at = 0;
        bool same = true;
        m_db->each(
            q("SELECT %1 FROM %2 WHERE note_id=? ORDER BY rowid").arg(QLatin1String(columns), QLatin1String(table)),
            {id}, [&](const SQLite::Columns &row) {
                same = same && at < expected && matches(at, row);
                ++at;
            });
        if (same && at == expected)
            return false;
        m_db->rows(q("DELETE FROM %1 WHERE note_id=?").arg(QLatin1String(table)), {id});
        return true;
    };
    const auto optionalEquals = [](const SQLite::Columns &row, int column, const std::optional<QString> &value) {
        return row.isNull(column) ? !value.has_value() : value.has_value() && row.text(column) == *value;
    };
    const bool aliases =
        differs("aliases", "alias", parsed.aliases.size(),
                [&](qsizetype at, const SQLite::Columns &row) { return row.text(0) == parsed.aliases[at]; });
    const bool tags = differs("tags", "tag_norm", parsed.tags.size(), [&](qsizetype at, const SQLite::Columns &row) {
        return row.text(0) == Text::nameKey(parsed.tags[at]);
    });
    const bool links =
        differs("links", "target,heading,alias", parsed.links.size(), [&](qsizetype at, const SQLite::Columns &row) {
            const WikiLink &link = parsed.links[at];
            return row.text(0) == link.target && optionalEquals(row, 1, link.heading) &&
                   optionalEquals(row, 2, link.alias);
        });
    writeChildren(id.toLongLong(), parsed, aliases, tags, links);
}

void VaultIndex::writeChildren(qint64 id, const ParsedNote &parsed, bool aliases, bool tags, bool links)
{
    NoteWriters &w = *m_writers;
    if (aliases)
        for (const QString &alias : parsed.aliases)
            w.alias.integer(id).text(alias).text(Text::nameKey(alias)).run();
    if (tags)
        for (const QString &tag : parsed.tags)
            w.tag.integer(id).text(Text::nameKey(tag)).run();
    if (links)
        for (const WikiLink &link : parsed.links)
            w.link.integer(id)
                .text(link.target)
                .text(Text::linkKey(link.target))
                .text(link.heading)
                .text(link.alias)
                .run();
    int ord = 0;
    for (const ParsedPassage &passage : parsed.passages)
        w.passage.integer(id).integer(ord++).text(passage.heading).integer(passage.level).text(passage.text).run();
    // The full-text rows of these passages are written at the end of the pass.
}

} // namespace VaultKit
