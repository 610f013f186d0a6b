// The --task command mode: a typed task as a new job, its agent run at once, then what it proposed.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

namespace Corvick {

QCoro::Task<int> runTaskCommand(CommandContext &context)
{
    Store &store = context.openStore();
    if (store.isDemoData()) {
        context.print(QStringLiteral("Demo data: agent runs are off"));
        co_return 1;
    }
    if (store.readOnly()) {
        context.print(store.readOnlyReason().value_or(QStringLiteral("Folder is read only")));
        co_return 1;
    }
    const CommandRequest &request = context.request();
    const QString text = request.arguments.value(request.taskIndex + 1);
    Engine engine(store, nullptr, false, applicationEngineParts(store, std::make_shared<KeychainSecretStore>()));
    QString loopID;
    try {
        QCoro::Task<QString> compose = engine.compose(text, request.runner, std::nullopt, QStringLiteral("run"));
        loopID = co_await std::move(compose);
    } catch (const Error &error) {
        context.print(error.message());
        co_return 1;
    } catch (const std::exception &error) {
        context.print(QString::fromUtf8(error.what()));
        co_return 1;
    }
    QStringList bodies;
    bool asks = false;
    for (const Step &step : StoreViews::steps(store, loopID)) {
        // A question has neither sender nor recipient: only what a step has is said.
        QString line = toWord(step.kind) + QStringLiteral(" [") + step.id + QLatin1Char(']');
        if (!step.sender.isEmpty())
            line += QStringLiteral(" from ") + step.sender;
        if (!step.to.isEmpty())
            line += QStringLiteral(" to ") + step.to;
        context.print(line + QLatin1Char('\n') + step.body);
        bodies.append(step.body);
        asks = asks || (step.kind == StepKind::question && step.awaitsApproval());
    }
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        co_return 0;
    const Loop &loop = store.loops().at(*index);
    const auto frame = store.frames().constFind(loopID);
    if (!loop.agentOutput && frame != store.frames().cend() && ContextFrames::isBlocked(*frame)) {
        // No run started: the job waits for the owner's answer, and its action is the question. A
        // question step above says it already; the same question asked for an earlier job adds none.
        if (!bodies.contains(loop.action))
            context.print(loop.action);
    } else if (!asks) {
        // A run that ended on a question is summed up by the question above; its closing words
        // ("Ready.") would say the opposite.
        context.print(loop.agentOutput.value_or(QString()));
    }
    co_return loop.agentState == u"failed" ? 1 : 0;
}

} // namespace Corvick
