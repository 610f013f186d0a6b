// What the tray item and its window show, from the store.
#include "Corvick/UI/Shell/TrayModel.hpp"

#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/ShellLog.hpp"
#include "CorvickCore/Domain/StepStatus.hpp"
#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <QHash>
#include <QSet>
#include <QTimeZone>

namespace Corvick {

TrayModel::TrayModel(OpenJobsSnapshot &jobs, ShellActions &actions, std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_store(jobs.store())
    , m_actions(actions)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_demo(m_store.isDemoData())
{
    connect(&jobs, &OpenJobsSnapshot::changed, this, &TrayModel::refresh);
    for (auto signal : {&Store::heldSendsChanged, &Store::lastErrorChanged, &Store::conversationsChanged})
        connect(&m_store, signal, this, &TrayModel::refresh);
    refresh();
}

void TrayModel::refresh()
{
    const bool labelMoved = refreshLabel();
    refreshPriority();
    refreshScheduled();
    QHash<QString, QObject *> approvers = refreshReady();
    QHash<QString, QObject *> questions = refreshWaiting();
    refreshStatus();

    // The buttons of steps and the cards of questions no longer shown go after the rows that
    // showed them.
    QList<QObject *> gone = m_approvers.values();
    gone.append(m_questions.values());
    m_approvers = std::move(approvers);
    m_questions = std::move(questions);
    Q_EMIT changed();
    for (QObject *button : gone)
        button->deleteLater();
    if (labelMoved)
        Q_EMIT labelChanged();
}

bool TrayModel::refreshLabel()
{
    const qsizetype openCount = m_jobs.openCount();
    const QString symbol =
        openCount > 0
            ? QString::fromLatin1(m_jobs.priorityCount() > 0 ? "exclamationmark.bubble.fill" : "bubble.left.fill")
        : m_store.lastError() ? QStringLiteral("exclamationmark.triangle")
                              : QStringLiteral("eye");
    const bool labelMoved = symbol != m_labelSymbol || int(openCount) != m_labelCount;
    m_labelSymbol = symbol;
    m_labelCount = int(openCount);
    // Drafts, as the header says: a job waiting on a question is no draft.
    m_draftCount = int(m_jobs.readyDrafts());
    m_lastError = m_store.lastError().value_or(QString());
    return labelMoved;
}

void TrayModel::refreshPriority()
{
    m_priority.clear();
    if (const std::optional<Loop> &loop = m_jobs.firstPriority())
        m_priority = {{QStringLiteral("id"), loop->id},
                      {QStringLiteral("title"), loop->title},
                      {QStringLiteral("line"),
                       StoreLedger::isFresh(m_store, *loop) ? loop->lastMessage : QStringLiteral("Checking latest…")}};
}

void TrayModel::refreshScheduled()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    m_scheduled.clear();
    // The first record of an id wins, as a search from the front finds it; the store's own indexes
    // find it (one made here on every refresh cost more than the rest of the tray).
    const auto lookUp = [this](const QString &stepID) -> std::pair<const Step *, const Loop *> {
        const std::optional<qsizetype> step = m_store.stepsPosition(stepID);
        if (!step)
            return {nullptr, nullptr};
        const Step &found = m_store.steps().at(*step);
        const std::optional<qsizetype> loop = found.loopID ? m_store.index(*found.loopID) : std::nullopt;
        return {&found, loop ? &m_store.loops().at(*loop) : nullptr};
    };
    for (const HeldSend &held : m_store.heldSends()) {
        if (held.kind() != HeldSend::Kind::scheduled ||
            (held.state != HeldSend::State::holding && held.state != HeldSend::State::needsYou))
            continue;
        QVariantMap row{{QStringLiteral("id"), held.id},
                        {QStringLiteral("line"), held.error.value_or(QStringLiteral("Scheduled for ") +
                                                                     SendLaterPresets::label(held.releaseAt, zone))}};
        if (const auto [step, loop] = lookUp(held.stepID); loop) {
            row.insert(QStringLiteral("loopID"), loop->id);
            row.insert(QStringLiteral("recipient"), QStringLiteral("Your ") + messageNoun(step->channel) +
                                                        QStringLiteral(" to ") + WaitPolicy::shortName(loop->contact));
        }
        m_scheduled.append(row);
    }
}

QHash<QString, QObject *> TrayModel::refreshReady()
{
    m_ready.clear();
    QHash<QString, QObject *> approvers;
    // A draft booked for a scheduled send is listed under its time, not again here; one whose
    // send needs the owner stays, with what the owner can do about it.
    QSet<QString> booked;
    for (const HeldSend &held : m_store.heldSends()) {
        if (held.kind() == HeldSend::Kind::scheduled && held.state == HeldSend::State::holding)
            booked.insert(held.stepID);
    }
    // Jobs with a draft to approve, as the header counts drafts: a job waiting on a question (asked
    // under "Waiting on you") or on a step its draft follows has none.
    for (const Loop &loop : m_jobs.readyForYou()) {
        const QList<Step> own = StoreViews::steps(m_store, loop.id);
        const auto approvable = [&](const Step &step) {
            return !booked.contains(step.id) && StepPresentation::readyToApprove(step, own);
        };
        const auto draft = std::find_if(own.cbegin(), own.cend(), approvable);
        if (draft == own.cend())
            continue;
        const bool fresh = StoreLedger::isFresh(m_store, loop);
        QVariantMap row{{QStringLiteral("id"), loop.id},
                        {QStringLiteral("chip"), loop.projectID ? loop.projectID->toUpper() : QStringLiteral("Job")},
                        {QStringLiteral("contact"), loop.contact},
                        {QStringLiteral("title"), loop.title},
                        {QStringLiteral("fresh"), fresh}};
        if (fresh)
            addDraft(row, loop, *draft, approvers);
        m_ready.append(row);
    }
    return approvers;
}

void TrayModel::addDraft(QVariantMap &row, const Loop &loop, const Step &step, QHash<QString, QObject *> &approvers)
{
    row.insert(QStringLiteral("stepID"), step.id);
    row.insert(QStringLiteral("body"), step.body);
    row.insert(QStringLiteral("to"), step.to);
    // The line by its name and the number as people write it, as the job page's card has them.
    row.insert(QStringLiteral("from"), QStringLiteral("From ") + Display::line(step.sender, loop.lineId, loop.line) +
                                           QStringLiteral(" → ") + Display::address(step.to));
    if (step.status == toWord(StepStatus::failed) && step.error && !step.error->isEmpty())
        row.insert(QStringLiteral("error"), *step.error);
    if (!m_approveButton.make)
        return;
    const QString key = loop.id + QLatin1Char('\n') + step.id;
    QObject *button = m_approvers.take(key);
    if (!button)
        button = m_approveButton.make(loop.id, step.id, this);
    // The owner approves the stored text and recipient the row shows.
    button->setProperty("bodyText", step.body);
    button->setProperty("recipient", step.to);
    approvers.insert(key, button);
    row.insert(QStringLiteral("approve"), QVariant::fromValue(button));
}

QHash<QString, QObject *> TrayModel::refreshWaiting()
{
    m_waiting.clear();
    QHash<QString, QObject *> questions;
    // A job with a draft to approve is the ready rows', shown or not: each job shows once.
    for (const Loop &loop : m_jobs.waitingOnYou()) {
        if (m_waiting.size() == 2)
            break;
        const bool fresh = StoreLedger::isFresh(m_store, loop);
        QVariantMap row{{QStringLiteral("id"), loop.id},
                        {QStringLiteral("text"), fresh ? loop.title : QStringLiteral("Checking latest…")},
                        {QStringLiteral("fresh"), fresh}};
        // The question the job waits on, answered here as on the job page.
        if (fresh && m_questionCard.make && OpenQuestion::of(StoreViews::steps(m_store, loop.id))) {
            QObject *card = m_questions.take(loop.id);
            if (!card)
                card = m_questionCard.make(loop.id, this);
            questions.insert(loop.id, card);
            row.insert(QStringLiteral("question"), QVariant::fromValue(card));
        }
        m_waiting.append(row);
    }
    return questions;
}

void TrayModel::refreshStatus()
{
    const qsizetype openCount = m_jobs.openCount();
    m_empty = openCount == 0;
    const QList<SourceFreshness> freshness = m_store.freshnessInUse();
    if (std::any_of(freshness.begin(), freshness.end(),
                    [](const SourceFreshness &f) { return f.lastError.has_value(); }))
        m_status = QStringLiteral("Source needs attention");
    else
        m_status = freshness.isEmpty() ? QStringLiteral("Not checked yet") : QStringLiteral("Up to date");

    QStringList counts{openCount == 0   ? QStringLiteral("No open jobs")
                       : openCount == 1 ? QStringLiteral("1 open job")
                                        : QString::number(openCount) + QStringLiteral(" open jobs")};
    if (const qsizetype priority = m_jobs.priorityCount())
        counts.append(QString::number(priority) + QStringLiteral(" priority"));
    if (m_draftCount > 0)
        counts.append(TodayView::draftsToReview(m_draftCount));
    m_toolTip = QStringLiteral("Corvick \u00b7 ") + counts.join(QStringLiteral(" \u00b7 "));
}

QString TrayModel::draftLine() const
{
    if (m_draftCount <= 0)
        return QStringLiteral("No drafts");
    return QString::number(m_draftCount) + (m_draftCount == 1 ? QStringLiteral(" draft") : QStringLiteral(" drafts"));
}

void TrayModel::setApproveButton(TrayApproveButton button)
{
    m_approveButton = std::move(button);
    // Buttons of the former maker are not reused.
    for (QObject *approver : std::as_const(m_approvers))
        approver->deleteLater();
    m_approvers.clear();
    refresh();
}

void TrayModel::setQuestionCard(TrayQuestionCard card)
{
    m_questionCard = std::move(card);
    for (QObject *question : std::as_const(m_questions))
        question->deleteLater();
    m_questions.clear();
    refresh();
}

void TrayModel::cancelScheduled(const QString &heldSendID)
{
    try {
        m_actions.cancelScheduledSend(heldSendID);
    } catch (const std::exception &error) {
        qCInfo(shellLog) << "Scheduled send not cancelled:" << error.what();
    }
}

void TrayModel::rowShown(const QString &loopID)
{
    const auto position = m_store.index(loopID);
    if (position && !StoreLedger::isFresh(m_store, m_store.loops().at(*position)))
        m_actions.queueReevaluation(loopID, false);
}

} // namespace Corvick
