// The engine's neighbours, each behind one narrow interface, so the check cycle can be driven by
// the real readers, triage, context and gateway, or by fakes in tests. The readers' interfaces sit
// below the readers and the engine alike, in CorvickCore/Platform.
#pragma once

#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Platform/MailReader.hpp"
#include "CorvickCore/Platform/MessagesReader.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"
#include "CorvickCore/Platform/SourceReader.hpp"
#include "CorvickCore/Triage/Triage.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class Gateway;
class SourceConnector;
class Store;

// Thread identifier to the jobs triage proposed for it (`TriageInput`, what a run reads besides the
// threads, is triage's own). A missing key means triage left the thread out; a present empty list
// means it was triaged and needs nothing. The engine passes each proposal back to triage unread.
using TriageResults = QMap<QString, QList<Triage::Result>>;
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
    virtual TriageResults run(TriageInput input, QList<ThreadCtx> threads) = 0;
    // Applies one proposal to the store and returns the job's identifier; does not save.
    virtual QString apply(Store &store, const Triage::Result &proposal, const ThreadCtx &thread,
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
    // The release tick's offers: every draft among `steps` that awaits approval, in order, to
    // holdIfAutoSendable at `now`; a failure for one is ignored and the next is offered. A port
    // that knows at once that no draft can be held may answer them all together.
    virtual void offerAwaitingDrafts(Gateway &gateway, const QList<Step> &steps, const QDateTime &now);
    // Attaches the active routines to the open jobs they fit; does not save.
    virtual void matchRoutines(Store &store, const QDateTime &now) = 0;
};

} // namespace Corvick
