// The engine object: its links, the phone-line client cache, the vault reload and the record of
// completed message checks.
#include "Corvick/Engine/Engine.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "CorvickCore/Alerts/AgentJobs.hpp"
#include "CorvickCore/Alerts/Renotify.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Process/Runner.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <qcoro/qcorosignal.h>

namespace Corvick {

bool canRunEngine(Store &store)
{
    return store.setupCompletedAt().has_value() && !store.readOnly() && !store.isDemoData();
}

// An exception_ptr can't be inspected directly, so its type is found by rethrowing it and seeing
// which handler catches. The pointer must hold an exception, since rethrowing a null one is
// undefined.
bool isTimeOut(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RunTimedOut &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString describeError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

Engine::Engine(Store &store, Notifier *notifier, bool requireSetup, EngineParts parts, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_notifier(notifier)
    , m_requireSetup(requireSetup)
    , m_parts(std::move(parts))
    , m_lastCompletedMessageCheck(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))
    , m_lastClaudeAlert(Fmt::distantPast())
    , m_lastReleaseCheck(Fmt::distantPast())
{
    // Each cache is dropped by the change that would make it wrong: the freshness list depends on
    // conversations and jobs alike, the conversation times on conversations alone.
    connect(&m_store, &Store::conversationsChanged, this, [this] {
        m_conversationTimes.reset();
        m_freshnessAsked.reset();
    });
    connect(&m_store, &Store::endpointsChanged, this, [this] { m_naming.endpointsChanged(); });
    connect(&m_store, &Store::loopsChanged, this, [this] {
        m_freshnessAsked.reset();
        m_timedJobs.reset();
    });
    // The folder lock means no other process runs this store's jobs: a run still marked as
    // running was cut short by a quit or a crash and could never be started again.
    if (!m_store.readOnly() && AgentJobs::recoverInterrupted(m_store, m_store.clock().now()))
        (void)m_store.save();
}

Engine::~Engine() = default;

// Built on the first call after the jobs change and reused until the next change. The entries are
// positions in the store's list, so they mean nothing once that list moves. One job can stand in
// several lists: an open job that was sent and may also come due is in both `sent` and
// `reviewable`.
const Engine::TimedJobs &Engine::timedJobs()
{
    if (!m_timedJobs) {
        TimedJobs jobs;
        const QList<Loop> &loops = m_store.loops();
        for (qsizetype i = 0; i < loops.size(); ++i) {
            const Loop &loop = loops.at(i);
            if (LoopLifecycle::mayComeDue(loop))
                jobs.reviewable.append(i);
            if (Renotify::mayRenotify(loop))
                jobs.notifiable.append(i);
            if (loop.status == Loop::Status::open && loop.sentAt)
                jobs.sent.append(i);
        }
        m_timedJobs = std::move(jobs);
    }
    return *m_timedJobs;
}

std::shared_ptr<PhoneLine> Engine::quoSource(const Config &config)
{
    if (!config.quo || !config.quoApiKey || config.quoApiKey->isEmpty())
        return nullptr;
    // Returning early for a phone line that is off leaves the cached client alone, so switching it
    // off and on again with the same key gives the same client back.
    if (m_quo && m_quoKey == config.quoApiKey)
        return m_quo;
    // Keyed on the key alone: a changed web address with the same key keeps the client.
    if (!m_parts.phoneLine)
        return nullptr;
    m_quo = m_parts.phoneLine(*config.quoApiKey, config.quoWebURL);
    // The key is remembered only when the factory gave a client; after a null result the next call
    // tries the factory again.
    m_quoKey = m_quo ? config.quoApiKey : std::nullopt;
    return m_quo;
}

void Engine::reloadVault()
{
    ++m_vaultGeneration;
    if (m_vault)
        m_vault->stop();
    m_vault.reset();
}

void Engine::completedPostWakeCheck(int startedIn, const QDateTime &startedAt)
{
    // The generation and time are those the check started with. If it started in generation 3 and
    // a wake raised the count to 4 meanwhile, 3 is recorded and the newer wake still counts as
    // unchecked.
    m_checkedWakeGeneration = startedIn;
    ++m_completedMessageChecks;
    m_lastCompletedMessageCheck = startedAt;
}

void Engine::chatClearNotification(const QString &loopID)
{
    if (m_notifier)
        m_notifier->remove({loopID});
}

namespace {
// The parameters are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<void> countedWork(QPointer<Engine> engine, QCoro::Task<void> work, std::function<void()> finished)
{
    try {
        // The failure has to stop here: if it escaped, `finished` would be skipped, the count
        // would stay above zero and outstandingWorkDone would go on waiting.
        co_await std::move(work);
    } catch (...) {
        qCWarning(engineLog) << "work beside the cycle failed:" << describeError(std::current_exception());
    }
    if (engine)
        finished();
}
} // namespace

void Engine::runBeside(QCoro::Task<void> work)
{
    // Counted before countedWork starts, because a QCoro task runs at once: work that has already
    // ended takes the count from 1 back to 0, and sends the signal, before this method returns.
    ++m_outstanding;
    QPointer<Engine> self(this);
    auto finished = [self] {
        if (--self->m_outstanding == 0)
            Q_EMIT self->outstandingWorkFinished();
    };
    countedWork(self, std::move(work), std::move(finished));
}

QCoro::Task<void> Engine::outstandingWorkDone()
{
    // The count is tested again after each signal, since new work may have begun before this
    // coroutine resumes.
    while (m_outstanding > 0)
        co_await qCoro(this, &Engine::outstandingWorkFinished);
}

} // namespace Corvick
