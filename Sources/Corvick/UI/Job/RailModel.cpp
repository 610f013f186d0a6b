// The rail's slots, its dates in the owner's zone with English names, and the run's duration.
#include "Corvick/UI/Job/RailModel.hpp"

#include "Corvick/UI/Job/JobFacts.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QLocale>

namespace Corvick::Job {

namespace {

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

RailModel::RailModel(QObject *parent)
    : JobPart(parent)
    , m_proposals({"ruleID"}, this)
    , m_guidance({"guidanceID", "line"}, this)
    , m_events({"time", "line"}, this)
{
}

QString RailModel::runDuration(const Run &run)
{
    if (!run.endedAt)
        return QStringLiteral("running");
    const qint64 seconds = std::max<qint64>(1, run.startedAt.msecsTo(*run.endedAt) / 1000);
    return QString::number(seconds) + QStringLiteral(" s");
}

namespace {

bool failed(const Run &run)
{
    return run.endedAt && run.state == u"failed";
}

} // namespace

QString RailModel::failedTitle(const Run &run)
{
    return failed(run) ? capitalisedWord(run.runner) + QStringLiteral(" couldn't finish") : QString();
}

QString RailModel::failedText(const Run &run)
{
    return failed(run) ? run.error.value_or(QStringLiteral("The run stopped without saying why.")) : QString();
}

void RailModel::setShowRun(bool show)
{
    if (show == m_showRun)
        return;
    m_showRun = show;
    Q_EMIT showRunChanged();
    refresh();
}

void RailModel::rebuild()
{
    const std::optional<Loop> job = loop();
    QList<JobRowsModel::Row> proposals;
    QList<JobRowsModel::Row> guidance;
    QList<JobRowsModel::Row> events;
    State state;
    if (job) {
        for (const ProposedRule &rule : store()->proposedRules()) {
            if (rule.loopID == job->id && rule.status == QLatin1String("proposed"))
                proposals.append({rule.id, {rule.id}});
        }
        for (const LoopGuidance &entry : job->guidance.value_or(QList<LoopGuidance>{}))
            guidance.append({entry.id, {entry.id, entry.text.isEmpty() ? toWord(entry.kind) : entry.text}});

        const JobFacts facts(*store(), *job);
        if (const std::optional<JobLabels::RuleInfo> rule = facts.rule()) {
            state.ruleTitle = rule->title;
            state.ruleDetail = rule->detail.value_or(QString());
        }
        if (job->nextCheckAt) {
            state.nextCheck =
                english().toString(job->nextCheckAt->toTimeZone(zone()), QStringLiteral("ddd, MMM d, h:mm AP"));
            if (!job->doneCondition.isEmpty())
                state.doneLine = QStringLiteral("Done when: ") + job->doneCondition;
        }
        for (const Run &run : store()->runs()) {
            if (run.loopID != job->id)
                continue;
            state.runShown = true;
            state.runWorking = !run.endedAt;
            const QString runner = capitalisedWord(run.runner);
            const QString failure = failedTitle(run);
            state.runHeader = !run.endedAt ? runner + QStringLiteral(" working \u00B7 read-only")
                              : !failure.isEmpty()
                                  ? failure + QStringLiteral(" \u00B7 read-only \u00B7 ") + runDuration(run)
                                  : QStringLiteral("Prepared by ") + runner +
                                        QStringLiteral(" \u00B7 read-only \u00B7 ") + runDuration(run);
            state.runError = failedText(run);
            if (m_showRun) {
                for (qsizetype i = 0; i < run.events.size(); ++i) {
                    const RunEvent &event = run.events.at(i);
                    events.append(
                        {QString::number(i),
                         {english().toString(event.at.toTimeZone(zone()), QStringLiteral("h:mm:ss AP")), event.text}});
                }
            }
            break;
        }
    }
    m_proposals.update(proposals);
    m_guidance.update(guidance);
    m_events.update(events);
    if (!(state == m_state)) {
        m_state = state;
        Q_EMIT railChanged();
    }
}

} // namespace Corvick::Job
