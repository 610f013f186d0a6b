// The digest's sections, emergencies and handled timeline; the coming-up stage and the coverage
// and fingerprint steps live beside this file.
#include "CorvickCore/Presenters/TodayBuilder.hpp"

#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Presenters/ComingUp.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Presenters/TodayBuilderDetail.hpp"
#include "CorvickCore/Presenters/TodayOrder.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <algorithm>
#include <functional>

namespace Corvick {

namespace TodayBuilderDetail {

StepFacts gather(const QList<Step> &steps, const QList<HeldSend> &heldSends, const QSet<QString> &unsettled,
                 const QHash<QString, qsizetype> *positions)
{
    StepFacts facts;
    facts.steps = &steps;
    // A held send stored without a kind is an undo hold.
    QHash<QString, QDateTime> scheduledRelease;
    for (const HeldSend &send : heldSends) {
        if (send.kind() != HeldSend::Kind::scheduled || send.state != HeldSend::State::holding)
            continue;
        auto found = scheduledRelease.find(send.stepID);
        if (found == scheduledRelease.end())
            scheduledRelease.insert(send.stepID, send.releaseAt);
        else if (send.releaseAt < *found)
            *found = send.releaseAt;
    }
    // Which steps the sends book: with every identifier once in `positions`, found from the few
    // sends, where each of a large folder's steps would look itself up.
    std::vector<bool> booked;
    const bool byPosition = positions && positions->size() == steps.size() && !scheduledRelease.isEmpty();
    if (byPosition) {
        booked.resize(std::size_t(steps.size()));
        for (auto send = scheduledRelease.cbegin(); send != scheduledRelease.cend(); ++send) {
            const auto found = positions->constFind(send.key());
            if (found != positions->cend() && *found >= 0 && *found < steps.size())
                booked[std::size_t(*found)] = true;
        }
    }
    QList<qsizetype> following;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        if (!step.loopID)
            continue;
        const QString &loopID = *step.loopID;
        if (EvaluationStamp::isWatchingWait(step) && step.wait)
            facts.watched[loopID].append(i);
        if (OpenQuestion::waitsForAnswer(step))
            facts.asking.insert(loopID);
        const auto release =
            byPosition && !booked[std::size_t(i)] ? scheduledRelease.constEnd() : scheduledRelease.constFind(step.id);
        if (release != scheduledRelease.constEnd()) {
            auto found = facts.scheduledAt.find(loopID);
            if (found == facts.scheduledAt.end())
                facts.scheduledAt.insert(loopID, *release);
            else if (*release < *found)
                *found = *release;
        } else if (step.kind == StepKind::draft && step.awaitsApproval() && !unsettled.contains(step.id)) {
            // A draft already booked for a scheduled send is not waiting for approval, nor one
            // that may have gone out already (the owner says first whether it did); one that
            // follows a step is, once that step has happened (looked at below, with its job's steps).
            if (step.dependsOn.isEmpty()) {
                if (!StepPresentation::noNumberToText(step))
                    ++facts.readyJobs[loopID];
            } else
                following.append(i);
        }
    }
    if (following.isEmpty())
        return facts;
    QHash<QString, QList<Step>> jobSteps;
    for (const qsizetype position : following)
        jobSteps.insert(*steps.at(position).loopID, {});
    for (const Step &step : steps)
        if (step.loopID && jobSteps.contains(*step.loopID))
            jobSteps[*step.loopID].append(step);
    for (const qsizetype position : following) {
        const Step &step = steps.at(position);
        if (StepPresentation::readyToApprove(step, jobSteps.value(*step.loopID)))
            ++facts.readyJobs[*step.loopID];
    }
    return facts;
}

std::optional<QDateTime> StepFacts::scheduledTime(const QString &loopID) const
{
    const auto found = scheduledAt.constFind(loopID);
    if (found == scheduledAt.constEnd())
        return std::nullopt;
    return *found;
}

QList<QDateTime> StepFacts::nudgeTimes(const QString &loopID) const
{
    QList<QDateTime> times;
    for (const qsizetype position : watched.value(loopID))
        times.append(steps->at(position).wait->nudgeAt);
    return times;
}

QDateTime StepFacts::deadline(const Loop &loop) const
{
    QDateTime earliest = Fmt::distantFuture();
    const auto consider = [&](const std::optional<QDateTime> &time) {
        if (time && *time < earliest)
            earliest = *time;
    };
    consider(loop.dueAt);
    consider(loop.startsAt);
    consider(loop.nextCheckAt);
    for (const qsizetype position : watched.value(loop.id))
        consider(steps->at(position).wait->nudgeAt);
    return earliest;
}

std::optional<Step> StepFacts::nudgeStep(const QString &loopID, const QDateTime &at) const
{
    for (const qsizetype position : watched.value(loopID)) {
        const Step &step = steps->at(position);
        if (step.wait->nudgeAt == at)
            return step;
    }
    return std::nullopt;
}

} // namespace TodayBuilderDetail

