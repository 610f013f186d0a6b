// Every logging category of the program, the core's and the application's, in one place: one per
// folder ("corvick.<folder>"), so a check cycle can be traced with QT_LOGGING_RULES (for example
// "corvick.*.debug=true") instead of print statements. Debug lines are off until a rule turns them
// on; information and warnings always go out. The program routes every message to corvick.log in
// the data folder. Never log a secret, a token, a message's text or a request header.
#pragma once

#include <QLoggingCategory>

namespace Corvick {

// The core's folders.
Q_DECLARE_LOGGING_CATEGORY(processLog)
Q_DECLARE_LOGGING_CATEGORY(ledgerLog)
Q_DECLARE_LOGGING_CATEGORY(agentLog)
Q_DECLARE_LOGGING_CATEGORY(persistenceLog)
Q_DECLARE_LOGGING_CATEGORY(storeLog)
Q_DECLARE_LOGGING_CATEGORY(vaultLog)
Q_DECLARE_LOGGING_CATEGORY(contextLog)
Q_DECLARE_LOGGING_CATEGORY(connectorsLog)
Q_DECLARE_LOGGING_CATEGORY(platformLog)
Q_DECLARE_LOGGING_CATEGORY(sourceConnectorLog)
Q_DECLARE_LOGGING_CATEGORY(slackLog)
Q_DECLARE_LOGGING_CATEGORY(basecampAuthLog)
Q_DECLARE_LOGGING_CATEGORY(basecampLog)
Q_DECLARE_LOGGING_CATEGORY(workAppsLog)
Q_DECLARE_LOGGING_CATEGORY(routinesLog)
Q_DECLARE_LOGGING_CATEGORY(waitsLog)
Q_DECLARE_LOGGING_CATEGORY(evidenceLog)
Q_DECLARE_LOGGING_CATEGORY(triageLog)
Q_DECLARE_LOGGING_CATEGORY(gatewayLog)
Q_DECLARE_LOGGING_CATEGORY(agentPlanLog)
Q_DECLARE_LOGGING_CATEGORY(alertsLog)
Q_DECLARE_LOGGING_CATEGORY(presentersLog)
Q_DECLARE_LOGGING_CATEGORY(chatLog)
Q_DECLARE_LOGGING_CATEGORY(scanLog)
Q_DECLARE_LOGGING_CATEGORY(demoLog)

// The application's folders (ConnectorKit's transport has its own, "corvick.http").
Q_DECLARE_LOGGING_CATEGORY(appLog)
Q_DECLARE_LOGGING_CATEGORY(engineLog)
Q_DECLARE_LOGGING_CATEGORY(readersLog)
Q_DECLARE_LOGGING_CATEGORY(relaunchLog)
Q_DECLARE_LOGGING_CATEGORY(voiceLog)
Q_DECLARE_LOGGING_CATEGORY(oauthLoopbackLog)
Q_DECLARE_LOGGING_CATEGORY(kitLog)
Q_DECLARE_LOGGING_CATEGORY(shellLog)
Q_DECLARE_LOGGING_CATEGORY(todayLog)

} // namespace Corvick
