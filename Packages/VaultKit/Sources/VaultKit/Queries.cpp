// The read operations of the notes index.
#include "VaultKit/MarkdownParser.hpp"
#include "VaultKit/Text.hpp"
#include "VaultKit/VaultIndex.hpp"

#include <QSet>

#include <mutex>

namespace VaultKit {

namespace {

const QString passageColumns =
    QStringLiteral("SELECT p.*, n.path,n.title FROM passages p JOIN notes n ON n.id=p.note_id ");

// Query terms: runs of letters, numbers and combining marks. Quotes, "%" and "_" never survive,
// so a term can be quoted for MATCH or wrapped for LIKE as it stands.
QStringList searchTerms(const QString &query)
{
    QStringList terms;
    QList<uint> current;
    const auto close = [&] {
        if (!current.isEmpty())
            terms.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(current.constData()), current.size()));
        current.clear();
    };
    for (const uint c : query.toUcs4()) {
        const QChar::Category category = QChar::category(char32_t(c));
        if (Text::isLetterOrNumber(char32_t(c)) || category == QChar::Mark_NonSpacing ||
            category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            current.append(c);
        else
            close();
    }
    close();
    return terms;
}

} // namespace

Note VaultIndex::noteRow(const Row &row)
{
    const QString id = row.value(QStringLiteral("id"));
    Note note;
    note.path = row.value(QStringLiteral("path"));
    note.title = row.value(QStringLiteral("title"));
    for (const Row &alias :
         m_db->rows(QStringLiteral("SELECT alias FROM aliases WHERE note_id=? ORDER BY alias"), {id}))
        note.aliases.append(alias.value(QStringLiteral("alias")));
    for (const Row &tag :
         m_db->rows(QStringLiteral("SELECT tag_norm FROM tags WHERE note_id=? ORDER BY tag_norm"), {id}))
        note.tags.append(tag.value(QStringLiteral("tag_norm")));
    note.frontmatter = frontmatterFromJson(row.value(QStringLiteral("frontmatter_json")).toUtf8());
    note.isRules = isRules(note.path);
    return note;
}

Passage VaultIndex::passage(const Row &row) const
{
    Passage passage;
    passage.id = row.value(QStringLiteral("id")).toLongLong();
    passage.path = row.value(QStringLiteral("path"));
    passage.title = row.value(QStringLiteral("title"));
    if (row.contains(QStringLiteral("heading")))
        passage.heading = row.value(QStringLiteral("heading"));
    passage.level = row.value(QStringLiteral("level")).toInt();
    passage.text = row.value(QStringLiteral("text"));
    const auto snippet = row.constFind(QStringLiteral("snippet"));
    passage.snippet = snippet != row.cend() ? *snippet : Text::graphemePrefix(passage.text, 240);
    bool ok = false;
    const double score = row.value(QStringLiteral("score")).toDouble(&ok);
    passage.score = ok ? score : 0;
    return passage;
}

std::optional<Note> VaultIndex::note(const QString &titleOrAlias)
{
    const QString key = Text::nameKey(titleOrAlias);
    if (key.isEmpty())
        return std::nullopt;
    std::lock_guard guard(m_lock);
    // A title match wins over an alias, an alias over a path; then the first path. Each arm is one
    // indexed look-up, so this costs the same on ten notes as on ten thousand.
    const auto rows =
        m_db->rows(QStringLiteral("SELECT n.* FROM notes n JOIN (SELECT id,0 AS rank FROM notes WHERE title_norm=? "
                                  "UNION ALL SELECT note_id,1 FROM aliases WHERE alias_norm=? "
                                  "UNION ALL SELECT id,2 FROM notes WHERE lower(path)=? "
                                  "UNION ALL SELECT id,2 FROM notes WHERE lower(rel_path)=?) m ON m.id=n.id "
                                  "ORDER BY m.rank,n.path LIMIT 1"),
                   {key, key, key, key});
    if (rows.isEmpty())
        return std::nullopt;
    return noteRow(rows.first());
}

QList<Note> VaultIndex::backlinks(const QString &to)
{
    if (Text::nameKey(to).isEmpty())
        return {};
    std::lock_guard guard(m_lock);
    Arguments keys{Text::linkKey(to)};
    if (const auto found = note(to)) {
        keys.append(Text::nameKey(found->title));
        for (const QString &alias : found->aliases)
            keys.append(Text::nameKey(alias));
        if (const auto where = m_scanner.location(found->path))
            keys.append(Text::linkKey(where->relative));
    }
    QStringList marks;
    for (qsizetype i = 0; i < keys.size(); ++i)
        marks.append(QStringLiteral("?"));
    QList<Note> result;
    for (const Row &row : m_db->rows(QStringLiteral("SELECT DISTINCT n.* FROM notes n JOIN links l ON l.note_id=n.id "
                                                    "WHERE l.target_norm IN (%1) ORDER BY n.path")
                                         .arg(marks.join(QLatin1Char(','))),
                                     keys))
        result.append(noteRow(row));
    return result;
}

QList<Note> VaultIndex::notes(const QString &taggedWith)
{
    const QString key = Text::trimCharacter(Text::nameKey(taggedWith), QLatin1Char('#'));
    std::lock_guard guard(m_lock);
    QList<Note> result;
    for (const Row &row :
         m_db->rows(QStringLiteral("SELECT DISTINCT n.* FROM notes n JOIN tags t ON t.note_id=n.id WHERE "
                                   "t.tag_norm=? OR substr(t.tag_norm,1,length(?)+1)=? || '/' ORDER BY n.path"),
                    {key, key, key}))
        result.append(noteRow(row));
    return result;
}

