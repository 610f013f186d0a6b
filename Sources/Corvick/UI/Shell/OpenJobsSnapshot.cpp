// The shared snapshot of open jobs.
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"

#include "CorvickCore/Presenters/RowStatus.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayBuilderDetail.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Store/OpenJobsOrder.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QElapsedTimer>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <utility>
#include <vector>

namespace Corvick {

namespace {

// One job's steps oldest first, as the store gives them.
QList<Step> stepsOf(const QList<Step> &steps, const QList<qsizetype> &positions)
{
    QList<Step> own;
    for (const qsizetype position : positions)
        own.append(steps.at(position));
    sortStepsOldestFirst(own);
    return own;
}

} // namespace

// Whether the job waits for the owner's decision (needsApprovalAmong's rule) and whether it has a
// draft to approve. A draft that follows a step not yet done can't be approved yet, so a job whose
// drafts all follow another step is looked at whole.
// A draft whose send attempt is unsettled is not one to approve (the owner says first whether it
// went out).
OpenJobsSnapshot::Decision OpenJobsSnapshot::decisionOf(const Loop &loop, const QList<Step> &steps,
                                                        const QHash<QString, QList<qsizetype>> &byJob,
                                                        const QSet<QString> &unsettled)
{
    const auto plan = byJob.constFind(loop.id);
    if (plan == byJob.cend())
        return {waitsWithoutPlan(loop), false};
    return planDecision(steps, *plan, unsettled);
}

OpenJobsSnapshot::Decision OpenJobsSnapshot::planDecision(const QList<Step> &steps, const QList<qsizetype> &plan,
                                                          const QSet<QString> &unsettled)
{
    Decision decision;
    bool following = false;
    for (const qsizetype position : plan) {
        const Step &step = steps.at(position);
        if (!step.awaitsApproval())
            continue;
        decision.waits = true;
        if (step.kind == StepKind::draft && !StepPresentation::noNumberToText(step) && !unsettled.contains(step.id))
            (step.dependsOn.isEmpty() ? decision.drafts : following) = true;
        if (decision.drafts)
            break;
    }
    if (following && !decision.drafts) {
        const QList<Step> own = stepsOf(steps, plan);
        decision.drafts = std::any_of(own.cbegin(), own.cend(), [&](const Step &step) {
            return StepPresentation::readyToApprove(step, own) && !unsettled.contains(step.id);
        });
    }
    return decision;
}

void OpenJobsSnapshot::keep(const Records &records, Kept &kept)
{
    const StepPositionsByJob &byJob = records.stepIndex->groups;
    const auto decide = [&](const QString &loopID, const QList<qsizetype> &plan) {
        kept.decisions.insert(loopID, planDecision(records.steps, plan, {}));
    };
    if (!kept.made) {
        kept.facts.rebuild(records.steps, byJob);
        kept.decisions.clear();
        for (auto job = byJob.cbegin(); job != byJob.cend(); ++job)
            decide(job.key(), job.value());
        kept.made = true;
    } else {
        for (const QString &loopID : std::as_const(kept.changed)) {
            kept.facts.refresh(loopID, records.steps, byJob);
            const auto plan = byJob.constFind(loopID);
            if (plan == byJob.cend())
                kept.decisions.remove(loopID);
            else
                decide(loopID, *plan);
        }
    }
    kept.changed.clear();
}

OpenJobsSnapshot::OpenJobsSnapshot(Store &store, QObject *parent)
    : TodayDigestSource(parent)
    , m_store(store)
{
    m_endOfTurn.setSingleShot(true);
    m_endOfTurn.setInterval(0);
    connect(&m_endOfTurn, &QTimer::timeout, this, &OpenJobsSnapshot::takeSoon);
    connect(&m_offMain, &QFutureWatcher<Taken>::finished, this, &OpenJobsSnapshot::tookOffMain);
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &OpenJobsSnapshot::copySlice);
    // Jobs and steps are what the lists are made of; the freshness and send-attempt records are
    // the other changes both readers follow. Which jobs are open also moves with the clock (a
    // snooze ends), so the lists are taken again on those too, as the readers did on their own.
    // A scheduled send takes its draft out of the drafts to approve.
    for (auto signal : {&Store::loopsChanged, &Store::stepsChanged, &Store::freshnessChanged,
                        &Store::sendAttemptsChanged, &Store::heldSendsChanged})
        connect(&store, signal, this, &OpenJobsSnapshot::storeChanged);
    // The check's last changes are taken as it ends, not a turn later.
    connect(&store, &Store::checkingChanged, this, [this] {
        if (!m_store.checking() && m_endOfTurn.isActive()) {
            m_endOfTurn.stop();
            takeSoon();
        }
    });
    // A large folder's first take is made off the main thread as every later one: made here it held
    // the window's first turns.
    if (takenHere())
        m_taken = takeHere();
    else
        takeSoon();
}

