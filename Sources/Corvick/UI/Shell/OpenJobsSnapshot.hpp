// The open jobs and those of them waiting for the owner's decision, with Today's digest, taken once
// per change of the store and read by the tray, the sidebar and the Today screen: each taking its
// own copy doubled the work of every job change on a large folder. While a check runs, the engine
// edits jobs one by one (every job of a large folder on its first check), and the lists are then
// taken off the main thread, once per event-loop turn at most, the latest change winning; so are
// the owner's changes of a large folder.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Persistence/RecordRows.hpp"
#include "CorvickCore/Presenters/TodayDigestSource.hpp"
#include "CorvickCore/Presenters/TodayStepFacts.hpp"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

#include <optional>

namespace Corvick {

class Store;

class OpenJobsSnapshot : public TodayDigestSource
{
    Q_OBJECT

public:
    // The most jobs of one list a reader shows: the tray's ready rows.
    static constexpr qsizetype listed = 3;

    // Takes the first snapshot; the store must outlive this object.
    explicit OpenJobsSnapshot(Store &store, QObject *parent = nullptr);
    ~OpenJobsSnapshot() override;

    [[nodiscard]] Store &store() const { return m_store; }
    // Counts and the first few jobs of each list, as of the last change; the lists run in the
    // store's order of open jobs. Only these are kept: a copy of every open job, taken on each
    // change, held the main thread for seconds on a large folder.
    [[nodiscard]] qsizetype openCount() const { return m_taken.openCount; }
    [[nodiscard]] const std::optional<Loop> &firstOpen() const { return m_taken.firstOpen; }
    // Open priority jobs, and the first of them.
    [[nodiscard]] qsizetype priorityCount() const { return m_taken.priorityCount; }
    [[nodiscard]] const std::optional<Loop> &firstPriority() const { return m_taken.firstPriority; }
    // Open jobs of the project.
    [[nodiscard]] qsizetype openIn(const QString &projectID) const { return m_taken.openByProject.value(projectID); }
    // How many open jobs wait for the owner's decision, and the first `listed` of them.
    [[nodiscard]] qsizetype needsApprovalCount() const { return m_taken.needsApprovalCount; }
    [[nodiscard]] const QList<Loop> &needsApproval() const { return m_taken.needsApproval; }
    // The first `listed` of the same jobs less those whose plan waits on the owner only through a
    // question: such a job has nothing to approve and waits on the owner's answer instead, so it
    // is shown once, there.
    [[nodiscard]] const QList<Loop> &readyForYou() const { return m_taken.readyForYou; }
    // The first `listed` jobs that need the owner or his input and have no draft of the former list
    // to approve, however many of those are listed; priority jobs are left to their own line.
    [[nodiscard]] const QList<Loop> &waitingOnYou() const { return m_taken.waitingOnYou; }
    // What Today's list counts, as of the last change: the open jobs it shows (the sidebar's Today
    // row beside its "Everything open"), and the drafts of its "Ready to approve" jobs (every count
    // that says "drafts").
    [[nodiscard]] qint64 todayJobs() const { return m_taken.todayJobs; }
    [[nodiscard]] qint64 readyDrafts() const { return m_taken.readyDrafts; }

    [[nodiscard]] const TodayDigest &digest() const override { return m_taken.digest; }
    [[nodiscard]] QDateTime digestTime() const override { return m_taken.at; }
    [[nodiscard]] bool taking() const override;
    void takeSoon() override;

    // Takes the lists again, on this thread, and announces them with `changed`. The readers refresh
    // on that signal, not on the store's own signals for the changes it covers, so that they never
    // read an outdated snapshot.
    void retake();

private:
    // What a take reads: the records as of the change (the store's own lists for a take on this
    // thread, the snapshot's copy for one on another) and the clock's time.
    struct Records
    {
        QList<Loop> loops;
        QList<Step> steps;
        // The store's index of the steps by identifier and by job, when it stands (shared as the
        // lists are).
        std::optional<IdIndex::Shared> stepIndex;
        QList<HeldSend> heldSends;
        QList<SendAttempt> sendAttempts;
        QList<SourceFreshness> freshness;
        std::optional<QDateTime> lastSeen;
        ProjectIndex projects;
        QDateTime now;
        qint64 limit = 0;
    };
    // What a job's steps say about it for the lists, kept job by job between takes off the main
    // thread (beside the snapshot's own copy of the records): whether it waits for the owner's
    // decision and has a draft to approve, and Today's facts of its steps.
    struct Decision
    {
        bool waits = false;
        bool drafts = false;
    };
    struct Kept
    {
        // Whether the facts follow the records; when not, the next take makes them afresh.
        bool made = false;
        // The jobs whose steps changed since the facts were made.
        QSet<QString> changed;
        TodayStepFacts facts;
        QHash<QString, Decision> decisions;
    };
    struct Taken
    {
        quint64 serial = 0;
        QDateTime at;
        qsizetype openCount = 0;
        std::optional<Loop> firstOpen;
        qsizetype priorityCount = 0;
        std::optional<Loop> firstPriority;
        QHash<QString, qsizetype> openByProject;
        qsizetype needsApprovalCount = 0;
        QList<Loop> needsApproval;
        QList<Loop> readyForYou;
        QList<Loop> waitingOnYou;
        qint64 todayJobs = 0;
        qint64 readyDrafts = 0;
        TodayDigest digest;
    };