QList<Passage> VaultIndex::search(const QString &query, int limit)
{
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty() || limit < 1)
        return {};
    std::lock_guard guard(m_lock);
    if (!m_usesFullTextSearch)
        return searchLike(terms, limit);
    QStringList quoted;
    for (const QString &term : terms)
        quoted.append(QLatin1Char('"') + term + QLatin1Char('"'));
    // The match expression is bound, never spliced into the statement.
    const QString match = quoted.join(QStringLiteral(" AND "));
    // The matches' ids and ranks are set aside first and only those ranked no lower than the
    // limit-th are joined to their passages and notes: joining every match before the sort cost
    // twice the match itself on a large vault. Ties at the limit-th rank are all kept, so the order
    // by path and position among them is the same as sorting every match.
    const auto rows = m_db->rows(
        QStringLiteral("WITH m AS MATERIALIZED (SELECT rowid AS id,bm25(passages_fts) AS rank FROM passages_fts WHERE "
                       "passages_fts MATCH ?1), last AS (SELECT rank FROM m ORDER BY rank LIMIT 1 OFFSET ?2-1) "
                       "SELECT p.*,n.path,n.title,-m.rank AS score FROM m JOIN passages p ON p.id=m.id JOIN notes n "
                       "ON n.id=p.note_id WHERE m.rank<=ifnull((SELECT rank FROM last),m.rank) ORDER BY "
                       "m.rank,n.path,p.ord LIMIT ?2"),
        {match, QString::number(limit)});
    QList<Passage> result;
    for (Row row : rows) {
        // The snippet of the same expression on the same row, made only for the rows returned
        // rather than for every match the sort has to look at.
        const auto snippet = m_db->rows(QStringLiteral("SELECT snippet(passages_fts,-1,'','',' \u2026 ',40) AS snippet "
                                                       "FROM passages_fts WHERE passages_fts MATCH ? AND rowid=?"),
                                        {match, row.value(QStringLiteral("id"))});
        if (!snippet.isEmpty())
            row.insert(QStringLiteral("snippet"), snippet.first().value(QStringLiteral("snippet")));
        result.append(passage(row));
    }
    return result;
}

QList<Passage> VaultIndex::searchLike(const QStringList &terms, int limit)
{
    if (terms.isEmpty() || limit < 1)
        return {};
    std::lock_guard guard(m_lock);
    QStringList conditions;
    Arguments arguments;
    for (const QString &term : terms) {
        conditions.append(QStringLiteral("(coalesce(p.heading,'') || ' ' || p.text) LIKE ?"));
        arguments.append(QLatin1Char('%') + term + QLatin1Char('%'));
    }
    arguments.append(QString::number(limit));
    QList<Passage> result;
    for (const Row &row :
         m_db->rows(passageColumns + QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")) +
                        QStringLiteral(" ORDER BY n.path,p.ord LIMIT ?"),
                    arguments))
        result.append(passage(row));
    return result;
}

QList<Passage> VaultIndex::notePassages(const QString &path)
{
    QList<Passage> result;
    for (const Row &row : m_db->rows(passageColumns + QStringLiteral("WHERE n.path=? ORDER BY p.ord"), {path}))
        result.append(passage(row));
    return result;
}

QList<Passage> VaultIndex::passages(const QString &mentioning, int limit)
{
    if (Text::nameKey(mentioning).isEmpty() || limit < 1)
        return {};
    std::lock_guard guard(m_lock);
    QList<Passage> result;
    QSet<qint64> taken;
    const auto take = [&](const Passage &passage) {
        if (!taken.contains(passage.id)) {
            taken.insert(passage.id);
            result.append(passage);
        }
    };
    QSet<QString> names{Text::linkKey(mentioning)};
    if (const auto subject = note(mentioning)) {
        names.insert(Text::nameKey(subject->title));
        for (const QString &alias : subject->aliases)
            names.insert(Text::nameKey(alias));
        if (const auto where = m_scanner.location(subject->path))
            names.insert(Text::linkKey(where->relative));
        for (const Passage &own : notePassages(subject->path))
            take(own);
    }
    for (const Note &linking : backlinks(mentioning)) {
        for (const Passage &candidate : notePassages(linking.path)) {
            const QString markdown =
                QStringLiteral("# ") + candidate.heading.value_or(QString()) + QLatin1Char('\n') + candidate.text;
            const ParsedNote parsed = MarkdownParser::parse(markdown, linking.path);
            const bool mentions = std::any_of(parsed.links.begin(), parsed.links.end(), [&](const WikiLink &link) {
                return names.contains(Text::linkKey(link.target));
            });
            if (mentions)
                take(candidate);
        }
    }
    for (const Passage &hit : search(mentioning, limit))
        take(hit);
    return result.mid(0, limit);
}

QList<Passage> VaultIndex::scanPassages(qint64 after, int limit)
{
    std::lock_guard guard(m_lock);
    QList<Passage> result;
    for (const Row &row : m_db->rows(passageColumns + QStringLiteral("WHERE p.id > ? ORDER BY p.id LIMIT ?"),
                                     {QString::number(after), QString::number(std::max(limit, 1))}))
        result.append(passage(row));
    return result;
}

} // namespace VaultKit
