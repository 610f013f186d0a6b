// The cycle's recording and matching: VIP labels, review snapshots of due jobs, recording every
// collected thread, choosing the threads to triage, the save, and the triage request with its
// context providers. One stretch on the main thread, without a suspension.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreAttach.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Support/StoredTime.hpp"

namespace Corvick {

namespace {

ThreadCtx reviewSnapshot(const Loop &job)
{
    const QString text = job.transcript.value_or(job.lastMessage);
    ThreadCtx thread;
    thread.id = job.conversationIDs.first();
    thread.source = job.source;
    thread.contact = job.contact;
    thread.handle = job.handle;
    thread.line = job.line;
    thread.lineId = job.lineId;
    thread.isGroup = job.isGroup;
    thread.openURL = job.openURL;
    thread.entries = {Entry{job.lastInboundAt, Entry::Who::them, std::nullopt, text, false}};
    thread.isSnapshot = true;
    thread.snapshotTranscript = text;
    return thread;
}

} // namespace

std::optional<Loop> openJobOf(const QList<Loop> &loops, const QString &conversationID)
{
    for (const Loop &loop : loops) {
        if (loop.status == Loop::Status::open && loop.conversationIDs.contains(conversationID))
            return loop;
    }
    return std::nullopt;
}

bool Engine::recordAndMatch(Cycle &cycle)
{
    // VIP labels; group threads keep what their source set.
    const QMap<QString, QString> vips = cycle.config.vipIndex();
    for (ThreadCtx &thread : cycle.collected) {
        if (thread.isGroup)
            continue;
        const auto label = vips.constFind(Config::vipKey(thread.handle));
        thread.vip = label == vips.cend() ? std::nullopt : std::optional(*label);
    }

    // Review snapshots of the jobs due for review that brought nothing this cycle.
    const QDateTime now = m_store.clock().now();
    for (const Loop &job : LoopLifecycle::dueForReview(m_store.loops(), timedJobs().reviewable, now)) {
        if (!m_parts.triage || m_parts.triage->watchingWaits(m_store, job.id).isEmpty())
            cycle.dueJobs.append(job);
    }
    QSet<QString> collectedIDs;
    for (const ThreadCtx &thread : cycle.collected)
        collectedIDs.insert(thread.id);
    QSet<QString> dueConversations;
    for (const Loop &job : cycle.dueJobs) {
        for (const QString &id : job.conversationIDs)
            dueConversations.insert(id);
        if (std::any_of(job.conversationIDs.cbegin(), job.conversationIDs.cend(),
                        [&](const QString &id) { return collectedIDs.contains(id); }))
            continue;
        if (job.conversationIDs.isEmpty() || job.source == Source::calendar)
            continue;
        cycle.collected.append(reviewSnapshot(job));
        collectedIDs.insert(cycle.collected.last().id);
    }

    startDueComposerTasks();

    for (const ThreadCtx &thread : cycle.collected) {
        qint64 versionBefore = 0;
        for (const Conversation &conversation : m_store.conversations()) {
            if (conversation.id == thread.id) {
                versionBefore = conversation.activityVersion;
                break;
            }
        }
        const Conversation stored = m_store.observe(thread);
        // Against the store's saved triaged time, not this cycle's working copy.
        const auto triagedAt = m_store.state().triaged.constFind(thread.id);
        const bool newer =
            !thread.entries.isEmpty() && (triagedAt == m_store.state().triaged.cend() ||
                                          StoredTime::storedInstant(thread.entries.last().at) > *triagedAt);
        if (stored.activityVersion != versionBefore || newer || dueConversations.contains(thread.id))
            cycle.toTriage.append(thread);
    }

    qCDebug(engineLog).noquote() << "recorded" << cycle.collected.size() << "threads," << cycle.dueJobs.size()
                                 << "jobs due for review," << cycle.toTriage.size() << "to triage";
    if (!m_store.save())
        return false;
    if (cycle.messageCheck)
        completedPostWakeCheck(cycle.startGeneration, cycle.start);

    // Only triage reads the request. A cycle with nothing to triage copies nothing of the store into
    // it: a copy held through the cycle would also make the store's next edit of its jobs copy every
    // job.
    cycle.requestUsed = !cycle.toTriage.isEmpty();
    TriageInput &request = cycle.request;
    request.config = cycle.config;
    request.home = m_store.home();
    if (cycle.requestUsed) {
        request.waits = m_store.steps();
        for (const ThreadCtx &thread : cycle.toTriage) {
            const LoopMatcher::Match match = StoreAttach::attach(m_store, thread);
            if (match.kind == LoopMatcher::Match::Kind::attach)
                request.attachments.insert(thread.id, match.loopIDs.first());
        }
        const QList<Loop> &loops = m_store.loops();
        for (const Loop &loop : loops)
            request.guidance.insert(loop.id, loop.guidance.value_or(QList<LoopGuidance>()));
        for (const ThreadCtx &thread : cycle.toTriage) {
            if (const std::optional<Loop> job = openJobOf(loops, thread.id))
                request.ledgers.insert(thread.id, StoreLedger::ledger(m_store, *job));
        }
        request.projects = m_store.projects();
    }

    if (m_parts.context) {
        cycle.providers = m_parts.context->baseProviders(m_store);
        try {
            if (std::shared_ptr<ContextProvider> recipes = m_parts.context->recipeProvider(m_store))
                cycle.providers.append(recipes);
        } catch (...) {
            // Shown at once, and kept among the cycle's errors so the closing does not erase it.
            const QString line = QStringLiteral("Connectors: ") + describeError(std::current_exception());
            m_store.setLastError(line);
            cycle.errors.append(line);
        }
    }
    return true;
}

} // namespace Corvick