OpenJobsSnapshot::~OpenJobsSnapshot()
{
    // A take still running reads only its own copies of the records, but it must not outlive the
    // program's statics it reaches (the time zones) when the window closes at exit.
    m_offMain.waitForFinished();
}

OpenJobsSnapshot::Records OpenJobsSnapshot::records()
{
    Records records;
    records.loops = m_store.loops();
    records.steps = m_store.steps();
    records.stepIndex = m_store.indexedSteps();
    readBeside(records);
    return records;
}

void OpenJobsSnapshot::readBeside(Records &records)
{
    records.heldSends = m_store.heldSends();
    records.sendAttempts = m_store.sendAttempts();
    records.freshness = m_store.freshnessInUse();
    records.lastSeen = m_store.todayLastSeen();
    records.projects = m_store.projects();
    records.now = m_store.clock().now();
    records.limit = TodayBuilder::screenLimitFor(m_store.isDemoData());
}

OpenJobsSnapshot::Taken OpenJobsSnapshot::takeHere()
{
    Taken taken = take(records());
    taken.serial = ++m_serial;
    return taken;
}

// The counts and lists in the store's order of open jobs: all of `taken` but Today's digest.
void OpenJobsSnapshot::countOpen(const Records &records, const Kept *kept, const QSet<QString> &unsettled,
                                 const StepPositionsByJob &byJob, Taken &taken)
{
    const std::vector<const Loop *> open = openJobsInOrder(records.loops, records.now);
    taken.openCount = qsizetype(open.size());
    if (!open.empty())
        taken.firstOpen = *open.front();
    for (const Loop *loop : open) {
        if (loop->urgency == Urgency::priority) {
            if (!taken.firstPriority)
                taken.firstPriority = *loop;
            ++taken.priorityCount;
        }
        if (loop->projectID)
            ++taken.openByProject[*loop->projectID];
    }
    std::vector<bool> ready(open.size());
    // The kept decisions leave the unsettled sends out of account: the few jobs holding one are
    // read whole.
    QSet<QString> unsettledJobs;
    if (records.stepIndex) {
        for (const QString &stepID : unsettled) {
            const auto position = records.stepIndex->first.constFind(stepID);
            if (position == records.stepIndex->first.cend() || *position >= records.steps.size())
                continue;
            if (const std::optional<QString> &loopID = records.steps.at(*position).loopID)
                unsettledJobs.insert(*loopID);
        }
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
        const Loop &loop = *open[i];
        // The kept decision of a job with steps; one without is read from the job itself.
        const auto held = kept ? kept->decisions.constFind(loop.id) : QHash<QString, Decision>::const_iterator();
        const Decision decision = !kept || unsettledJobs.contains(loop.id)
                                      ? decisionOf(loop, records.steps, byJob, unsettled)
                                  : held != kept->decisions.cend() ? *held
                                                                   : Decision{waitsWithoutPlan(loop), false};
        if (!decision.waits)
            continue;
        if (taken.needsApproval.size() < listed)
            taken.needsApproval.append(loop);
        ++taken.needsApprovalCount;
        if (!decision.drafts)
            continue;
        ready[i] = true;
        if (taken.readyForYou.size() < listed)
            taken.readyForYou.append(loop);
    }
    for (std::size_t i = 0; i < open.size() && taken.waitingOnYou.size() < listed; ++i) {
        const Loop &loop = *open[i];
        if ((loop.state == LoopState::needsYou || loop.state == LoopState::needsInput) &&
            loop.urgency != Urgency::priority && !ready[i])
            taken.waitingOnYou.append(loop);
    }
}

