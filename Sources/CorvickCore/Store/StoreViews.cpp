// The store's derived views of jobs, steps and ledger messages; nothing here is cached beyond the
// lists' identifier indexes.
#include "CorvickCore/Store/StoreViews.hpp"

#include "CorvickCore/Store/OpenJobsOrder.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QHash>

#include <algorithm>
#include <vector>

namespace Corvick {

QList<Step> StoreViews::steps(const Store &store, const QString &loopID)
{
    QList<Step> result;
    for (const qsizetype position : store.stepsInGroup(loopID))
        result.append(store.steps().at(position));
    sortStepsOldestFirst(result);
    return result;
}

void sortStepsOldestFirst(QList<Step> &steps)
{
    const QDateTime distantPast = Fmt::distantPast();
    std::stable_sort(steps.begin(), steps.end(), [&distantPast](const Step &a, const Step &b) {
        return a.createdAt.value_or(distantPast) < b.createdAt.value_or(distantPast);
    });
}

QList<Loop> StoreViews::openFlags(const Store &store)
{
    // Ordered by reference, then copied once: a sort moves its elements many times over, and a
    // job is a large record.
    const std::vector<const Loop *> open = openJobsInOrder(store.loops(), store.clock().now());
    QList<Loop> result;
    result.reserve(qsizetype(open.size()));
    for (const Loop *loop : open)
        result.append(*loop);
    return result;
}

std::vector<const Loop *> openJobsInOrder(const QList<Loop> &loops, const QDateTime &now)
{
    std::vector<const Loop *> open;
    for (const Loop &loop : loops) {
        if (loop.isOpen(now))
            open.push_back(&loop);
    }
    std::stable_sort(open.begin(), open.end(), [](const Loop *a, const Loop *b) {
        const bool aCalendar = a->source == Source::calendar;
        const bool bCalendar = b->source == Source::calendar;
        if (aCalendar != bCalendar)
            return aCalendar;
        if (aCalendar)
            return a->lastInboundAt < b->lastInboundAt;
        if (rank(a->urgency) != rank(b->urgency))
            return rank(a->urgency) < rank(b->urgency);
        return a->lastInboundAt > b->lastInboundAt;
    });
    return open;
}

QList<Loop> StoreViews::snoozedFlags(const Store &store)
{
    const QDateTime now = store.clock().now();
    QList<Loop> result;
    for (const Loop &loop : store.loops()) {
        if (loop.isSnoozed(now))
            result.append(loop);
    }
    return result;
}

QList<Loop> StoreViews::doneFlags(const Store &store)
{
    QList<Loop> result;
    for (const Loop &loop : store.loops()) {
        if (loop.status == Loop::Status::done)
            result.append(loop);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Loop &a, const Loop &b) { return a.updatedAt > b.updatedAt; });
    return result;
}

qsizetype StoreViews::resolvedToday(const Store &store, const QTimeZone &zone)
{
    // startOfDay, not midnight: on a day whose midnight is skipped by a clock change the day
    // starts at the first instant that exists.
    const QDateTime startOfToday = store.clock().now().toTimeZone(zone).date().startOfDay(zone);
    return std::count_if(store.loops().begin(), store.loops().end(), [&startOfToday](const Loop &loop) {
        return loop.status == Loop::Status::done && loop.updatedAt >= startOfToday;
    });
}

QList<Loop> StoreViews::needsApproval(const Store &store)
{
    return needsApproval(store, openFlags(store));
}

QList<Loop> StoreViews::needsApproval(const Store &store, const QList<Loop> &open)
{
    // Chosen by position, then copied once into a list of the right size.
    const QList<qsizetype> waiting = needsApprovalAmong(store, open);
    QList<Loop> result;
    result.reserve(waiting.size());
    for (const qsizetype position : waiting)
        result.append(open.at(position));
    return result;
}

QList<qsizetype> StoreViews::needsApprovalAmong(const Store &store, const QList<Loop> &open)
{
    std::vector<const Loop *> jobs;
    jobs.reserve(std::size_t(open.size()));
    for (const Loop &loop : open)
        jobs.push_back(&loop);
    return Corvick::needsApprovalAmong(jobs, store.steps());
}

bool waitsWithoutPlan(const Loop &loop)
{
    return !loop.reply.isEmpty() && !loop.sentAt && (loop.canSend() || loop.source == Source::mail);
}

QList<qsizetype> needsApprovalAmong(const std::vector<const Loop *> &open, const QList<Step> &steps)
{
    // One pass over the steps: for each job, whether it has a plan and whether a step of it waits
    // for the owner (a scan of every step per job stalls the tray for seconds on a large folder).
    QHash<QString, bool> planWaits;
    planWaits.reserve(steps.size());
    for (const Step &step : steps) {
        if (!step.loopID)
            continue;
        bool &waits = planWaits[*step.loopID];
        waits = waits || step.awaitsApproval();
    }
    QList<qsizetype> waiting;
    for (qsizetype i = 0; i < qsizetype(open.size()); ++i) {
        const Loop &loop = *open[std::size_t(i)];
        const auto plan = planWaits.constFind(loop.id);
        if (plan != planWaits.cend() ? *plan : waitsWithoutPlan(loop))
            waiting.append(i);
    }
    return waiting;
}

StepPositionsByJob stepPositionsByJob(const QList<Step> &steps)
{
    StepPositionsByJob byJob;
    // Room for a job a step: growing the table step by step rehashed it a dozen times.
    byJob.reserve(steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (const std::optional<QString> &job = steps.at(i).loopID)
            byJob[*job].append(i);
    }
    return byJob;
}

Approval StoreViews::approval(const Step &step)
{
    Approval approval;
    approval.stepID = step.id;
    approval.revision = step.revision;
    approval.conversationVersion = step.conversationVersion;
    try {
        SendRequest request;
        request.step = step;
        request.action = QStringLiteral("send");
        approval.payloadHash = request.hash();
    } catch (const std::exception &) {
        // An envelope that cannot be encoded binds no hash; the rest of the approval stands.
    }
    return approval;
}

QList<LedgerMessage> StoreViews::messages(Store &store)
{
    ++store.fullMessageReadCount();
    return store.messageIndex().all();
}

} // namespace Corvick
