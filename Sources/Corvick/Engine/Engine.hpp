// Engine: the one orchestrator of the running program. It owns the timers, the link to the
// store and the notifier, the phone-line client cache and the vault, and runs the check cycle.
#pragma once

#include "Corvick/Engine/EngineParts.hpp"
#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Cursors.hpp"
#include "CorvickCore/Domain/Event.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Ledger/LoopFreshness.hpp"
#include "CorvickCore/People/ContactNaming.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "CorvickCore/Triage/Triage.hpp"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Corvick {

class Gateway;
class Notifier;
class OutboundSender;
class Store;
class UrlOpener;
class ContactNames;
class WakeSource;
template <typename T> struct Outcome;
namespace AgentJobs {
struct Snapshot;
}

// Whether the store may run the engine: setup complete, writable and not demo data.
[[nodiscard]] bool canRunEngine(Store &store);

// What the engine is built over. Absent parts mean the neighbour is not there: an absent reader
// fails its step with a sentence saying so, an absent gateway holds nothing.
struct EngineParts
{
    std::shared_ptr<MessagesReader> messages;
    PhoneLineFactory phoneLine;
    // Where the phone line's key is read at the start of every cycle; absent, config.json's is used.
    PhoneLineKey phoneLineKey;
    std::shared_ptr<MailReader> mail;
    // The work apps' readers; absent, no work app is read.
    WorkAppConnectors workApps;
    std::shared_ptr<TriageService> triage;
    std::shared_ptr<ContextResolution> context;
    std::shared_ptr<GatewayPort> gateway;
    std::shared_ptr<WakeSource> wake;
    // The calendar's reader, walked after triage (tests of the cycle give their own); absent, the
    // engine's: the occurrences of the next hours (`calendarEvents`), judged (`judgeEvents`) into
    // meeting jobs.
    std::shared_ptr<SourceReader> calendar;
    // The calendar's occurrences of the next `hours`; blocks, runs on the background pool. Absent,
    // the Calendar database is read.
    std::function<QList<Event>(double hours)> calendarEvents;
    // The model's judgement of occurrences; blocks, runs on the background pool. Absent, `claude`.
    std::function<QMap<QString, Triage::EventResult>(Config, QString home, QList<Event>)> judgeEvents;
    // One agent run on a job; blocks, runs on the background pool, calls `onEvent` there. Absent,
    // the `claude`/`codex` tool through the harness.
    std::function<Agent::Output(Loop, QString runner, Config, QString home, QString context, Harness::OnEvent)> agent;
    // The senders of every local channel (the gateway's sender); absent, sends fail with a sentence.
    std::shared_ptr<OutboundSender> senders;
    // How a job's own link is opened; absent, the desktop's URL handling.
    std::shared_ptr<UrlOpener> opener;
    // The address book's names, for the jobs still read by their sender's number; absent, no job
    // is named after the fact.
    std::shared_ptr<ContactNames> contacts;

    // Stand-ins for whole steps (tests and benchmarks of the cycle): a collector replacing the
    // message readers, connectors replacing the configured work apps (the readers the
    // configuration builds are still kept current), and a replacement of triage.
    std::function<QCoro::Task<QList<ThreadCtx>>()> messageCollector;
    std::optional<QList<std::shared_ptr<SourceConnector>>> sourceConnectors;
    TriageRunner triageRunner;
};

class Engine : public QObject
{
    Q_OBJECT

public:
    // Starts nothing. `notifier` may be null (command modes, demo data); it must outlive the engine.
    Engine(Store &store, Notifier *notifier, bool requireSetup, EngineParts parts, QObject *parent = nullptr);
    ~Engine() override;

    // The background hop: blocking work on the pool, resumed here with its value or its error.
    template <typename F> static auto off(F work) { return offMain(std::move(work)); }

    // Arms the poll and release timers, watches wakes and runs the first cycle; once.
    void start();
    // One check of every source (the check cycle). Never throws.
    QCoro::Task<void> cycle();