OpenJobsSnapshot::Taken OpenJobsSnapshot::take(const Records &records, const Kept *kept)
{
    Taken taken;
    taken.at = records.now;
    const QSet<QString> unsettled = unsettledSteps(records.sendAttempts);
    // The passes that read steps job by job share one index of them: the store's, or else one of
    // their own.
    const StepPositionsByJob byJob = records.stepIndex ? records.stepIndex->groups : stepPositionsByJob(records.steps);
    // Today's digest, with the screen's own arguments: its counts are the sidebar's and the tray's,
    // and the screen shows it as it is. Taken first: the counts then find the jobs it read still at
    // hand (made on a second thread beside it, each pass took twice its time, both walking every
    // job of a large folder at once).
    const std::optional<TodayBuilderDetail::StepFacts> facts =
        kept && records.stepIndex
            ? kept->facts.facts(records.steps, records.heldSends, unsettled, records.stepIndex->first)
            : std::nullopt;
    TodayDigest digest =
        facts ? TodayBuilderDetail::buildWith(*facts, records.loops, records.freshness, records.heldSends,
                                              records.lastSeen, records.now, records.limit, records.projects,
                                              QTimeZone::systemTimeZone(), TodayBuilder::Fingerprint::skipped)
              : TodayBuilder::build(records.loops, records.steps, records.freshness, records.heldSends,
                                    records.sendAttempts, records.lastSeen, records.now, records.limit,
                                    records.projects, QTimeZone::systemTimeZone(), TodayBuilder::Fingerprint::skipped,
                                    records.stepIndex ? &records.stepIndex->first : nullptr);
    // The ready tile's line reads the drafts of the ready jobs alone: their kept tallies, when kept.
    const QList<Loop> readyJobs = TodayView::tileJobs(TodayQueue::ready, digest);
    if (!readyJobs.isEmpty())
        digest.readyLine =
            facts ? TodayView::readyLine(kept->facts.readyByChannel(TodayView::readyJobIDs(readyJobs, digest)))
                  : TodayView::tileLine(TodayQueue::ready, readyJobs, digest, StepsByLoop(records.steps, byJob),
                                        records.now, QTimeZone::systemTimeZone());
    countOpen(records, kept, unsettled, byJob, taken);
    taken.digest = std::move(digest);
    taken.todayJobs = TodayView::listTotal(taken.digest, std::nullopt);
    taken.readyDrafts = taken.digest.readyDrafts;
    return taken;
}

void OpenJobsSnapshot::adopt(Taken taken)
{
    // A take started before one already shown read older records.
    if (taken.serial < m_taken.serial)
        return;
    m_taken = std::move(taken);
}

bool OpenJobsSnapshot::takenHere() const
{
    return !m_store.checking() && m_store.loops().size() + m_store.steps().size() < kTakenHere;
}

void OpenJobsSnapshot::storeChanged()
{
    // Outside a check a change is the owner's own (an approval, a snooze) and on a small folder
    // shows at once. A check's changes come in runs, each of which would sort every open job again;
    // and on a large folder one take holds the main thread for a visible time (a third of a second
    // at 50,000 jobs), while one key changes several records: both are taken once, at the end of
    // the turn, off the main thread.
    if (!takenHere()) {
        if (m_endOfTurn.isActive())
            return;
        m_endOfTurn.start();
        // The owner's change is taken ahead of the screens that redraw from the store on their own
        // (the job page), on its thread while they do: a call posted now runs before their posted
        // refreshes, a timer's only after them.
        if (!m_store.checking())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_endOfTurn.isActive())
                        takeSoon();
                },
                Qt::QueuedConnection);
    } else {
        retake();
    }
}

