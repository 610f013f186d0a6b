// The --do command mode: the agent on one existing job, then its state and steps.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

namespace Corvick {

QCoro::Task<int> runDoCommand(CommandContext &context)
{
    Store &store = context.openStore();
    const QString loopID = context.request().jobID;
    Engine engine(store, nullptr, false, applicationEngineParts(store, std::make_shared<KeychainSecretStore>()));
    if (store.isDemoData()) {
        context.print(QStringLiteral("Demo data: agent runs are off"));
        co_return 1;
    }
    // A held folder loads nothing: say why rather than that the job is missing.
    if (store.readOnly()) {
        context.print(store.readOnlyReason().value_or(QStringLiteral("Folder is read only")));
        co_return 1;
    }
    if (!store.index(loopID)) {
        context.print(QStringLiteral("no flag ") + loopID);
        co_return 1;
    }
    QCoro::Task<void> job = engine.agentJob(loopID, context.request().runner);
    co_await std::move(job);
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index) {
        // Deleted while the agent ran.
        context.print(QStringLiteral("no flag ") + loopID);
        co_return 1;
    }
    const Loop &loop = store.loops().at(*index);
    context.print(loop.agentState.value_or(QStringLiteral("-")) + QStringLiteral(": ") +
                  loop.agentOutput.value_or(QString()));
    for (const Step &step : StoreViews::steps(store, loopID)) {
        QString line = QStringLiteral("PROPOSED ") + toWord(step.kind) + QStringLiteral(" to ") + step.to;
        if (!step.subject.isEmpty())
            line += QStringLiteral(" \u2014 ") + step.subject;
        line += QStringLiteral(" [") + step.status + QStringLiteral(", valid recipient: ") +
                (Step::validRecipient(step) ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(']');
        context.print(line + QStringLiteral("\n  ") + step.body);
    }
    co_return 0;
}

} // namespace Corvick
