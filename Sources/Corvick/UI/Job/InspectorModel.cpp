// Attachment questions, waiting scheduled sends and the "What Corvick sees" sentence.
#include "Corvick/UI/Job/InspectorModel.hpp"

#include "Corvick/UI/Job/JobFacts.hpp"
#include "Corvick/UI/Job/JobLabels.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QVariantMap>

namespace Corvick::Job {

InspectorModel::InspectorModel(QObject *parent)
    : JobPart(parent)
    , m_questions({"questionID", "body", "conversation", "candidates", "error"}, this)
    , m_scheduled({"holdID", "stepID", "body", "to"}, this)
{
}

void InspectorModel::rebuild()
{
    const std::optional<Loop> job = loop();
    QList<JobRowsModel::Row> questions;
    QList<JobRowsModel::Row> scheduled;
    QString seen;
    if (job) {
        const QList<Step> &steps = store()->steps();
        const QList<Loop> &loops = store()->loops();
        QSet<QString> shown;
        for (const Step &step : steps) {
            if (step.kind != StepKind::question || !step.awaitsApproval() ||
                !step.id.startsWith(QLatin1String("attach:")))
                continue;
            const QStringList candidates = step.why.split(QLatin1Char(','));
            if (!candidates.contains(job->id))
                continue;
            QVariantList buttons;
            for (const QString &candidate : candidates) {
                const std::optional<qsizetype> index = store()->index(candidate);
                buttons.append(
                    QVariantMap{{"loopID", candidate}, {"title", index ? loops.at(*index).title : candidate}});
            }
            shown.insert(step.id);
            const QList<MessageIndex::Found> found =
                StoreLedger::messageLookup(*store())(QStringList{step.subject}, Fmt::distantPast());
            QList<LedgerMessage> messages;
            for (const MessageIndex::Found &one : found)
                messages.append(*one.message);
            const QString conversation = JobLabels::attachConversation(messages, loops, step.subject);
            questions.append({step.id, {step.id, step.body, conversation, buttons, m_errors.value(step.id)}});
        }
        // A refusal's sentence goes with its block.
        for (auto it = m_errors.begin(); it != m_errors.end();)
            it = shown.contains(it.key()) ? std::next(it) : m_errors.erase(it);

        for (const HeldSend &send : store()->heldSends()) {
            if (send.kind() != HeldSend::Kind::scheduled ||
                (send.state != HeldSend::State::holding && send.state != HeldSend::State::needsYou))
                continue;
            const std::optional<qsizetype> index = store()->approvalIndex(send.stepID);
            if (!index)
                continue;
            const Step &step = steps.at(*index);
            if (step.loopID != job->id)
                continue;
            scheduled.append({send.id, {send.id, step.id, step.body, step.to}});
        }

        const JobFacts facts(*store(), *job);
        std::optional<Step> current;
        if (!currentStepID().isEmpty()) {
            if (const std::optional<qsizetype> index = store()->approvalIndex(currentStepID()))
                current = steps.at(*index);
        }
        if (!job->why.isEmpty() && !job->why.startsWith(QLatin1String("Hard floor:")) &&
            !job->why.startsWith(QLatin1String("Playbook:"))) {
            seen = job->why;
        } else if (current) {
            QString playbook;
            // Without a project there is no name to give: "following your playbook", not two blanks.
            if (job->why.startsWith(QLatin1String("Playbook:")))
                playbook = facts.project() ? QStringLiteral(", following your ") + facts.project()->name +
                                                 QStringLiteral(" playbook")
                                           : QStringLiteral(", following your playbook");
            seen = QStringLiteral("Corvick drafted ") + aMessage(current->channel) + QStringLiteral(" to ") +
                   facts.recipientName(*current) + playbook +
                   QStringLiteral(". Edit it if anything's off, then approve to send.");
        }
    }
    m_questions.update(questions);
    m_scheduled.update(scheduled);
    if (seen != m_seenText) {
        m_seenText = seen;
        Q_EMIT seenTextChanged();
    }
}

bool InspectorModel::take(const QString &questionID, const std::optional<QString> &loopID)
{
    if (!actions())
        return false;
    try {
        actions()->answerAttachment(questionID, loopID);
    } catch (const CorvickError &error) {
        // A candidate list read before the store moved on: say why, and leave the job alone.
        m_errors.insert(questionID, error.message());
        refresh();
        return false;
    }
    m_errors.remove(questionID);
    return true;
}

void InspectorModel::answer(const QString &questionID, const QString &loopID)
{
    if (take(questionID, loopID) && actions())
        actions()->queueReevaluation(loopID, true);
}

void InspectorModel::answerNewJob(const QString &questionID)
{
    (void)take(questionID, std::nullopt);
}

} // namespace Corvick::Job