    // The phone-line client for this configuration, cached on the API key; none when the phone
    // line is off or has no key.
    std::shared_ptr<PhoneLine> quoSource(const Config &config);
    // Drops the open vault so the next cycle opens it with the saved settings.
    void reloadVault();
    void completedPostWakeCheck(int startedIn, const QDateTime &startedAt);
    // What the chat asks when the owner applies a proposal (App/EngineChatHost carries it): removes
    // the job's delivered notification; starts an agent run on it (none on demo data); records the
    // owner's free-text guidance and asks for the job to be planned again.
    void chatClearNotification(const QString &loopID);
    void chatStartAgent(const QString &loopID, const QString &runner);
    void chatGuide(const QString &loopID, const QString &text);

    // The engine's single send gateway over the store, made on first use.
    Gateway &gateway();
    // The senders the gateway hands approved steps to.
    [[nodiscard]] std::shared_ptr<OutboundSender> appSenders();

    // Agent jobs (EngineAgentJobs.cpp). `agentJob` never throws; every outcome lands in the store.
    QCoro::Task<void> agentJob(QString loopID, QString runner);
    void runAgent(const QString &loopID, const QString &runner);
    // A typed task as a new composer job, run at once (awaited) when no time is given. Throws
    // CorvickError with one sentence.
    QCoro::Task<QString> compose(QString text, QString runner, std::optional<QDateTime> at, QString mode);
    /// @brief Jobs with an agent run in flight.
    [[nodiscard]] const QSet<QString> &activeJobs() const { return m_activeJobs; }

    // The owner's actions on a job (EngineActions.cpp).
    void handle(const QString &loopID, const QString &action);
    void resolve(const QString &loopID, const QString &reason);
    [[nodiscard]] bool hasUnknownOutcome(const QString &stepID) const;
    QCoro::Task<void> copyAndOpen(QString stepID, QString text, Approval approval);
    QCoro::Task<void> openMailDraft(QString stepID, QString text, QString to, Approval approval);
    void reject(const QString &loopID, const QString &proposalID);

    // Runs `work` beside the cycles (an agent run, a re-evaluation) and counts it as outstanding
    // until it ends; its failure is logged.
    void runBeside(QCoro::Task<void> work);
    // Resumes once no work started with runBeside is still going.
    QCoro::Task<void> outstandingWorkDone();

    // The timers' and the wake's bodies; the timers call them on every tick.
    void pollTick();
    void releaseTick();
    void wakeTick();

    // The parts the engine was made over; a test may change one between cycles.
    [[nodiscard]] EngineParts &parts() { return m_parts; }

    [[nodiscard]] Store &store() const { return m_store; }
    /// @brief The engine's own guard before it acts: when built to require setup, `canRunEngine`
    /// (setup complete, store writable, not demo data); otherwise always true.
    [[nodiscard]] bool canRun() const { return !m_requireSetup || canRunEngine(m_store); }
    /// @brief True while a cycle runs.
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool started() const { return m_started; }
    [[nodiscard]] int vaultGeneration() const { return m_vaultGeneration; }
    // Wakes seen so far; the wake whose message check last completed (none: none did since the
    // engine began); message checks completed.
    [[nodiscard]] int wakeGeneration() const { return m_wakeGeneration; }
    [[nodiscard]] std::optional<int> checkedWakeGeneration() const { return m_checkedWakeGeneration; }
    [[nodiscard]] int completedMessageChecks() const { return m_completedMessageChecks; }
    [[nodiscard]] bool hasVault() const { return m_vault != nullptr; }
    [[nodiscard]] const QDateTime &lastCompletedMessageCheck() const { return m_lastCompletedMessageCheck; }
    [[nodiscard]] const QTimer *pollTimer() const { return m_timer; }
    [[nodiscard]] const QTimer *releaseTimer() const { return m_releaseTimer; }
    [[nodiscard]] bool watchingWakes() const { return m_watchingWakes; }

    // The alerts' and scheduled work's operations the cycle and the timers call.
    QCoro::Task<void> releaseScheduledWork(QDateTime now);
    // Offers every draft awaiting approval to the gateway's undo holds, in the store's order, all
    // at the tick's time; a refusal of one is ignored.
    void offerAwaitingDrafts(const QDateTime &now);
    void armScheduledRelease();
    void startDueComposerTasks();
    void claudeDown(const QString &error);
    // The calendar's read: its occurrences followed into meeting jobs, the new ones judged, the gone
    // ones closed. Throws when the calendar cannot be read or the judgement fails.
    QCoro::Task<void> checkCalendar(Config config);
    void queueReevaluation(const QString &loopID, bool force);
    void renotify(const Config &config);

