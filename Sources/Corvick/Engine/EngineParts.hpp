// The engine's neighbours, each behind one narrow interface, so the check cycle can be driven by
// the real readers, triage, context and gateway, or by fakes in tests.
#pragma once

#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class Gateway;
class SourceConnector;
class Store;

// The Messages database reader. Both calls block and run on the background pool: they must touch
// no main-thread state. Failures are thrown with the reader's own sentence.
class MessagesReader
{
public:
    struct Result
    {
        QList<ThreadCtx> threads;
        // The highest message row when the read began; 0 for an empty database.
        qint64 maxRowID = 0;
    };
    virtual ~MessagesReader() = default;
    // The chats with message rows after `after` or, with `since`, with messages dated after it.
    virtual Result collect(qint64 after, std::optional<QDateTime> since) = 0;
    // One chat's latest messages, from a connection of its own; nothing when it yields none.
    virtual std::optional<ThreadCtx> thread(QString chatIdentifier) = 0;
};

// The phone-line service client made for one API key. Its calls are asynchronous and run off the
// main thread by themselves; they write nothing to the store.
class PhoneLine
{
public:
    // The ids listed at each cursor's own second and read already.
    struct Seen
    {
        QStringList messages;
        QStringList calls;
    };
    struct Result
    {
        QList<ThreadCtx> threads;
        std::optional<QString> msgCursor;
        std::optional<QString> callCursor;
        Seen seen = {};
        // The read stopped at its page bound with newer items left unread.
        bool skippedOlder = false;
    };
    virtual ~PhoneLine() = default;
    // Items at a cursor's second are new unless `seen` lists them (all read without `seen`).
    virtual QCoro::Task<Result> collect(std::optional<QString> msgCursor, std::optional<QString> callCursor,
                                        std::optional<QDateTime> since, std::optional<Seen> seen) = 0;
    // The latest messages and calls between one line and one number, as one thread.
    virtual QCoro::Task<std::optional<ThreadCtx>> refresh(QString lineId, QString phone) = 0;
};
// Makes the client for an API key and the configured web address.
using PhoneLineFactory = std::function<std::shared_ptr<PhoneLine>(const QString &key, const QString &webURL)>;
// The phone line's API key, which lives in the secret store rather than in config.json.
using PhoneLineKey = std::function<QCoro::Task<std::optional<QString>>()>;

// The Mail reader in the check cycle's mode. `collect` blocks and runs on the background pool.
class MailReader
{
public:
    struct Result
    {
        QList<ThreadCtx> threads;
        qint64 maxRowID = 0;
    };
    virtual ~MailReader() = default;
    // Starts the mail application hidden when it is not running (at most once an hour); main thread.
    virtual void ensureRunning() = 0;
    virtual Result collect(qint64 after, QDateTime notBefore, QStringList extraMine) = 0;
};

// The cycle's one triage request: what triage needs besides the threads.
struct TriageRequest
{
    Config config;
    QString home;
    QList<Step> waits;
    QMap<QString, QString> attachments;
    QMap<QString, QList<LedgerMessage>> ledgers;
    QMap<QString, QList<LoopGuidance>> guidance;
    QMap<QString, ContextFrame> frames;
    QList<Loop> openLoops;
    ProjectIndex projects;
};

// One job triage proposed for a thread. The engine passes it back to triage unread.
struct TriageProposal
{
    std::any value;
};
// Thread identifier to its proposals. A missing key means triage left the thread out; a present
// empty list means it was triaged and needs nothing.
using TriageResults = QMap<QString, QList<TriageProposal>>;
// The injected replacement of triage: the same results from the threads alone.
using TriageRunner = std::function<TriageResults(QList<ThreadCtx>)>;

// Triage and the waits on a party's reply, as the cycle uses them.
class TriageService
{
public:
    virtual ~TriageService() = default;
    // Moves waits forward with time, before anything new is read; main thread.
    virtual void advanceWaits(Store &store, const QDateTime &now) = 0;
    // The job's wait steps still watching for a reply; none for a done job.
    [[nodiscard]] virtual QList<Step> watchingWaits(const Store &store, const QString &loopID) = 0;
    // Blocks; runs on the background pool with copies only. Throws when the model cannot answer.
    virtual TriageResults run(TriageRequest request, QList<ThreadCtx> threads) = 0;
    // Applies one proposal to the store and returns the job's identifier; does not save.
    virtual QString apply(Store &store, const TriageProposal &proposal, const ThreadCtx &thread,
                          const std::optional<ContextFrame> &frame, const QDateTime &now) = 0;
    // Sets done the job's steps its conversations show the owner already did; does not save.
    virtual void applyEvidence(Store &store, const QString &loopID) = 0;
    // Ends the timed reviews of the jobs holding the conversation; does not save.
    virtual void finishTimedReview(Store &store, const QString &conversationID, const QDateTime &now) = 0;
};

// An open notes vault as the cycle holds it.
class VaultSession
{
public:
    virtual ~VaultSession() = default;
    // Blocking: a full reindex, then the folder watcher. Runs on the background pool.
    virtual void start() = 0;
    virtual void stop() = 0;
    // The vault's context providers: the notes, then the mappings.
    [[nodiscard]] virtual QList<std::shared_ptr<ContextProvider>> providers() = 0;
};

// The context resolver and the providers it is built over.
class ContextResolution
{
public:
    virtual ~ContextResolution() = default;
    // Memory, conversation and the provisional provider over the scan observations, in order.
    [[nodiscard]] virtual QList<std::shared_ptr<ContextProvider>> baseProviders(Store &store) = 0;
    // The recipe connectors' system of record; throws when the recipes cannot be read.
    [[nodiscard]] virtual std::shared_ptr<ContextProvider> recipeProvider(Store &store) = 0;
    // Opens the vault of the data folder (not started); throws when it cannot be opened.
    [[nodiscard]] virtual std::shared_ptr<VaultSession> openVault(const QString &home) = 0;
    // Resolves the frame of a thread, through its open job when it has one, over the providers and
    // the store's projects, memory and jobs. Throws when memory fails or the work is cancelled.
    virtual QCoro::Task<ContextFrame> resolve(QList<std::shared_ptr<ContextProvider>> providers, ThreadCtx thread,
                                              std::optional<Loop> job, ProjectIndex projects, QList<MemoryFact> memory,
                                              QList<Loop> priorLoops) = 0;
};

// Builds one reader per work app the configuration connects (Slack workspaces, then Basecamp
// accounts). Touches neither the network nor the secrets; called again only when the
// configuration's work apps change.
using WorkAppConnectors = std::function<QList<std::shared_ptr<SourceConnector>>(const Config &config)>;

// What the engine asks of the send gateway and the routines.
class GatewayPort
{
public:
    virtual ~GatewayPort() = default;
    // Puts a pending draft that policy lets send by itself on undo hold, judged by the engine's
    // `gateway`; true when it did.
    virtual bool holdIfAutoSendable(Gateway &gateway, const QString &stepID, const QDateTime &now) = 0;
    // Attaches the active routines to the open jobs they fit; does not save.
    virtual void matchRoutines(Store &store, const QDateTime &now) = 0;
};

} // namespace Corvick
