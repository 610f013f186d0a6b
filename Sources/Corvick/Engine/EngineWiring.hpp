// The engine's real neighbours, as far as they are built: what the application and the command
// modes hand to `Engine`.
#pragma once

#include "Corvick/Engine/EngineParts.hpp"
#include "Corvick/Readers/Contacts.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Waits/WaitAdvance.hpp"
#include "CorvickCore/WorkApps/WorkAppRegistry.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <memory>

namespace Corvick {

struct EngineParts;

// Triage over the `claude` tool, the waits on a party's reply and the evidence of the owner's own
// messages, as the check cycle uses them.
class ApplicationTriage : public TriageService
{
public:
    void advanceWaits(Store &store, const QDateTime &now) override;
    [[nodiscard]] QList<Step> watchingWaits(const Store &store, const QString &loopID) override;
    TriageResults run(TriageInput input, QList<ThreadCtx> threads) override;
    QString apply(Store &store, const Triage::Result &proposal, const ThreadCtx &thread,
                  const std::optional<ContextFrame> &frame, const QDateTime &now) override;
    void applyEvidence(Store &store, const QString &loopID) override;
    void finishTimedReview(Store &store, const QString &conversationID, const QDateTime &now) override;

private:
    WaitAdvancer m_waits;
};

// Context from the built-in providers, the recipe connectors' system of record and the notes
// vault, resolved by the context resolver.
class ApplicationContext : public ContextResolution
{
public:
    explicit ApplicationContext(std::shared_ptr<SecretStore> secrets);
    [[nodiscard]] QList<std::shared_ptr<ContextProvider>> baseProviders(Store &store) override;
    [[nodiscard]] std::shared_ptr<ContextProvider> recipeProvider(Store &store) override;
    [[nodiscard]] std::shared_ptr<VaultSession> openVault(const QString &home) override;
    QCoro::Task<ContextFrame> resolve(QList<std::shared_ptr<ContextProvider>> providers, ThreadCtx thread,
                                      std::optional<Loop> job, ProjectIndex projects, QList<MemoryFact> memory,
                                      QList<Loop> priorLoops) override;

private:
    std::shared_ptr<SecretStore> m_secrets;
};

// The work apps' readers, with their tokens from `secrets` and a new transport built with
// `transport` for every rebuild. `clock` must outlive the readers.
[[nodiscard]] WorkAppConnectors workAppConnectors(std::shared_ptr<SecretStore> secrets,
                                                  ConnectorKit::URLSessionTransport::Options transport,
                                                  WorkAppRegistry::Hosts hosts = {},
                                                  const Clock &clock = Clock::system());

// The send gateway's side of the cycle and the release tick: undo holds judged by the engine's
// gateway, and the routines matched to open jobs.
class ApplicationGateway : public GatewayPort
{
public:
    bool holdIfAutoSendable(Gateway &gateway, const QString &stepID, const QDateTime &now) override;
    // No offer at all while no draft can be held (UndoHolds::mayHoldAny); each offer otherwise.
    void offerAwaitingDrafts(Gateway &gateway, const QList<Step> &steps, const QDateTime &now) override;
    void matchRoutines(Store &store, const QDateTime &now) override;
};

// The parts of the running program over `store` (which must outlive them): the real readers,
// senders and layers that exist, nothing for the rest. `secrets` holds the phone line's key, the
// work apps' tokens and the recipe connectors' secrets.
[[nodiscard]] EngineParts applicationEngineParts(Store &store, std::shared_ptr<SecretStore> secrets);
// The same with the phone-line clients made by `makeLine` (tests reach a local service).
[[nodiscard]] EngineParts applicationEngineParts(Store &store, std::shared_ptr<SecretStore> secrets,
                                                 PhoneLineFactory makeLine);

} // namespace Corvick