void OpenJobsSnapshot::retake()
{
    m_endOfTurn.stop();
    adopt(takeHere());
    Q_EMIT changed();
}

bool OpenJobsSnapshot::taking() const
{
    return m_endOfTurn.isActive() || m_running || m_copying.has_value();
}

void OpenJobsSnapshot::takeSoon()
{
    m_endOfTurn.stop();
    if (m_running) {
        m_again = true;
        return;
    }
    // A copy made slice by slice takes what changed meanwhile as it ends.
    if (m_copying)
        return;
    // The records are brought over here, on the main thread, one changed job or step at a time;
    // the take reads the snapshot's own copy on its thread. When the lists changed whole, the copy
    // is made again a slice at a time between the turns of the event loop, and taken once made.
    if (!bringOver()) {
        startCopy();
        return;
    }
    takeOffMain();
}

void OpenJobsSnapshot::takeOffMain()
{
    m_running = true;
    const quint64 serial = ++m_serial;
    Records *own = &m_own;
    Kept *kept = &m_kept;
    auto released = std::make_shared<Records>(std::exchange(m_released, Records()));
    m_offMain.setFuture(QtConcurrent::run(&offMainPool(), [own, kept, serial, released] {
        *released = Records();
        // A copy made again has no index of its steps yet.
        if (!own->stepIndex) {
            IdIndex::Shared index;
            index.first.reserve(own->steps.size());
            for (qsizetype i = own->steps.size() - 1; i >= 0; --i)
                index.first.insert(own->steps.at(i).id, i);
            for (qsizetype i = 0; i < own->steps.size(); ++i)
                if (const std::optional<QString> &loopID = own->steps.at(i).loopID)
                    index.groups[*loopID].append(i);
            own->stepIndex = std::move(index);
        }
        keep(*own, *kept);
        Taken taken = take(*own, kept);
        taken.serial = serial;
        return taken;
    }));
}

namespace {

// Copies the records changed since the copy was made, and those appended, from `list` into
// `own`; false when the copy cannot follow them one by one.
template <typename Record, typename PositionOf, typename Appended>
bool copyChanged(QList<Record> &own, const QList<Record> &list, const QList<QString> &changed, PositionOf positionOf,
                 Appended appended)
{
    if ((!own.isEmpty() && !own.isDetached()) || list.size() < own.size())
        return false;
    for (const QString &id : changed) {
        const std::optional<qsizetype> position = positionOf(id);
        if (!position)
            return false;
        if (*position >= own.size())
            continue;
        Record &record = own[*position];
        if (record.id != id)
            return false;
        record = list.at(*position);
    }
    for (qsizetype position = own.size(); position < list.size(); ++position) {
        own.append(list.at(position));
        appended(position);
    }
    return true;
}

} // namespace

bool OpenJobsSnapshot::bringOver()
{
    Store &store = m_store;
    readBeside(m_own);

    const std::optional<QList<QString>> loops = m_ownCopied ? store.loopsJournal().since(m_loopsSeen) : std::nullopt;
    const std::optional<QList<QString>> steps = m_ownCopied ? store.stepsJournal().since(m_stepsSeen) : std::nullopt;
    m_loopsSeen = store.loopsJournal().serial();
    m_stepsSeen = store.stepsJournal().serial();
    IdIndex::Shared *index = m_own.stepIndex ? &*m_own.stepIndex : nullptr;
    const bool followed =
        loops && steps && index &&
        copyChanged(
            m_own.loops, store.loops(), *loops, [&](const QString &id) { return store.index(id); }, [](qsizetype) {}) &&
        copyChanged(
            m_own.steps, store.steps(), *steps, [&](const QString &id) { return store.approvalIndex(id); },
            [&](qsizetype position) {
                const Step &step = m_own.steps.at(position);
                if (!index->first.contains(step.id))
                    index->first.insert(step.id, position);
                if (step.loopID) {
                    index->groups[*step.loopID].append(position);
                    m_kept.changed.insert(*step.loopID);
                }
            });
    if (followed) {
        // A step edited in place keeps its job: the journal would have said the list changed whole.
        for (const QString &id : *steps)
            if (const std::optional<qsizetype> position = store.approvalIndex(id);
                position && *position < m_own.steps.size())
                if (const std::optional<QString> &loopID = m_own.steps.at(*position).loopID)
                    m_kept.changed.insert(*loopID);
    }
    return followed;
}

