// The shared snapshot of open jobs.
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"

#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Store/OpenJobsOrder.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace Corvick {

OpenJobsSnapshot::OpenJobsSnapshot(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_endOfTurn.setSingleShot(true);
    m_endOfTurn.setInterval(0);
    connect(&m_endOfTurn, &QTimer::timeout, this, &OpenJobsSnapshot::retake);
    // Jobs and steps are what the lists are made of; the freshness and send-attempt records are
    // the other changes both readers follow. Which jobs are open also moves with the clock (a
    // snooze ends), so the lists are taken again on those too, as the readers did on their own.
    // A scheduled send takes its draft out of the drafts to approve.
    for (auto signal : {&Store::loopsChanged, &Store::stepsChanged, &Store::freshnessChanged,
                        &Store::sendAttemptsChanged, &Store::heldSendsChanged})
        connect(&store, signal, this, &OpenJobsSnapshot::storeChanged);
    // The check's last changes are shown as it ends, not a turn later.
    connect(&store, &Store::checkingChanged, this, [this] {
        if (!m_store.checking() && m_endOfTurn.isActive())
            retake();
    });
    take();
}

void OpenJobsSnapshot::take()
{
    const std::vector<const Loop *> open = openJobsInOrder(m_store.loops(), m_store.clock().now());
    m_openCount = qsizetype(open.size());
    m_firstOpen.reset();
    if (!open.empty())
        m_firstOpen = *open.front();
    m_priorityCount = 0;
    m_firstPriority.reset();
    m_openByProject.clear();
    for (const Loop *loop : open) {
        if (loop->urgency == Urgency::priority) {
            if (!m_firstPriority)
                m_firstPriority = *loop;
            ++m_priorityCount;
        }
        if (loop->projectID)
            ++m_openByProject[*loop->projectID];
    }

    const QList<qsizetype> needsApproval = needsApprovalAmong(open, m_store.steps());
    m_needsApprovalCount = needsApproval.size();
    m_needsApproval.clear();
    for (qsizetype i = 0; i < std::min(listed, needsApproval.size()); ++i)
        m_needsApproval.append(*open[std::size_t(needsApproval.at(i))]);

    // One pass over the steps: the jobs with a draft to approve. A draft that follows a step not yet
    // done can't be approved yet, so the few jobs whose drafts all follow another step are looked
    // at whole.
    QSet<QString> drafting;
    QSet<QString> following;
    for (const Step &step : m_store.steps()) {
        if (!step.loopID || step.kind != StepKind::draft || !step.awaitsApproval())
            continue;
        (step.dependsOn.isEmpty() ? drafting : following).insert(*step.loopID);
    }
    for (const QString &id : std::as_const(following)) {
        if (drafting.contains(id))
            continue;
        const QList<Step> own = m_store.steps(id);
        if (std::any_of(own.cbegin(), own.cend(),
                        [&](const Step &step) { return StepPresentation::approvable(step, own); }))
            drafting.insert(id);
    }
    std::vector<bool> ready(open.size());
    m_readyForYou.clear();
    for (const qsizetype position : needsApproval) {
        const Loop &loop = *open[std::size_t(position)];
        if (!drafting.contains(loop.id))
            continue;
        ready[std::size_t(position)] = true;
        if (m_readyForYou.size() < listed)
            m_readyForYou.append(loop);
    }
    m_waitingOnYou.clear();
    for (std::size_t i = 0; i < open.size() && m_waitingOnYou.size() < listed; ++i) {
        const Loop &loop = *open[i];
        if ((loop.state == LoopState::needsYou || loop.state == LoopState::needsInput) &&
            loop.urgency != Urgency::priority && !ready[i])
            m_waitingOnYou.append(loop);
    }

    // Today's own digest, counts only: no entries listed, no sources, no fingerprint.
    const TodayDigest digest = TodayBuilder::build(m_store.loops(), m_store.steps(), {}, m_store.heldSends(),
                                                   std::nullopt, m_store.clock().now(), 0, m_store.projects(),
                                                   QTimeZone::systemTimeZone(), TodayBuilder::Fingerprint::skipped);
    m_todayJobs = TodayView::listTotal(digest, std::nullopt);
    m_readyDrafts = digest.readyDrafts;
}

void OpenJobsSnapshot::storeChanged()
{
    // Outside a check a change is the owner's own (an approval, a snooze) and shows at once; a
    // check's changes come in runs, each of which would sort every open job again.
    if (m_store.checking()) {
        if (!m_endOfTurn.isActive())
            m_endOfTurn.start();
    } else {
        retake();
    }
}

void OpenJobsSnapshot::retake()
{
    m_endOfTurn.stop();
    take();
    Q_EMIT changed();
}

} // namespace Corvick
