#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

// Each starts at information: debug lines cost nothing until a logging rule asks for them.
Q_LOGGING_CATEGORY(processLog, "corvick.process", QtInfoMsg)
Q_LOGGING_CATEGORY(ledgerLog, "corvick.ledger", QtInfoMsg)
Q_LOGGING_CATEGORY(agentLog, "corvick.agent", QtInfoMsg)
Q_LOGGING_CATEGORY(persistenceLog, "corvick.persistence", QtInfoMsg)
Q_LOGGING_CATEGORY(storeLog, "corvick.store", QtInfoMsg)
Q_LOGGING_CATEGORY(vaultLog, "corvick.vault", QtInfoMsg)
Q_LOGGING_CATEGORY(contextLog, "corvick.context", QtInfoMsg)
Q_LOGGING_CATEGORY(connectorsLog, "corvick.connectors", QtInfoMsg)
Q_LOGGING_CATEGORY(platformLog, "corvick.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(sourceConnectorLog, "corvick.sourceconnector", QtInfoMsg)
Q_LOGGING_CATEGORY(slackLog, "corvick.slackconnector", QtInfoMsg)
Q_LOGGING_CATEGORY(basecampAuthLog, "corvick.basecampauth", QtInfoMsg)
Q_LOGGING_CATEGORY(basecampLog, "corvick.basecampconnector", QtInfoMsg)
Q_LOGGING_CATEGORY(workAppsLog, "corvick.workapps", QtInfoMsg)
Q_LOGGING_CATEGORY(routinesLog, "corvick.routines", QtInfoMsg)
Q_LOGGING_CATEGORY(waitsLog, "corvick.waits", QtInfoMsg)
Q_LOGGING_CATEGORY(evidenceLog, "corvick.evidence", QtInfoMsg)
Q_LOGGING_CATEGORY(triageLog, "corvick.triage", QtInfoMsg)
Q_LOGGING_CATEGORY(gatewayLog, "corvick.gateway", QtInfoMsg)
Q_LOGGING_CATEGORY(agentPlanLog, "corvick.agentplan", QtInfoMsg)
Q_LOGGING_CATEGORY(alertsLog, "corvick.alerts", QtInfoMsg)
Q_LOGGING_CATEGORY(presentersLog, "corvick.presenters", QtInfoMsg)
Q_LOGGING_CATEGORY(chatLog, "corvick.chat", QtInfoMsg)
Q_LOGGING_CATEGORY(scanLog, "corvick.scan", QtInfoMsg)
Q_LOGGING_CATEGORY(demoLog, "corvick.demo", QtInfoMsg)

Q_LOGGING_CATEGORY(appLog, "corvick.app", QtInfoMsg)
Q_LOGGING_CATEGORY(engineLog, "corvick.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(readersLog, "corvick.readers", QtInfoMsg)
Q_LOGGING_CATEGORY(relaunchLog, "corvick.relaunch", QtInfoMsg)
Q_LOGGING_CATEGORY(voiceLog, "corvick.voice", QtInfoMsg)
Q_LOGGING_CATEGORY(oauthLoopbackLog, "corvick.oauthloopback", QtInfoMsg)
Q_LOGGING_CATEGORY(kitLog, "corvick.kit", QtInfoMsg)
Q_LOGGING_CATEGORY(shellLog, "corvick.shell", QtInfoMsg)
Q_LOGGING_CATEGORY(todayLog, "corvick.today", QtInfoMsg)

} // namespace Corvick