    // A change the lists follow: taken at once, or off the main thread while a check runs or when
    // the folder holds `kTakenHere` jobs and steps or more.
    void storeChanged();
    static constexpr qsizetype kTakenHere = 2'000;
    [[nodiscard]] bool takenHere() const;
    [[nodiscard]] Records records();
    // The records read whole at every take beside the jobs and steps (held sends, freshness, …), and
    // the clock's time.
    void readBeside(Records &records);
    // A take on this thread, numbered after every take before it.
    [[nodiscard]] Taken takeHere();
    // Counts, lists and Today's digest from the records, in one sort of the open jobs by reference.
    // Reads nothing else, so it runs on any thread.
    [[nodiscard]] static Taken take(const Records &records, const Kept *kept = nullptr);
    // The counts and lists of `taken` besides Today's digest, from the records in the store's order
    // of open jobs; `byJob` places each job's steps in the records.
    static void countOpen(const Records &records, const Kept *kept, const QSet<QString> &unsettled,
                          const QHash<QString, QList<qsizetype>> &byJob, Taken &taken);
    // Brings the kept facts up to the records, on the take's thread.
    static void keep(const Records &records, Kept &kept);
    // What an open job waits on the owner for, read from its steps in one walk.
    [[nodiscard]] static Decision decisionOf(const Loop &loop, const QList<Step> &steps,
                                             const QHash<QString, QList<qsizetype>> &byJob,
                                             const QSet<QString> &unsettled);
    [[nodiscard]] static Decision planDecision(const QList<Step> &steps, const QList<qsizetype> &plan,
                                               const QSet<QString> &unsettled);
    // Keeps a take unless a later one is already shown.
    void adopt(Taken taken);
    void tookOffMain();
    // Takes the snapshot's own copy of the records on the take's thread.
    void takeOffMain();
    // Brings the snapshot's own copy of the records up to the store's, on the main thread: only the
    // jobs and steps changed since the last take (the store's journals name them), appended ones
    // added. False when that is not possible (the list changed whole, or more changed than the
    // journals keep): the copy is then made again (`startCopy`).
    [[nodiscard]] bool bringOver();
    // Makes the copy again on the main thread, a slice of the records at a time with the event
    // loop's turns between, and takes it once made. The copy never shares the store's lists: while
    // a take on another thread shared them, the store's next edit of any record on the main thread
    // copied every record of the list first.
    void startCopy();
    void copySlice();
    static constexpr qint64 kSliceNanoseconds = 4'000'000;
    struct Copying
    {
        // The next job and step to copy, and the journals' serials the copy began at.
        qsizetype loops = 0;
        qsizetype steps = 0;
        quint64 loopsSerial = 0;
        quint64 stepsSerial = 0;
    };

    Store &m_store;
    Taken m_taken;
    // The records the takes off the main thread read: the snapshot's own, copied record by record
    // and never shared with the store, so that neither the take nor the store's next edit copies
    // every record. Only the main thread changes it, and only while no take runs.
    Records m_own;
    // What `m_own` held that a copy made again no longer uses (its index of the steps), freed by
    // the next take.
    Records m_released;
    Kept m_kept;
    bool m_ownCopied = false;
    // The journals' serials `m_own` is up to date with.
    quint64 m_loopsSeen = 0;
    quint64 m_stepsSeen = 0;
    quint64 m_serial = 0;
    QTimer m_endOfTurn;
    // A copy being made slice by slice, and the turn of its next slice.
    std::optional<Copying> m_copying;
    QTimer m_slice;
    QFutureWatcher<Taken> m_offMain;
    // A take runs off the main thread; a change came meanwhile, so another follows it.
    bool m_running = false;
    bool m_again = false;
};

} // namespace Corvick
