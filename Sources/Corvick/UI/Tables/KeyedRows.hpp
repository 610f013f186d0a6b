// A list or table model whose rows carry a stable key: brought to a new list by removals, moves,
// insertions and changed rows only, never by a reset, so views keep their scroll and delegates.
#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace Corvick::Tables {

// `Row` has an equality operator and a QString key: its `id`, or the member `Key` names. The first
// row of a key wins.
template <typename Row, typename Base = QAbstractListModel, QString Row::*Key = &Row::id> class KeyedRows : public Base
{
public:
    using Base::Base;

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    /// @brief The row of a key, or -1.
    [[nodiscard]] int rowOfID(const QString &id) const
    {
        // An index, not a scan: callers look up every shown row at once (a search in a table of
        // thousands of rows took one scan per hit).
        if (!m_indexed) {
            m_rowByID.clear();
            m_rowByID.reserve(m_rows.size());
            // From the back, so the first row of an id is the one kept.
            for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
                m_rowByID.insert(m_rows.at(i).*Key, int(i));
            m_indexed = true;
        }
        return m_rowByID.value(id, -1);
    }

protected:
    // Brings the rows to `wanted`; `lastColumn` is the last column a changed row repaints.
    void syncRows(const QList<Row> &source, int lastColumn = 0)
    {
        syncRows(source, lastColumn, [](const Row &, const Row &) { return QList<int>(); });
    }
    // The same, where `changedRoles(before, after)` names the roles a changed row repaints (none
    // named: all of them), so delegates rebind only what changed.
    template <typename ChangedRoles>
    void syncRows(const QList<Row> &source, int lastColumn, const ChangedRoles &changedRoles)
    {
        // The usual change keeps every key in its place: only changed rows to repaint, with no
        // sets of keys built for a table of thousands of rows. (The rows' keys are unique, so
        // the source's are too.)
        const bool sameKeys = source.size() == m_rows.size() && [&] {
            for (qsizetype i = 0; i < source.size(); ++i) {
                if (source.at(i).*Key != m_rows.at(i).*Key)
                    return false;
            }
            return true;
        }();
        if (sameKeys) {
            for (qsizetype i = 0; i < source.size(); ++i)
                changeRow(i, source.at(i), lastColumn, changedRoles);
            return;
        }

        QList<Row> wanted;
        QSet<QString> ids;
        wanted.reserve(source.size());
        for (const Row &row : source) {
            if (ids.contains(row.*Key))
                continue;
            ids.insert(row.*Key);
            wanted.append(row);
        }

        for (qsizetype i = m_rows.size() - 1; i >= 0;) {
            if (ids.contains(m_rows.at(i).*Key)) {
                --i;
                continue;
            }
            qsizetype first = i;
            while (first > 0 && !ids.contains(m_rows.at(first - 1).*Key))
                --first;
            this->beginRemoveRows({}, int(first), int(i));
            m_indexed = false;
            m_rows.remove(first, i - first + 1);
            this->endRemoveRows();
            i = first - 1;
        }

        QHash<QString, qsizetype> position;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            position.insert(m_rows.at(i).*Key, i);
        const bool sameOrder = [&] {
            qsizetype next = 0;
            for (const Row &row : wanted) {
                if (const auto at = position.constFind(row.*Key); at != position.cend()) {
                    if (*at != next)
                        return false;
                    ++next;
                }
            }
            return true;
        }();

        for (qsizetype i = 0; i < wanted.size(); ++i) {
            const Row &row = wanted.at(i);
            // Every row past the end is new: they go in as one insertion, not one each (a table
            // of 50,000 jobs filled row by row held the window for a second as it opened).
            if (i >= m_rows.size()) {
                this->beginInsertRows({}, int(i), int(wanted.size() - 1));
                m_indexed = false;
                m_rows.append(wanted.mid(i));
                this->endInsertRows();
                break;
            }
            if (m_rows.at(i).*Key != row.*Key) {
                qsizetype from = -1;
                if (!sameOrder) {
                    for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                        if (m_rows.at(j).*Key == row.*Key) {
                            from = j;
                            break;
                        }
                    }
                }
                if (from < 0) {
                    this->beginInsertRows({}, int(i), int(i));
                    m_indexed = false;
                    m_rows.insert(i, row);
                    this->endInsertRows();
                    continue;
                }
                this->beginMoveRows({}, int(from), int(from), {}, int(i));
                m_indexed = false;
                m_rows.move(from, i);
                this->endMoveRows();
            }
            changeRow(i, row, lastColumn, changedRoles);
        }
    }

    // Change only through syncRows, which keeps the index of rowOfID in step.
    QList<Row> m_rows;

private:
    template <typename ChangedRoles>
    void changeRow(qsizetype i, const Row &row, int lastColumn, const ChangedRoles &changedRoles)
    {
        if (m_rows.at(i) == row)
            return;
        const QList<int> roles = changedRoles(m_rows.at(i), row);
        m_rows[i] = row;
        Q_EMIT this->dataChanged(this->index(int(i), 0), this->index(int(i), lastColumn), roles);
    }

    mutable QHash<QString, int> m_rowByID;
    mutable bool m_indexed = false;
};

} // namespace Corvick::Tables