namespace TodayBuilder {

using namespace TodayBuilderDetail;

namespace {

// Sorts positions in `loops` in job order, each job's keys computed once.
void sortJobs(QList<qsizetype> &positions, const QList<Loop> &loops, const StepFacts &facts)
{
    TodayOrder::sortByKey(
        positions,
        [&](qsizetype position) {
            const Loop &loop = loops.at(position);
            return TodayOrder::jobKey(loop, facts.deadline(loop));
        },
        TodayOrder::jobBefore);
}

QList<Loop> copies(const QList<qsizetype> &positions, const QList<Loop> &loops, qint64 count)
{
    QList<Loop> list;
    // Compared in 64 bits, so the largest limit cannot overflow.
    const qsizetype shown = qsizetype(std::min<qint64>(count, positions.size()));
    list.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i)
        list.append(loops.at(positions.at(i)));
    return list;
}

QStringList ids(const QList<qsizetype> &positions, const QList<Loop> &loops)
{
    QStringList list;
    list.reserve(positions.size());
    for (const qsizetype position : positions)
        list.append(loops.at(position).id);
    return list;
}

bool waitingState(LoopState state)
{
    switch (state) {
    case LoopState::needsYou:
    case LoopState::needsInput:
    case LoopState::working:
    case LoopState::readyForYou:
        return true;
    default:
        return false;
    }
}

JobMarks marks(const QList<qsizetype> &positions, const QList<Loop> &loops)
{
    JobMarks marked(std::size_t(loops.size()));
    for (const qsizetype position : positions)
        marked[std::size_t(position)] = true;
    return marked;
}

// The positions among `positions` whose mark is `kept`.
QList<qsizetype> markedOrNot(const QList<qsizetype> &positions, const JobMarks &marked, bool kept)
{
    QList<qsizetype> found;
    for (const qsizetype position : positions) {
        if (marked[std::size_t(position)] == kept)
            found.append(position);
    }
    return found;
}

// Open jobs, and the jobs done since the owner last looked; a snooze that ends exactly now no longer
// hides the job.
void openAndDone(const QList<Loop> &loops, const QDateTime &now, const QDateTime &lastSeen, QList<qsizetype> &open,
                 QList<qsizetype> &done)
{
    for (qsizetype i = 0; i < loops.size(); ++i) {
        const Loop &loop = loops.at(i);
        if (loop.status == Loop::Status::open && (!loop.snoozedUntil || *loop.snoozedUntil <= now))
            open.append(i);
        else if (loop.status == Loop::Status::done && loop.updatedAt > lastSeen)
            done.append(i);
    }
}

// A hand-off the agent couldn't finish asks no question: the owner takes the job back now, so it
// is not filed with the jobs waiting on his answer. A draft it left still goes for approval.
QList<qsizetype> emergencyJobs(const QList<qsizetype> &open, const QList<Loop> &loops, const JobMarks &ready,
                               const StepFacts &facts)
{
    QList<qsizetype> emergencies;
    for (const qsizetype position : open) {
        const Loop &loop = loops.at(position);
        if ((loop.urgency == Urgency::priority && loop.source != Source::calendar) ||
            (!ready[std::size_t(position)] && OpenQuestion::handOffFailed(loop, facts.asking.contains(loop.id))))
            emergencies.append(position);
    }
    return emergencies;
}

// A job not ready to approve that waits on the owner.
bool waits(const Loop &loop, const StepFacts &facts, const QDateTime &now, const QTimeZone &zone)
{
    if (loop.source == Source::calendar)
        return false;
    const std::optional<QDateTime> scheduled = facts.scheduledTime(loop.id);
    const bool stateWaits =
        waitingState(loop.state) || (loop.state == LoopState::promised && !scheduled &&
                                     !ComingUp::comingAt(loop, facts.nudgeTimes(loop.id), now, zone));
    return stateWaits && !scheduled && (!loop.visibleFrom || *loop.visibleFrom <= now);
}

QList<qsizetype> waitingJobs(const QList<qsizetype> &rest, const QList<Loop> &loops, const JobMarks &ready,
                             const StepFacts &facts, const QDateTime &now, const QTimeZone &zone)
{
    QList<qsizetype> waiting;
    for (const qsizetype position : rest) {
        if (!ready[std::size_t(position)] && waits(loops.at(position), facts, now, zone))
            waiting.append(position);
    }
    return waiting;
}

QList<qsizetype> theirJobs(const QList<qsizetype> &rest, const QList<Loop> &loops, const JobMarks &ready,
                           const JobMarks &waiting, const JobMarks &shownAsComing)
{
    QList<qsizetype> them;
    for (const qsizetype position : rest) {
        const std::size_t at = std::size_t(position);
        const LoopState state = loops.at(position).state;
        if (!ready[at] && !waiting[at] && !shownAsComing[at] &&
            (state == LoopState::waitingOnThem || state == LoopState::sent))
            them.append(position);
    }
    return them;
}

// The handled timeline: done jobs (job order) then auto-sent holds, newest first. Hands back the
// auto-sent holds, which the fingerprint covers in full.
QList<HeldSend> handledStage(const QList<qsizetype> &done, const QList<Loop> &loops, const QList<HeldSend> &heldSends,
                             const QDateTime &lastSeen, qint64 shown, TodayDigest &digest)
{
    QList<HeldSend> autoSent;
    for (const HeldSend &send : heldSends) {
        if (send.state == HeldSend::State::sent && send.sentAt.value_or(Fmt::distantPast()) > lastSeen)
            autoSent.append(send);
    }
    struct Entry
    {
        QDateTime stamp;
        qsizetype job = -1; // a position in `loops`, or -1 for a hold
        qsizetype hold = -1;
    };
    QList<Entry> timeline;
    timeline.reserve(done.size() + autoSent.size());
    for (const qsizetype position : done)
        timeline.append({loops.at(position).updatedAt, position, -1});
    for (qsizetype i = 0; i < autoSent.size(); ++i)
        timeline.append({autoSent.at(i).sentAt.value_or(Fmt::distantPast()), -1, i});
    TodayOrder::sortByKey(
        timeline, [](const Entry &entry) { return entry.stamp.toMSecsSinceEpoch(); }, std::greater<>());
    DigestSection handled;
    handled.total = done.size() + autoSent.size();
    const qsizetype shownEntries = qsizetype(std::min<qint64>(shown, timeline.size()));
    for (qsizetype i = 0; i < shownEntries; ++i) {
        if (timeline[i].job >= 0) {
            handled.items.append(loops.at(timeline[i].job));
        } else {
            digest.autoSent.append(autoSent.at(timeline[i].hold));
            ++handled.additionalShown;
        }
    }
    digest.sections.insert(TodayDigest::handledKey, handled);
    return autoSent;
}

} // namespace

