// What the store keeps beside each of its large record lists (jobs, steps): the position of each
// identifier, and the rows a save must write. Both are told of every change by the store's own
// edits: an edit of one record, an append, or a change of the whole list.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>

namespace Corvick {

// The position of the first record with each identifier, and the positions of the records of
// each group (the steps of one job) in list order; `groupOf(record)` gives a record's group, an
// optional text. Kept current through the edits of one record and appends; a change of the whole
// list drops it. A list given whole is indexed at once (the list was just made, at a cost of its
// own size); after a list is edited whole, the next look-up walks the list as it did before there
// was an index, and the one after indexes it again, so a caller that alternates whole edits with
// look-ups pays no more than a walk for each.
class IdIndex
{
public:
    template <typename T, typename GroupOf> void rebuild(const QList<T> &records, GroupOf groupOf)
    {
        m_first.clear();
        m_groups.clear();
        m_first.reserve(records.size());
        // From the end, so that the first of a repeated identifier is the one that stays.
        for (qsizetype i = records.size() - 1; i >= 0; --i)
            m_first.insert(records[i].id, i);
        for (qsizetype i = 0; i < records.size(); ++i)
            if (const std::optional<QString> &group = groupOf(records[i]))
                m_groups[*group].append(i);
        m_valid = true;
        m_walked = false;
    }
    void drop()
    {
        m_valid = false;
        m_walked = false;
    }
    // After `records` had one record appended: false when its identifier was already in use.
    template <typename T, typename GroupOf> bool appended(const QList<T> &records, GroupOf groupOf)
    {
        if (!m_valid) {
            rebuild(records, groupOf);
            return m_first.value(records.constLast().id) == records.size() - 1;
        }
        const qsizetype position = records.size() - 1;
        if (const std::optional<QString> &group = groupOf(records.constLast()))
            m_groups[*group].append(position);
        if (m_first.contains(records.constLast().id))
            return false;
        m_first.insert(records.constLast().id, position);
        return true;
    }
    template <typename T, typename GroupOf>
    [[nodiscard]] std::optional<qsizetype> find(const QList<T> &records, const QString &id, GroupOf groupOf)
    {
        if (!ready(records, groupOf)) {
            for (qsizetype i = 0; i < records.size(); ++i)
                if (records[i].id == id)
                    return i;
            return std::nullopt;
        }
        const auto found = m_first.constFind(id);
        if (found == m_first.cend())
            return std::nullopt;
        return *found;
    }
    template <typename T, typename GroupOf>
    [[nodiscard]] QList<qsizetype> group(const QList<T> &records, const QString &key, GroupOf groupOf)
    {
        if (!ready(records, groupOf)) {
            QList<qsizetype> positions;
            for (qsizetype i = 0; i < records.size(); ++i)
                if (const std::optional<QString> &group = groupOf(records[i]); group && *group == key)
                    positions.append(i);
            return positions;
        }
        return m_groups.value(key);
    }

    // The index as it stands, for a reader that keeps it as of now (a take of the lists on another
    // thread): shared, not copied; the index is told of later changes through a copy of its own.
    struct Shared
    {
        QHash<QString, qsizetype> first;
        QHash<QString, QList<qsizetype>> groups;
    };
    // None while the index is dropped.
    [[nodiscard]] std::optional<Shared> shared() const
    {
        return m_valid ? std::optional(Shared{m_first, m_groups}) : std::nullopt;
    }

private:
    // Whether the index stands, building it when the last look-up walked the list.
    template <typename T, typename GroupOf> bool ready(const QList<T> &records, GroupOf groupOf)
    {
        if (m_valid)
            return true;
        if (!m_walked) {
            m_walked = true;
            return false;
        }
        rebuild(records, groupOf);
        return true;
    }

    QHash<QString, qsizetype> m_first;
    QHash<QString, QList<qsizetype>> m_groups;
    bool m_valid = false;
    bool m_walked = false;
};

// The records whose rows a save must write: all of them, or those of these identifiers (each in
// the list, edited in place or appended since the database last held the list).
class ChangedRows
{
public:
    void markAll()
    {
        m_all = true;
        m_ids.clear();
    }
    void mark(const QString &id)
    {
        if (!m_all)
            m_ids.insert(id);
    }
    // The list gained a record: what refers to the list's identifiers may have to be written again.
    void markGrown() { m_grown = true; }
    void clear()
    {
        m_all = false;
        m_grown = false;
        m_ids.clear();
    }
    [[nodiscard]] bool all() const { return m_all; }
    [[nodiscard]] bool grown() const { return m_all || m_grown; }
    [[nodiscard]] const QSet<QString> &ids() const { return m_ids; }
    // The positions of these records in list order (`find` gives an identifier's position), so
    // that rows added for appended records follow the list.
    template <typename Find> [[nodiscard]] QList<qsizetype> positions(Find &&find) const
    {
        QList<qsizetype> found;
        found.reserve(m_ids.size());
        for (const QString &id : m_ids)
            if (const std::optional<qsizetype> position = find(id))
                found.append(*position);
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    bool m_all = false;
    bool m_grown = false;
    QSet<QString> m_ids;
};

// Which records of a list changed, for readers that keep their own copy of it and bring it up to
// date record by record (the window's open-jobs snapshot): each change is numbered, and a reader
// asks for what changed after the number it last saw. A change of the whole list, or more single
// changes than are kept, answers "everything".
class RecordJournal
{
public:
    // How many single changes are kept; a reader further behind copies the list again.
    static constexpr qsizetype kKept = 4096;

    [[nodiscard]] quint64 serial() const { return m_serial; }
    void edited(const QString &id)
    {
        ++m_serial;
        if (m_entries.size() >= kKept) {
            m_floor = m_entries.at(kKept / 2 - 1).serial;
            m_entries.remove(0, kKept / 2);
        }
        m_entries.append({m_serial, id});
    }
    void changedWhole()
    {
        m_floor = ++m_serial;
        m_entries.clear();
    }
    // The identifiers changed one by one after `seen` (a serial this journal gave), each once;
    // none when the whole list may have changed since.
    [[nodiscard]] std::optional<QList<QString>> since(quint64 seen) const
    {
        if (seen < m_floor)
            return std::nullopt;
        const auto from = std::upper_bound(m_entries.cbegin(), m_entries.cend(), seen,
                                           [](quint64 value, const Entry &entry) { return value < entry.serial; });
        QList<QString> ids;
        QSet<QString> named;
        for (auto entry = from; entry != m_entries.cend(); ++entry)
            if (!named.contains(entry->id)) {
                named.insert(entry->id);
                ids.append(entry->id);
            }
        return ids;
    }

private:
    struct Entry
    {
        quint64 serial;
        QString id;
    };
    QList<Entry> m_entries;
    quint64 m_serial = 0;
    // Changes up to this serial are not told one by one.
    quint64 m_floor = 0;
};

} // namespace Corvick
