// Opening the notes index and reindexing the vault into it.
#include "VaultKit/VaultIndex.hpp"

#include "VaultKit/MarkdownParser.hpp"
#include "VaultKit/Paths.hpp"
#include "VaultKit/Text.hpp"

#include <QSet>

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
};

QString q(const char *sql)
{
    return QString::fromUtf8(sql);
}

qint64 countOf(SQLite &db, const char *sql)
{
    const auto rows = db.rows(q(sql));
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("n")).toLongLong();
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
    , m_db(std::make_unique<SQLite>(databasePath))
{
    for (const char *statement : schema)
        m_db->rows(q(statement));
    const bool existed = !m_db->rows(q("SELECT name FROM sqlite_master WHERE name='passages_fts'")).isEmpty();
    try {
        // Created and filled in one transaction, and refilled when it holds fewer rows than
        // passages (an interrupted fill, or passages written while the module was missing).
        inTransaction(*m_db, [&] {
            m_db->rows(q("CREATE VIRTUAL TABLE IF NOT EXISTS passages_fts USING fts5(heading, text, "
                         "tokenize='porter unicode61')"));
            if (existed && countOf(*m_db, "SELECT count(*) AS n FROM passages_fts") >=
                               countOf(*m_db, "SELECT count(*) AS n FROM passages"))
                return;
            if (existed)
                m_db->rows(q("DELETE FROM passages_fts"));
            m_db->rows(q("INSERT INTO passages_fts(rowid,heading,text) SELECT id,heading,text FROM passages"));
        });
        m_usesFullTextSearch = true;
    } catch (const VaultError &error) {
        if (error.kind() != VaultError::Kind::Sqlite || !error.message().contains(QLatin1String("no such module")))
            throw;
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
    // Notes under a folder that could not be listed keep their entries: they were not seen, not
    // found gone.
    const auto underUnreadable = [&unreadable](const QString &path) {
        return std::any_of(unreadable.begin(), unreadable.end(), [&path](const VaultFileError &error) {
            const QString folder = error.path();
            return path.startsWith(folder + QLatin1Char('/'));
        });
    };
    QSet<QString> scannedPaths;
    for (const ScannedFile &file : std::as_const(scanned))
        scannedPaths.insert(file.url);

    ReindexReport report;
    inTransaction(*m_db, [&] {
        for (const Row &row : m_db->rows(q("SELECT id,path FROM notes"))) {
            const QString path = row.value(QStringLiteral("path"));
            if (selection) {
                const bool inScope = std::any_of(selection->begin(), selection->end(), [&](const QString &s) {
                    return path == s || path.startsWith(s + QLatin1Char('/'));
                });
                if (!inScope)
                    continue;
            }
            if (scannedPaths.contains(path) || underUnreadable(path))
                continue;
            remove(row.value(QStringLiteral("id")));
            report.removed.append(path);
        }

        QSet<QString> processed;
        for (const ScannedFile &file : std::as_const(scanned)) {
            const QString &path = file.url;
            if (processed.contains(path))
                continue;
            processed.insert(path);
            const auto rows = m_db->rows(q("SELECT * FROM notes WHERE path=?"), {path});
            const std::optional<Row> stored = rows.isEmpty() ? std::nullopt : std::optional<Row>(rows.first());
            const QString mtimeText = Text::decimalText(file.mtime);
            const QString sizeText = QString::number(file.size);
            if (stored && stored->value(QStringLiteral("mtime")) == mtimeText &&
                stored->value(QStringLiteral("size")) == sizeText) {
                report.unchanged.append(path);
                continue;
            }
            const auto dropStored = [&] {
                if (stored) {
                    remove(stored->value(QStringLiteral("id")));
                    report.removed.append(path);
                }
            };
            if (!m_scanner.file(path)) {
                dropStored();
                continue;
            }
            if (beforeRead)
                beforeRead(path);
            QByteArray bytes;
            if (const int code = Paths::readAll(path, bytes)) {
                if (Paths::exists(path))
                    throw VaultFileError(code, path);
                dropStored();
                continue;
            }
            const QString hash = digest(bytes);
            if (stored && stored->value(QStringLiteral("hash")) == hash) {
                m_db->rows(q("UPDATE notes SET mtime=?,size=? WHERE path=?"), {mtimeText, sizeText, path});
                report.unchanged.append(path);
                continue;
            }
            const ParsedNote parsed = MarkdownParser::parse(QString::fromUtf8(bytes), file.relative);
            if (stored) {
                remove(stored->value(QStringLiteral("id")));
                report.updated.append(path);
            } else {
                report.added.append(path);
            }
            writeNote(file, hash, parsed);
        }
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

void VaultIndex::remove(const QString &id)
{
    // One rowid at a time: an IN (subquery) on the full-text table scans all of it per note.
    if (m_usesFullTextSearch)
        for (const Row &row : m_db->rows(q("SELECT id FROM passages WHERE note_id=?"), {id}))
            m_db->rows(q("DELETE FROM passages_fts WHERE rowid=?"), {row.value(QStringLiteral("id"))});
    m_db->rows(q("DELETE FROM notes WHERE id=?"), {id});
}

void VaultIndex::writeNote(const ScannedFile &file, const QString &hash, const ParsedNote &parsed)
{
    const QString &path = file.url;
    m_db->rows(q("INSERT INTO notes(path,root,rel_path,title,title_norm,mtime,size,hash,is_rules,frontmatter_json) "
                 "VALUES(?,?,?,?,?,?,?,?,?,?)"),
               {path, file.root, file.relative, parsed.title, Text::nameKey(parsed.title),
                Text::decimalText(file.mtime), QString::number(file.size), hash,
                isRules(path) ? QStringLiteral("1") : QStringLiteral("0"),
                QString::fromUtf8(frontmatterJson(parsed.frontmatter))});
    const QString id = m_db->rows(q("SELECT id FROM notes WHERE path=?"), {path}).first().value(QStringLiteral("id"));
    for (const QString &alias : parsed.aliases)
        m_db->rows(q("INSERT INTO aliases VALUES(?,?,?)"), {id, alias, Text::nameKey(alias)});
    for (const QString &tag : parsed.tags)
        m_db->rows(q("INSERT INTO tags VALUES(?,?)"), {id, Text::nameKey(tag)});
    for (const WikiLink &link : parsed.links)
        m_db->rows(q("INSERT INTO links VALUES(?,?,?,?,?)"),
                   {id, link.target, Text::linkKey(link.target), link.heading, link.alias});
    int ord = 0;
    for (const ParsedPassage &passage : parsed.passages) {
        m_db->rows(q("INSERT INTO passages(note_id,ord,heading,level,text) VALUES(?,?,?,?,?)"),
                   {id, QString::number(ord++), passage.heading, QString::number(passage.level), passage.text});
        if (m_usesFullTextSearch)
            m_db->rows(q("INSERT INTO passages_fts(rowid,heading,text) VALUES(last_insert_rowid(),?,?)"),
                       {passage.heading, passage.text});
    }
}

} // namespace VaultKit
