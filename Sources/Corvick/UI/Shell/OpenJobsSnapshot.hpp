// The open jobs and those of them waiting for the owner's decision, taken once per change of the
// store and read by both the tray and the sidebar: each taking its own copy doubled the work of
// every job change on a large folder. While a check runs, the engine edits jobs one by one (every
// job of a large folder on its first check), and the lists are then taken once per event-loop turn.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace Corvick {

class Store;

class OpenJobsSnapshot : public QObject
{
    Q_OBJECT

public:
    // The most jobs of one list a reader shows: the tray's ready rows.
    static constexpr qsizetype listed = 3;

    // Takes the first snapshot; the store must outlive this object.
    explicit OpenJobsSnapshot(Store &store, QObject *parent = nullptr);

    [[nodiscard]] Store &store() const { return m_store; }
    // Counts and the first few jobs of each list, as of the last change; the lists run in the
    // store's order of open jobs. Only these are kept: a copy of every open job, taken on each
    // change, held the main thread for seconds on a large folder.
    [[nodiscard]] qsizetype openCount() const { return m_openCount; }
    [[nodiscard]] const std::optional<Loop> &firstOpen() const { return m_firstOpen; }
    // Open priority jobs, and the first of them.
    [[nodiscard]] qsizetype priorityCount() const { return m_priorityCount; }
    [[nodiscard]] const std::optional<Loop> &firstPriority() const { return m_firstPriority; }
    // Open jobs of the project.
    [[nodiscard]] qsizetype openIn(const QString &projectID) const { return m_openByProject.value(projectID); }
    // How many open jobs wait for the owner's decision, and the first `listed` of them.
    [[nodiscard]] qsizetype needsApprovalCount() const { return m_needsApprovalCount; }
    [[nodiscard]] const QList<Loop> &needsApproval() const { return m_needsApproval; }
    // The first `listed` of the same jobs less those whose plan waits on the owner only through a
    // question: such a job has nothing to approve and waits on the owner's answer instead, so it
    // is shown once, there.
    [[nodiscard]] const QList<Loop> &readyForYou() const { return m_readyForYou; }
    // The first `listed` jobs that need the owner or his input and have no draft of the former list
    // to approve, however many of those are listed; priority jobs are left to their own line.
    [[nodiscard]] const QList<Loop> &waitingOnYou() const { return m_waitingOnYou; }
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
    // Counts and lists from the store, in one sort of the open jobs by reference.
    void take();

    Store &m_store;
    qsizetype m_openCount = 0;
    std::optional<Loop> m_firstOpen;
    qsizetype m_priorityCount = 0;
    std::optional<Loop> m_firstPriority;
    QHash<QString, qsizetype> m_openByProject;
    qsizetype m_needsApprovalCount = 0;
    QList<Loop> m_needsApproval;
    QList<Loop> m_readyForYou;
    QList<Loop> m_waitingOnYou;
    qint64 m_todayJobs = 0;
    qint64 m_readyDrafts = 0;
    QTimer m_endOfTurn;
};

} // namespace Corvick