void OpenJobsSnapshot::startCopy()
{
    // The copy is written over the records the snapshot holds, in place; their index no longer
    // fits them and is freed on the take's thread, as is a large list's.
    if (m_own.stepIndex)
        m_released.stepIndex = std::exchange(m_own.stepIndex, std::nullopt);
    m_copying = Copying{0, 0, m_store.loopsJournal().serial(), m_store.stepsJournal().serial()};
    // Room for every record at once: a list grown as it goes moves every record it holds each
    // time it grows, in one slice.
    m_own.loops.reserve(m_store.loops().size());
    m_own.steps.reserve(m_store.steps().size());
    m_ownCopied = false;
    m_kept.made = false;
    m_kept.changed.clear();
    m_slice.start();
}

namespace {

// Copies `list` over `own` from `next` on, until `more` says to stop; true once `own` holds every
// record of `list` (and no more).
template <typename Record, typename More>
bool copyOver(QList<Record> &own, const QList<Record> &list, qsizetype &next, More more)
{
    for (; next < list.size(); ++next) {
        if ((next & 63) == 0 && !more())
            return false;
        if (next < own.size())
            own[next] = list.at(next);
        else
            own.append(list.at(next));
    }
    if (own.size() > list.size())
        own.resize(list.size());
    return true;
}

} // namespace

void OpenJobsSnapshot::copySlice()
{
    if (!m_copying)
        return;
    QElapsedTimer slice;
    slice.start();
    const auto more = [&slice] { return slice.nsecsElapsed() < kSliceNanoseconds; };
    const bool copied = copyOver(m_own.loops, m_store.loops(), m_copying->loops, more) &&
                        copyOver(m_own.steps, m_store.steps(), m_copying->steps, more);
    if (!copied) {
        m_slice.start();
        return;
    }
    // The records changed while the copy was made: those it had copied already are copied again.
    // When the journals no longer name them one by one, the copy starts over.
    const Copying began = *std::exchange(m_copying, std::nullopt);
    const std::optional<QList<QString>> loops = m_store.loopsJournal().since(began.loopsSerial);
    const std::optional<QList<QString>> steps = m_store.stepsJournal().since(began.stepsSerial);
    const bool followed = loops && steps &&
                          copyChanged(
                              m_own.loops, m_store.loops(), *loops,
                              [&](const QString &id) { return m_store.index(id); }, [](qsizetype) {}) &&
                          copyChanged(
                              m_own.steps, m_store.steps(), *steps,
                              [&](const QString &id) { return m_store.approvalIndex(id); }, [](qsizetype) {});
    if (!followed) {
        startCopy();
        return;
    }
    m_loopsSeen = m_store.loopsJournal().serial();
    m_stepsSeen = m_store.stepsJournal().serial();
    m_ownCopied = true;
    readBeside(m_own);
    takeOffMain();
}

void OpenJobsSnapshot::tookOffMain()
{
    m_running = false;
    const quint64 before = m_taken.serial;
    adopt(m_offMain.result());
    if (m_taken.serial != before)
        Q_EMIT changed();
    if (m_again) {
        m_again = false;
        takeSoon();
    }
}

} // namespace Corvick
