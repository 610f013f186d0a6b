// What the store keeps beside its held sends between saves and scheduled-send checks: the rows a
// save must write, the sends the next check must look at again, and the sends by identifier and
// by step. Told of every change by the store's own edits of the list.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Corvick {

class HeldSendTracking
{
public:
    // The send at `position` alone changed, or was appended there.
    void markOne(qsizetype position)
    {
        m_toWrite.mark(position);
        m_toCheck.mark(position);
    }
    // `sends` grew by one send at its end.
    void appended(const QList<HeldSend> &sends)
    {
        const qsizetype position = sends.size() - 1;
        markOne(position);
        if (m_index)
            m_index->add(sends.at(position), position);
    }
    // The list was assigned or edited whole: every row changes, and the index goes.
    void markAll()
    {
        m_toWrite.markAll();
        m_toCheck.markAll();
        m_index.reset();
    }
    // A send's identifier or step changed in place.
    void identifiersChanged() { m_index.reset(); }

    // For the save: whether every row is to be written; the positions to write else, ascending
    // and once each; about how many rows that is; and the rows taken by a committed save (a save
    // that fails leaves them for the next one).
    [[nodiscard]] bool writeAll() const { return m_toWrite.all; }
    [[nodiscard]] QList<qsizetype> rowsToWrite() const { return Positions::sorted(m_toWrite.positions); }
    [[nodiscard]] qsizetype rowsMarked() const { return m_toWrite.positions.size(); }
    void written() { (void)m_toWrite.take(); }

    // The position of the first send with this identifier in `sends`, the list tracked.
    [[nodiscard]] std::optional<qsizetype> firstPosition(const QList<HeldSend> &sends, const QString &id) const;
    // The positions of each step's sends in `sends`, the list tracked.
    [[nodiscard]] const QHash<QString, QList<qsizetype>> &byStep(const QList<HeldSend> &sends) const;

    // Counts the changes of the store's fields but those of the held sends and those of one job,
    // step or send attempt at a time; those of jobs and steps are listed by identifier instead.
    // A count equal to the scheduled-send check's last one means its answers changed at most for
    // the schedules of those jobs and steps and for the held sends changed one at a time.
    void fieldChanged() { ++m_fieldChanges; }
    void jobEdited(const QString &id) { m_jobsEditedSinceCheck.insert(id); }
    void stepEdited(const QString &id) { m_stepsEditedSinceCheck.insert(id); }
    // What the scheduled-send check must look at, taken by it: whether it may look at only the
    // sends marked and those of the steps and jobs edited since it last ran, and those.
    struct SinceCheck
    {
        bool narrowed = false;
        QList<qsizetype> marked;
        QSet<QString> jobsEdited;
        QSet<QString> stepsEdited;
    };
    [[nodiscard]] SinceCheck takeForCheck();

private:
    // The positions changed one at a time since a reader last took them, or every one (at first,
    // and after the list was assigned or edited whole).
    struct Positions
    {
        bool all = true;
        QList<qsizetype> positions;
        void mark(qsizetype position)
        {
            if (!all)
                positions.append(position);
        }
        void markAll()
        {
            all = true;
            positions.clear();
        }
        // The marked positions, ascending and once each; empty when every one is marked.
        QList<qsizetype> take()
        {
            all = false;
            return sorted(std::exchange(positions, {}));
        }
        static QList<qsizetype> sorted(QList<qsizetype> marked);
    };
    Positions m_toWrite;
    Positions m_toCheck;
    // Made when first asked for after the list was assigned or edited whole (or a send's
    // identifiers edited), and kept up as sends are appended.
    struct Index
    {
        QHash<QString, qsizetype> firstByID;
        QHash<QString, QList<qsizetype>> byStep;
        void add(const HeldSend &send, qsizetype position)
        {
            if (!firstByID.contains(send.id))
                firstByID.insert(send.id, position);
            byStep[send.stepID].append(position);
        }
    };
    mutable std::optional<Index> m_index;
    const Index &index(const QList<HeldSend> &sends) const;
    quint64 m_fieldChanges = 0;
    std::optional<quint64> m_fieldChangesChecked;
    QSet<QString> m_jobsEditedSinceCheck;
    QSet<QString> m_stepsEditedSinceCheck;
};

} // namespace Corvick
