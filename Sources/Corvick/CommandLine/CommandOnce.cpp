// The --once command mode: one full check without the window, then the open jobs as plain text.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Presenters/PartyLine.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QTimeZone>

namespace Corvick {

namespace {

const QString dot = QStringLiteral(" \u00B7 ");
const QString dash = QStringLiteral(" \u2014 ");

// The lines of one open job: heading, why, parties, action, the plan, then reply and agent task
// when there are any.
QStringList jobBlock(const Loop &loop, Store &store)
{
    QString heading = QLatin1Char('[') + toWord(loop.urgency).toUpper() + QLatin1Char('/') +
                      loop.category.value_or(QStringLiteral("-")) + QStringLiteral("] ") + loop.contact;
    if (loop.line)
        heading += dot + *loop.line;
    heading += dash + loop.title;
    QStringList lines{heading, QStringLiteral("   ") + loop.why,
                      QStringLiteral("   parties: ") + QString::number(loop.activeParties().size()) + dot +
                          PartyLine::text(loop, store.projects()),
                      QStringLiteral("   action: ") + loop.action};
    const QDateTime now = store.clock().now();
    const QList<Step> steps = store.steps(loop.id);
    const QList<Step> plan = StepPresentation::plan(steps);
    for (qsizetype i = 0; i < plan.size(); ++i)
        lines.append(QStringLiteral("   plan: ") + QString::number(i + 1) + QStringLiteral(". ") +
                     StepPresentation::title(plan.at(i)) + dash +
                     StepPresentation::state(plan.at(i), steps, now, QTimeZone::systemTimeZone()));
    if (!loop.reply.isEmpty())
        lines.append(QStringLiteral("   reply: ") + loop.reply);
    if (loop.agentTask)
        lines.append(QStringLiteral("   agent: ") + *loop.agentTask);
    return lines;
}

} // namespace

QCoro::Task<int> runOnceCommand(CommandContext &context)
{
    Store &store = context.openStore();
    Engine engine(store, nullptr, false, applicationEngineParts(store, std::make_shared<KeychainSecretStore>()));
    // A demo folder is reported as stored: nothing is read and nothing saved.
    if (!store.isDemoData()) {
        QCoro::Task<void> check = engine.cycle();
        co_await std::move(check);
    }

    if (const std::optional<QString> &error = store.lastError())
        context.print(QStringLiteral("ERRORS:\n") + *error + QLatin1Char('\n'));
    const QList<Loop> open = store.openFlags();
    context.print(QStringLiteral("Open loops: ") + QString::number(open.size()) + QLatin1Char('\n'));
    for (const Loop &loop : open)
        for (const QString &line : jobBlock(loop, store))
            context.print(line);
    qsizetype done = 0;
    for (const Loop &loop : store.loops()) {
        if (loop.status == Loop::Status::done)
            ++done;
        else if (loop.source == Source::calendar && !loop.isVisible(store.clock().now()))
            context.print(QStringLiteral("[MEETING later] ") + loop.title + dash + loop.why);
    }
    context.print(QStringLiteral("\nClosed without a model call or judged not needing you: ") + QString::number(done));
    co_return 0;
}

} // namespace Corvick
