// The --once command mode: one full check without the window, then the open jobs as plain text.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Presenters/PartyLine.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include <QTimeZone>

namespace Corvick {

namespace {

const QString dot = QStringLiteral(" \u00B7 ");
const QString dash = QStringLiteral(" \u2014 ");

// The lines of one open job: heading, why, parties, action, the plan, then reply and agent task
// when there are any. The plan's times are shown in `zone`.
QStringList jobBlock(const Loop &loop, Store &store, const QDateTime &now, const QTimeZone &zone)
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
    const QList<Step> steps = StoreViews::steps(store, loop.id);
    const QList<Step> plan = StepPresentation::plan(steps);
    for (qsizetype i = 0; i < plan.size(); ++i)
        lines.append(QStringLiteral("   plan: ") + QString::number(i + 1) + QStringLiteral(". ") +
                     StepPresentation::title(plan.at(i)) + dash +
                     StepPresentation::state(plan.at(i), steps, now, zone));
    if (!loop.reply.isEmpty())
        lines.append(QStringLiteral("   reply: ") + loop.reply);
    if (loop.agentTask && !loop.agentTask->trimmed().isEmpty())
        lines.append(QStringLiteral("   agent: ") + *loop.agentTask);
    return lines;
}

// The whole report: errors, the open jobs, the meetings for later and the count of closed jobs.
// It goes out in one write: a long history has tens of thousands of lines, and each message is
// flushed on its own.
QString onceReport(Store &store, const QStringList &errors)
{
    QString report;
    const auto add = [&report](const QString &message) {
        report += message;
        report += QLatin1Char('\n');
    };
    if (!errors.isEmpty())
        add(QStringLiteral("ERRORS:\n") + errors.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    const QList<Loop> open = StoreViews::openFlags(store);
    add(QStringLiteral("Open loops: ") + QString::number(open.size()) + QLatin1Char('\n'));
    // One instant and one zone for the whole report: the system's zone is looked up on disk.
    const QDateTime now = store.clock().now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (const Loop &loop : open)
        for (const QString &line : jobBlock(loop, store, now, zone))
            add(line);
    qsizetype done = 0;
    for (const Loop &loop : store.loops()) {
        if (loop.status == Loop::Status::done)
            ++done;
        else if (loop.source == Source::calendar && !loop.isVisible(now))
            add(QStringLiteral("[MEETING later] ") + loop.title + dash + loop.why);
    }
    add(QStringLiteral("\nClosed without a model call or judged not needing you: ") + QString::number(done));
    report.chop(1);
    return report;
}

} // namespace

QCoro::Task<int> runOnceCommand(CommandContext &context)
{
    Store &store = context.openStore();
    // Without its database a check has nothing to work on and nowhere to keep what it reads.
    if (store.databaseFailed()) {
        context.print(QStringLiteral("ERRORS:\n") + store.readOnlyReason().value_or(QString()));
        co_return 1;
    }
    Engine engine(store, nullptr, false, applicationEngineParts(store, std::make_shared<KeychainSecretStore>()));
    QStringList errors;
    // A demo folder is reported as stored: nothing is read and nothing saved.
    if (!store.isDemoData()) {
        QSet<QString> earlierRuns;
        for (const Run &run : store.runs())
            earlierRuns.insert(run.id);
        QCoro::Task<void> check = engine.cycle();
        co_await std::move(check);
        if (const std::optional<QString> &error = store.lastError())
            errors.append(*error);
        // The agent runs and re-evaluations the check started finish before the report, so no
        // child outlives the process and no job stays saved as running; what fails there is
        // reported with the check's own errors.
        const QMetaObject::Connection later = QObject::connect(&store, &Store::lastErrorChanged, [&] {
            if (store.lastError() && !errors.contains(*store.lastError()))
                errors.append(*store.lastError());
        });
        QCoro::Task<void> outstanding = engine.outstandingWorkDone();
        co_await std::move(outstanding);
        QObject::disconnect(later);
        for (const Run &run : store.runs())
            if (!earlierRuns.contains(run.id) && run.state == u"failed")
                errors.append(run.runner + QStringLiteral(" run for ") + run.loopID + QStringLiteral(": ") +
                              run.error.value_or(QStringLiteral("failed")));
    } else if (const std::optional<QString> &error = store.lastError()) {
        errors.append(*error);
    }

    context.print(onceReport(store, errors));
    // What the check read and decided and could not keep is lost: that is no success.
    co_return store.lastSaveFailed() ? 1 : 0;
}

} // namespace Corvick
