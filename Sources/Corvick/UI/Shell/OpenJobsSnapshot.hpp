// The open jobs and those of them waiting for the owner's decision, taken once per change of the
// store and read by both the tray and the sidebar: each taking its own copy doubled the work of
// every job change on a large folder. While a check runs, the engine edits jobs one by one (every
// job of a large folder on its first check), and the lists are then taken once per event-loop turn.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace Corvick {

class Store;

class OpenJobsSnapshot : public QObject
{
    Q_OBJECT

public:
    // Takes the first snapshot; the store must outlive this object.
    explicit OpenJobsSnapshot(Store &store, QObject *parent = nullptr);

    [[nodiscard]] Store &store() const { return m_store; }
    // The store's open jobs in its order, as of the last change.
    [[nodiscard]] const QList<Loop> &open() const { return m_open; }
    // How many open jobs wait for the owner's decision, and the first `limit` of them in the
    // store's order, as of the last change. Kept as positions in `open()`: a copy of every waiting
    // job (all of them, on a large folder) made each retake as long again.
    [[nodiscard]] qsizetype needsApprovalCount() const { return m_needsApproval.size(); }
    [[nodiscard]] QList<Loop> needsApproval(qsizetype limit) const;
    // The same jobs less those whose plan waits on the owner only through a question: such a job
    // has nothing to approve and waits on the owner's answer instead, so it is shown once, there.
    [[nodiscard]] QList<Loop> readyForYou(qsizetype limit) const;
    // Whether the job is one of `readyForYou`, however many of them are taken.
    [[nodiscard]] bool isReadyForYou(const QString &loopID) const { return m_readyIDs.contains(loopID); }
    // What Today's list counts, as of the last change: the open jobs it shows (the sidebar's Today
    // row beside its "Everything open"), and the drafts of its "Ready to approve" jobs (every count
    // that says "drafts").
    [[nodiscard]] qint64 todayJobs() const { return m_todayJobs; }
    [[nodiscard]] qint64 readyDrafts() const { return m_readyDrafts; }

    // Takes the lists again and announces them.
    void retake();

Q_SIGNALS:
    // After every retake. The readers refresh on this, not on the store's own signals for the
    // changes it covers, so that they never read an outdated snapshot.
    void changed();

private:
    // A change the lists follow: taken at once, or at the end of the turn while a check runs.
    void storeChanged();
    // Both lists from the store, the open jobs sorted and copied once.
    void take();

    Store &m_store;
    QList<Loop> m_open;
    QList<qsizetype> m_needsApproval;
    QList<qsizetype> m_readyForYou;
    QSet<QString> m_readyIDs;
    qint64 m_todayJobs = 0;
    qint64 m_readyDrafts = 0;
    QTimer m_endOfTurn;
};

} // namespace Corvick