std::optional<QDateTime> scheduledAt(const Loop &job, const QList<Step> &steps, const QList<HeldSend> &heldSends)
{
    return gather(steps, heldSends).scheduledTime(job.id);
}

QDateTime deadline(const Loop &job, const QList<Step> &steps)
{
    return gather(steps, {}).deadline(job);
}

TodayDigest build(const QList<Loop> &loops, const QList<Step> &steps, const QList<SourceFreshness> &freshness,
                  const QList<HeldSend> &heldSends, const QList<SendAttempt> &sendAttempts,
                  const std::optional<QDateTime> &lastSeenAt, const QDateTime &now, qint64 limit,
                  const ProjectIndex &projects, const QTimeZone &zone, Fingerprint wanted,
                  const QHash<QString, qsizetype> *stepPositions)
{
    return buildWith(gather(steps, heldSends, unsettledSteps(sendAttempts), stepPositions), loops, freshness, heldSends,
                     lastSeenAt, now, limit, projects, zone, wanted);
}

} // namespace TodayBuilder

namespace TodayBuilderDetail {

using namespace TodayBuilder;

TodayDigest buildWith(const StepFacts &facts, const QList<Loop> &loops, const QList<SourceFreshness> &freshness,
                      const QList<HeldSend> &heldSends, const std::optional<QDateTime> &lastSeenAt,
                      const QDateTime &now, qint64 limit, const ProjectIndex &projects, const QTimeZone &zone,
                      TodayBuilder::Fingerprint wanted)
{
    TodayDigest digest;
    const QList<Step> &steps = *facts.steps;
    const qint64 shown = std::max<qint64>(limit, 0);
    const QDateTime lastSeen = lastSeenAt.value_or(Fmt::distantPast());

    QList<qsizetype> open;
    QList<qsizetype> done;
    openAndDone(loops, now, lastSeen, open, done);
    sortJobs(open, loops, facts);

    // Whether each job has a draft ready, and how many, looked up once, not by every stage that asks.
    JobMarks readyMarks(std::size_t(loops.size()));
    std::vector<qint64> readyCounts(std::size_t(loops.size()));
    for (const qsizetype position : open) {
        const auto found = facts.readyJobs.constFind(loops.at(position).id);
        if (found == facts.readyJobs.cend())
            continue;
        readyMarks[std::size_t(position)] = true;
        readyCounts[std::size_t(position)] = *found;
    }
    const QList<qsizetype> emergencies = emergencyJobs(open, loops, readyMarks, facts);
    const QList<qsizetype> rest = markedOrNot(open, marks(emergencies, loops), false);

    const QList<qsizetype> ready = markedOrNot(rest, readyMarks, true);
    const QList<qsizetype> waiting = waitingJobs(rest, loops, readyMarks, facts, now, zone);
    const JobMarks waitingMarks = marks(waiting, loops);

    const ComingOutcome coming =
        comingStage(loops, rest, open, readyMarks, waitingMarks, facts, projects, now, zone, digest);

    const QList<qsizetype> them = theirJobs(rest, loops, readyMarks, waitingMarks, coming.shownAsComing);
    sortJobs(done, loops, facts);

    const auto section = [&](const QList<qsizetype> &list) {
        return DigestSection{copies(list, loops, shown), list.size(), 0};
    };
    digest.emergencies = copies(emergencies, loops, emergencies.size());
    digest.readyIDs.reserve(ready.size());
    for (const qsizetype position : ready) {
        digest.readyDrafts += readyCounts[std::size_t(position)];
        digest.readyIDs.append(loops.at(position).id);
    }
    std::optional<qsizetype> oldest;
    for (const qsizetype position : waiting) {
        if (!oldest || loops.at(position).lastInboundAt < loops.at(*oldest).lastInboundAt)
            oldest = position;
    }
    if (oldest)
        digest.oldestWaiting = loops.at(*oldest);
    digest.sections.insert(TodayDigest::readyKey, section(ready));
    digest.sections.insert(TodayDigest::waitingKey, section(waiting));
    digest.sections.insert(TodayDigest::comingKey, section(coming.coming));
    digest.sections.insert(TodayDigest::themKey, section(them));

    TodayBuilderDetail::sources(freshness, now, digest);

    QList<HeldSend> autoSent = handledStage(done, loops, heldSends, lastSeen, shown, digest);

    if (wanted == Fingerprint::skipped)
        return digest;
    QMap<QString, QStringList> sectionIDs;
    sectionIDs.insert(TodayDigest::readyKey, ids(ready, loops));
    sectionIDs.insert(TodayDigest::waitingKey, ids(waiting, loops));
    sectionIDs.insert(TodayDigest::comingKey, ids(coming.coming, loops));
    sectionIDs.insert(TodayDigest::themKey, ids(them, loops));
    sectionIDs.insert(TodayDigest::handledKey, ids(done, loops));
    const FingerprintInput input{&loops, &steps, &heldSends, &facts, std::move(autoSent), std::move(sectionIDs)};
    digest.fingerprint = TodayBuilderDetail::fingerprint(input, digest.sources, now);
    return digest;
}

} // namespace TodayBuilderDetail

} // namespace Corvick
