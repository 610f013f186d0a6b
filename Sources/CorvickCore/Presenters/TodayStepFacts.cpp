// Today's step facts, job by job.
#include "CorvickCore/Presenters/TodayStepFacts.hpp"

#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"

namespace Corvick {

void TodayStepFacts::rebuild(const QList<Step> &steps, const StepsByJob &byJob)
{
    // All five containers are emptied first, so a job no longer in the index leaves nothing
    // behind.
    m_watched.clear();
    m_asking.clear();
    m_ready.clear();
    m_readyCount.clear();
    m_readyChannels.clear();
    for (auto job = byJob.cbegin(); job != byJob.cend(); ++job)
        add(job.key(), steps, job.value());
}

void TodayStepFacts::refresh(const QString &loopID, const QList<Step> &steps, const StepsByJob &byJob)
{
    // Dropping comes first because add stores only what it finds: a job whose last ready draft is
    // gone would otherwise keep its old entries. Other jobs' entries are left alone, and they hold
    // positions in the steps, so a change that shifts those positions needs a rebuild instead.
    drop(loopID);
    const auto job = byJob.constFind(loopID);
    if (job != byJob.cend())
        add(loopID, steps, *job);
}

void TodayStepFacts::drop(const QString &loopID)
{
    m_watched.remove(loopID);
    m_asking.remove(loopID);
    m_ready.remove(loopID);
    m_readyCount.remove(loopID);
    m_readyChannels.remove(loopID);
}

// The same reading of each step as TodayBuilderDetail::gather's, on one job's steps.
void TodayStepFacts::add(const QString &loopID, const QList<Step> &steps, const QList<qsizetype> &positions)
{
    QList<qsizetype> watched;
    QList<qsizetype> ready;
    bool following = false;
    for (const qsizetype position : positions) {
        const Step &step = steps.at(position);
        if (EvaluationStamp::isWatchingWait(step) && step.wait)
            watched.append(position);
        // Asked before the draft filter below, so a step of any kind can mark its job as asking.
        if (OpenQuestion::waitsForAnswer(step))
            m_asking.insert(loopID);
        if (step.kind != StepKind::draft || !step.awaitsApproval())
            continue;
        // A draft that depends on other steps can only be judged against the whole job, so it is
        // left for the second pass. The flag spares the other jobs the copy of their steps.
        if (!step.dependsOn.isEmpty())
            following = true;
        else if (!StepPresentation::noNumberToText(step))
            ready.append(position);
    }
    if (following) {
        QList<Step> own;
        own.reserve(positions.size());
        for (const qsizetype position : positions)
            own.append(steps.at(position));
        for (const qsizetype position : positions) {
            const Step &step = steps.at(position);
            // These drafts are appended after the independent ones, so the list need not be in
            // step order: a dependent draft at 4 and a plain one at 7 are kept as 7, 4. Its
            // readers only count it or search it.
            if (step.kind == StepKind::draft && step.awaitsApproval() && !step.dependsOn.isEmpty() &&
                StepPresentation::readyToApprove(step, own))
                ready.append(position);
        }
    }
    if (!watched.isEmpty())
        m_watched.insert(loopID, watched);
    if (!ready.isEmpty()) {
        TodayView::ReadyByChannel channels{};
        for (const qsizetype position : std::as_const(ready))
            ++channels.at(std::size_t(namedAs(steps.at(position).channel)));
        m_readyChannels.insert(loopID, channels);
        // The size has to be read before the list is moved away on the next line.
        m_readyCount.insert(loopID, ready.size());
        m_ready.insert(loopID, std::move(ready));
    }
}

TodayView::ReadyByChannel TodayStepFacts::readyByChannel(const QStringList &ids) const
{
    TodayView::ReadyByChannel ready{};
    // Jobs with no ready draft have no entry and add nothing; an id given twice is counted twice.
    for (const QString &id : ids) {
        const auto job = m_readyChannels.constFind(id);
        if (job == m_readyChannels.cend())
            continue;
        for (std::size_t i = 0; i < ready.size(); ++i)
            ready.at(i) += job->at(i);
    }
    return ready;
}

std::optional<TodayBuilderDetail::StepFacts> TodayStepFacts::facts(const QList<Step> &steps,
                                                                   const QList<HeldSend> &heldSends,
                                                                   const QSet<QString> &unsettled,
                                                                   const QHash<QString, qsizetype> &positions) const
{
    // A repeated identifier takes one place in the hash, so three steps of which two share one
    // give 2 against 3, and no facts are returned.
    if (positions.size() != steps.size())
        return std::nullopt;
    TodayBuilderDetail::StepFacts facts;
    // Only the address is kept, so the caller's list must outlive the returned facts.
    facts.steps = &steps;
    facts.watched = m_watched;
    facts.asking = m_asking;
    // The subtraction below works on this copy, so the kept counts still include booked drafts for
    // readyByChannel.
    facts.readyJobs = m_readyCount;
    // A held send stored without a kind is an undo hold.
    QHash<qsizetype, QDateTime> booked;
    for (const HeldSend &send : heldSends) {
        if (send.kind() != HeldSend::Kind::scheduled || send.state != HeldSend::State::holding)
            continue;
        const auto found = positions.constFind(send.stepID);
        // A send whose step is no longer in the list is skipped.
        if (found == positions.cend() || *found < 0 || *found >= steps.size())
            continue;
        // Several sends may hold the same step; the earliest release wins, so 9:00 and 8:00 leave
        // 8:00.
        auto earlier = booked.find(*found);
        if (earlier == booked.end())
            booked.insert(*found, send.releaseAt);
        else if (send.releaseAt < *earlier)
            *earlier = send.releaseAt;
    }
    // A draft booked for a scheduled send is not waiting for approval, nor one that may have gone
    // out already (its send attempt unsettled).
    QSet<qsizetype> left = QSet<qsizetype>(booked.keyBegin(), booked.keyEnd());
    for (auto send = booked.cbegin(); send != booked.cend(); ++send) {
        const Step &step = steps.at(send.key());
        if (!step.loopID)
            continue;
        // The same rule one level up: a job's scheduled time is the earliest among its booked
        // steps.
        const QString &loopID = *step.loopID;
        auto at = facts.scheduledAt.find(loopID);
        if (at == facts.scheduledAt.end())
            facts.scheduledAt.insert(loopID, send.value());
        else if (send.value() < *at)
            *at = send.value();
    }
    for (const QString &stepID : unsettled) {
        const auto found = positions.constFind(stepID);
        // Being a set, it takes a draft that is both booked and unsettled only once, so a job with
        // 2 ready drafts goes down to 1, not 0.
        if (found != positions.cend() && *found >= 0 && *found < steps.size())
            left.insert(*found);
    }
    for (const qsizetype position : std::as_const(left)) {
        const std::optional<QString> &loopID = steps.at(position).loopID;
        if (!loopID)
            continue;
        const auto ready = m_ready.constFind(*loopID);
        // A step that was never counted as ready must not lower the count.
        if (ready == m_ready.cend() || !ready->contains(position))
            continue;
        // The entry is sure to exist, because add and drop write the ready list and its count
        // together. At zero it is removed, so a job present in the map has at least one draft
        // left.
        auto count = facts.readyJobs.find(*loopID);
        if (--*count == 0)
            facts.readyJobs.erase(count);
    }
    return facts;
}

} // namespace Corvick