    /// @brief Jobs waiting to be evaluated again, by identifier, with their force flag.
    [[nodiscard]] QMap<QString, bool> pendingReevaluations() const;
    [[nodiscard]] bool reevaluationRunning() const { return m_reevaluationRunning; }
    [[nodiscard]] const QMap<QString, QDateTime> &reevaluationRetryAt() const { return m_reevaluationRetryAt; }
    [[nodiscard]] const QDateTime &lastClaudeAlert() const { return m_lastClaudeAlert; }
    [[nodiscard]] const QSet<QString> &notifiedScheduledHolds() const { return m_notifiedScheduledHolds; }
    [[nodiscard]] const QDateTime &lastReleaseCheck() const { return m_lastReleaseCheck; }
    /// @brief The one-shot release timer, while one is armed.
    [[nodiscard]] const QTimer *nextReleaseTimer() const { return m_nextReleaseTimer; }

    // The working values of one cycle (EngineCycle.hpp).
    struct Cycle;

Q_SIGNALS:
    // Sent when the last piece of outstanding work ends.
    void outstandingWorkFinished();

private:
    void schedule();
    QCoro::Task<void> runCycle(Cycle &cycle);
    // Puts QuoKey::plainTextNotice on the phone line's freshness record (made for it only when the
    // line is on), or clears it.
    void notePlainTextPhoneLineKey(bool lineOn);
    // The phone line is switched on with no key: stopped when it was read before, else not set up.
    void noteKeylessPhoneLine();
    // The steps of the cycle that read, in order.
    enum class ReadStep { messages, workApps, calendar };
    struct Reading;
    // The readers the configuration switches on, in the order the cycle walks them: Messages, the
    // phone line and Mail; each work app; the calendar.
    [[nodiscard]] std::vector<Reading> readers(const Cycle &cycle);
    // Walks the cycle's readers of one step, in order, booking each read.
    QCoro::Task<void> readSources(Cycle &cycle, ReadStep step);
    QCoro::Task<void> readSource(Cycle &cycle, Reading &reading);
    // The work apps' freshness records, one per app, after their step.
    void noteWorkAppFreshness(Cycle &cycle);
    QCoro::Task<void> refreshOpenJobs(Cycle &cycle);
    // Open jobs still read by a number, and their parties at it, take the name People or the
    // address book now has for it.
    QCoro::Task<void> nameKnownSenders(Cycle &cycle);
    bool recordAndMatch(Cycle &cycle);
    QCoro::Task<void> resolveContext(Cycle &cycle);
    QCoro::Task<void> triageAndApply(Cycle &cycle);
    // Applies triage's answers thread by thread (notifying the jobs they touch after the first
    // run); a thread it left out joins `incomplete`.
    void applyTriage(Cycle &cycle, const TriageResults &results, QMap<QString, QString> &incomplete);
    // Counts the cycles each thread kept incomplete and sets aside those past the limit; true when
    // none is left holding the cycle back.
    bool settleIncomplete(Cycle &cycle, QMap<QString, QString> incomplete);
    void writeBackCursors(Cycle &cycle, bool complete);
    void setAsideStuckThreads(Cycle &cycle);
    void postFirstRunNotice(Cycle &cycle);
    // Saves, then queues the jobs whose freshness moved on for another look and reports the check.
    QCoro::Task<void> closeCycle(Cycle &cycle, QStringList stale);

    Store &m_store;
    Notifier *m_notifier;
    const bool m_requireSetup;
    EngineParts m_parts;

