// Wiring the engine to the readers and platform layers of the program.
#include "Corvick/Engine/EngineWiring.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineSenders.hpp"
#include "Corvick/Platform/LogindWakeSource.hpp"
#include "Corvick/Platform/TransportOptions.hpp"
#include "Corvick/Readers/LocalMailReader.hpp"
#include "Corvick/Readers/LocalMessagesReader.hpp"
#include "CorvickCore/Connectors/ConnectorManager.hpp"
#include "CorvickCore/Connectors/StoreConnectorStates.hpp"
#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Evidence/Evidence.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/UndoHolds.hpp"
#include "CorvickCore/PhoneLine/QuoPhoneLine.hpp"
#include "CorvickCore/Routines/RoutineMatching.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Triage/AgentConversations.hpp"
#include "CorvickCore/Triage/TriageApply.hpp"
#include "CorvickCore/Vault/Vault.hpp"
#include "CorvickCore/Vault/VaultProviders.hpp"
#include "CorvickCore/Waits/WaitAdvance.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

namespace Corvick {

void ApplicationTriage::advanceWaits(Store &store, const QDateTime &now)
{
    m_waits.advance(store, now);
}

QList<Step> ApplicationTriage::watchingWaits(const Store &store, const QString &loopID)
{
    return Corvick::watchingWaits(store, loopID);
}

TriageResults ApplicationTriage::run(TriageInput input, QList<ThreadCtx> threads)
{
    return Triage(std::move(input)).run(threads);
}

QString ApplicationTriage::apply(Store &store, const Triage::Result &proposal, const ThreadCtx &thread,
                                 const std::optional<ContextFrame> &frame, const QDateTime &now)
{
    return applyTriage(store, proposal, thread, frame, now);
}

void ApplicationTriage::applyEvidence(Store &store, const QString &loopID)
{
    // The cycle saves later and reads nothing from the answer.
    (void)Corvick::applyEvidence(store, loopID);
}

void ApplicationTriage::finishTimedReview(Store &store, const QString &conversationID, const QDateTime &now)
{
    Corvick::finishTimedReview(store, conversationID, now);
}

namespace {

class ConnectorVaultSession : public VaultSession
{
public:
    explicit ConnectorVaultSession(std::shared_ptr<VaultConnector> connector)
        : m_connector(std::move(connector))
    {
    }
    void start() override { m_connector->start(); }
    void stop() override { m_connector->stop(); }
    QList<std::shared_ptr<ContextProvider>> providers() override
    {
        return {std::make_shared<VaultProvider>(m_connector), std::make_shared<VaultMappingProvider>(m_connector)};
    }

private:
    std::shared_ptr<VaultConnector> m_connector;
};

} // namespace

ApplicationContext::ApplicationContext(std::shared_ptr<SecretStore> secrets)
    : m_secrets(std::move(secrets))
{
}

QList<std::shared_ptr<ContextProvider>> ApplicationContext::baseProviders(Store &store)
{
    return {std::make_shared<MemoryProvider>(), std::make_shared<ConversationProvider>(),
            std::make_shared<ProvisionalProvider>(store.observations())};
}

std::shared_ptr<ContextProvider> ApplicationContext::recipeProvider(Store &store)
{
    StoreConnectorStates states(store);
    const ConnectorManager manager(states);
    return std::make_shared<RecipeSystemOfRecord>(manager.provider(
        std::make_shared<ConnectorKit::URLSessionTransport>(), std::make_shared<KeychainSecrets>(m_secrets)));
}

std::shared_ptr<VaultSession> ApplicationContext::openVault(const QString &home)
{
    return std::make_shared<ConnectorVaultSession>(std::make_shared<VaultConnector>(home));
}

QCoro::Task<ContextFrame> ApplicationContext::resolve(QList<std::shared_ptr<ContextProvider>> providers,
                                                      ThreadCtx thread, std::optional<Loop> job, ProjectIndex projects,
                                                      QList<MemoryFact> memory, QList<Loop> priorLoops)
{
    const Resolver resolver(std::move(providers));
    ResolverInput input =
        job ? ResolverInput::fromLoop(*job, thread, std::move(projects), std::move(memory), std::move(priorLoops))
            : ResolverInput::make(std::move(thread), std::move(projects), std::move(memory), std::move(priorLoops));
    QCoro::Task<ContextFrame> resolution = resolver.resolve(std::move(input));
    co_return co_await std::move(resolution);
}

bool ApplicationGateway::holdIfAutoSendable(Gateway &gateway, const QString &stepID, const QDateTime &now)
{
    return UndoHolds::offer(gateway, stepID, now);
}

void ApplicationGateway::offerAwaitingDrafts(Gateway &gateway, const QList<Step> &steps, const QDateTime &now)
{
    const QSet<QString> routines = UndoHolds::automaticSendRoutines(gateway.store());
    if (routines.isEmpty())
        return;
    // While the manual routine sends on its own every draft may be held; otherwise only a draft
    // naming its routine can be (asked once here, not hashed again for each draft of none).
    if (UndoHolds::mayHold(Step(), routines)) {
        GatewayPort::offerAwaitingDrafts(gateway, steps, now);
        return;
    }
    QList<Step> offered;
    for (const Step &step : steps) {
        if (step.routineID && UndoHolds::mayHold(step, routines))
            offered.append(step);
    }
    GatewayPort::offerAwaitingDrafts(gateway, offered, now);
}

void ApplicationGateway::matchRoutines(Store &store, const QDateTime &now)
{
    RoutineMatching::matchRoutines(store, now);
}

WorkAppConnectors workAppConnectors(std::shared_ptr<SecretStore> secrets,
                                    ConnectorKit::URLSessionTransport::Options transport, WorkAppRegistry::Hosts hosts,
                                    const Clock &clock)
{
    return [secrets = std::move(secrets), transport = std::move(transport), hosts = std::move(hosts),
            &clock](const Config &config) {
        return WorkAppRegistry::connectors(config, std::make_shared<WorkAppSecrets>(secrets),
                                           std::make_shared<ConnectorKit::URLSessionTransport>(transport), clock,
                                           hosts);
    };
}

namespace {
// The phone-line client of the latest key asked for, whoever asked first: a send before the first
// cycle makes the client that cycle then uses, so both share its line cache and request pacing.
struct LatestPhoneLine
{
    QString key;
    std::shared_ptr<PhoneLine> client;
};

// The client for the configuration and key of this moment, as the engine's own cycle would ask
// for it; none while the line is off or has no key. The store outlives the senders.
QCoro::Task<std::shared_ptr<PhoneLine>> currentPhoneLine(Store *store, PhoneLineKey readKey, PhoneLineFactory line)
{
    Config config = store->config();
    if (!config.quo)
        co_return std::shared_ptr<PhoneLine>();
    if (readKey) {
        QCoro::Task<std::optional<QString>> reading = readKey();
        config.quoApiKey = co_await std::move(reading);
    }
    if (!config.quoApiKey || config.quoApiKey->isEmpty())
        co_return std::shared_ptr<PhoneLine>();
    co_return line(*config.quoApiKey, config.quoWebURL);
}
} // namespace

EngineParts applicationEngineParts(Store &store, std::shared_ptr<SecretStore> secrets)
{
    return applicationEngineParts(store, std::move(secrets),
                                  quoPhoneLineFactory(std::make_shared<Contacts>(), TransportOptions::program()));
}

EngineParts applicationEngineParts(Store &store, std::shared_ptr<SecretStore> secrets, PhoneLineFactory makeLine)
{
    const QString home = store.home();
    // Messages and Mail share one directory; each lookup holds its lock, so the two reads run side
    // by side and meet only there.
    auto contacts = std::make_shared<Contacts>();
    EngineParts parts;
    parts.messages = std::make_shared<LocalMessagesReader>(contacts);
    parts.mail = std::make_shared<LocalMailReader>(contacts);
    parts.contacts = contacts;
    // The phone line keeps a directory of its own.
    auto latest = std::make_shared<LatestPhoneLine>();
    parts.phoneLine = [make = std::move(makeLine), latest](const QString &key, const QString &webURL) {
        // Keyed on the key alone, as the engine's own cache is.
        if (!latest->client || latest->key != key) {
            latest->client = make(key, webURL);
            latest->key = key;
        }
        return latest->client;
    };
    parts.phoneLineKey = quoPhoneLineKey(home, secrets);
    Store *sending = &store;
    parts.senders = std::make_shared<ApplicationSenders>(
        store, phoneLineSender([sending, readKey = parts.phoneLineKey, line = parts.phoneLine] {
            // Switched off, the line sends nothing even while the engine still caches its client.
            return currentPhoneLine(sending, readKey, line);
        }));
    WorkAppRegistry::Hosts hosts;
    hosts.tokenTransport = TransportOptions::program();
    parts.workApps = workAppConnectors(secrets, TransportOptions::program(), hosts);
    parts.gateway = std::make_shared<ApplicationGateway>();
    parts.triage = std::make_shared<ApplicationTriage>();
    parts.context = std::make_shared<ApplicationContext>(std::move(secrets));
    parts.wake = std::make_shared<LogindWakeSource>();
    return parts;
}

} // namespace Corvick
