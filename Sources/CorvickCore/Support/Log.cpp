#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

Q_LOGGING_CATEGORY(processLog, "corvick.process")
Q_LOGGING_CATEGORY(ledgerLog, "corvick.ledger")
Q_LOGGING_CATEGORY(agentLog, "corvick.agent")
Q_LOGGING_CATEGORY(persistenceLog, "corvick.persistence")
Q_LOGGING_CATEGORY(storeLog, "corvick.store")
Q_LOGGING_CATEGORY(vaultLog, "corvick.vault")
Q_LOGGING_CATEGORY(contextLog, "corvick.context")
Q_LOGGING_CATEGORY(connectorsLog, "corvick.connectors")
Q_LOGGING_CATEGORY(platformLog, "corvick.platform")
Q_LOGGING_CATEGORY(sourceConnectorLog, "corvick.sourceconnector")
Q_LOGGING_CATEGORY(slackLog, "corvick.slackconnector")
Q_LOGGING_CATEGORY(basecampAuthLog, "corvick.basecampauth")
Q_LOGGING_CATEGORY(basecampLog, "corvick.basecampconnector")
Q_LOGGING_CATEGORY(workAppsLog, "corvick.workapps")
Q_LOGGING_CATEGORY(routinesLog, "corvick.routines")
Q_LOGGING_CATEGORY(waitsLog, "corvick.waits")
Q_LOGGING_CATEGORY(evidenceLog, "corvick.evidence")
Q_LOGGING_CATEGORY(triageLog, "corvick.triage")
Q_LOGGING_CATEGORY(gatewayLog, "corvick.gateway")
Q_LOGGING_CATEGORY(agentPlanLog, "corvick.agentplan")
Q_LOGGING_CATEGORY(alertsLog, "corvick.alerts")
Q_LOGGING_CATEGORY(presentersLog, "corvick.presenters")
Q_LOGGING_CATEGORY(chatLog, "corvick.chat")
Q_LOGGING_CATEGORY(scanLog, "corvick.scan")
Q_LOGGING_CATEGORY(demoLog, "corvick.demo")

} // namespace Corvick