    std::shared_ptr<PhoneLine> m_quo;
    std::optional<QString> m_quoKey;
    bool m_running = false;
    QTimer *m_timer = nullptr;
    QTimer *m_releaseTimer = nullptr;
    bool m_watchingWakes = false;
    // The work apps the current readers were built from, and those readers.
    std::optional<WorkApps> m_cachedWorkApps;
    QList<std::shared_ptr<SourceConnector>> m_workConnectors;
    std::shared_ptr<VaultSession> m_vault;
    int m_vaultGeneration = 0;
    int m_wakeGeneration = 0;
    std::optional<int> m_checkedWakeGeneration;
    int m_completedMessageChecks = 0;
    bool m_started = false;
    QDateTime m_lastCompletedMessageCheck;
    // The conversations' latest times for the cycle's freshness pass; dropped whenever the store's
    // conversations change, so a cycle that brought nothing new reuses them.
    std::optional<LoopLedger::ConversationTimes> m_conversationTimes;
    // The jobs still named by a number, followed from check to check.
    ContactNaming::Follower m_naming;
    // The positions of the open jobs the freshness pass asks: those it last found stale and those
    // with an active party (whose answer also reads the endpoints and the project index, read
    // afresh every cycle). Any other open job stays fresh while the jobs and the conversations stay
    // as they are; dropped whenever either changes.
    std::optional<QList<qsizetype>> m_freshnessAsked;
    // The positions of the jobs each clock-driven pass can pick, by the fields it tests apart from
    // the time and the settings: most jobs can never come due, be notified again or have a recent
    // send, so a cycle visits only these. Dropped whenever the jobs change.
    struct TimedJobs
    {
        QList<qsizetype> reviewable; // may come due for review
        QList<qsizetype> notifiable; // may be notified again
        QList<qsizetype> sent;       // open, with a send time
    };
    std::optional<TimedJobs> m_timedJobs;
    const TimedJobs &timedJobs();
    int m_outstanding = 0;

    // Agent jobs, scheduled work and alerts.
    QCoro::Task<void> drainReevaluations();
    // The job's context frame resolved afresh; the notes vault's providers take part when asked.
    QCoro::Task<ContextFrame> resolveFrame(Loop loop, bool withNotes);
    // The model's answer for one job; sets `modelFailed` when the model run itself failed.
    QCoro::Task<Triage::Result> reevaluationModel(Loop loop, ContextFrame frame, QList<LedgerMessage> ledger,
                                                  std::shared_ptr<bool> modelFailed);
    QCoro::Task<void> runAgentJob(QString loopID, QString runner);
    // The frame an agent job starts from, resolved again when there is none or it blocks the work;
    // none when the job failed for want of it or went meanwhile.
    QCoro::Task<std::optional<ContextFrame>> agentJobFrame(QString loopID);
    // What an agent run is handed: the job as the agent sees it, the settings and the context text,
    // and what its output is checked against.
    struct AgentJobStart;
    // Marks the job started and records its run; none when the run could not be saved.
    std::optional<AgentJobStart> startAgentJobRun(const QString &loopID, const QString &runner,
                                                  const ContextFrame &frame);
    // The job's drafts go out on a route this computer can send on: where Messages can't send,
    // texts bound for it move to the phone line. Does not save.
    void keepTextsSendable(const QString &loopID);
    // Applies the agent's output (or its failure) and tells the owner.
    void finishAgentJob(const AgentJobs::Snapshot &snapshot, Outcome<Agent::Output> result);
    // runAgent's start; true when the agent job was started.
    bool startAgentRun(const QString &loopID, const QString &runner);
    std::unique_ptr<Gateway> m_gateway;
    QSet<QString> m_activeJobs;
    QDateTime m_lastClaudeAlert;
    QDateTime m_lastReleaseCheck;
    QSet<QString> m_notifiedScheduledHolds;
    QPointer<QTimer> m_nextReleaseTimer;
    // Keyed on the identifier's UTF-8 bytes: the drain takes them in that order.
    std::map<QByteArray, std::pair<QString, bool>> m_pendingReevaluations;
    bool m_reevaluationRunning = false;
    QMap<QString, QDateTime> m_reevaluationRetryAt;
    // Set when a model call of this check ran into its time limit: the calls after it in the same
    // check (re-evaluations, calendar judging) would wait as long for nothing. Cleared as a check
    // starts.
    bool m_modelTimedOut = false;
};

} // namespace Corvick
