// The save's re-check of scheduled sends: a send scheduled for later never goes out for a draft
// that was rejected, replaced, sent or made stale, or for a job that is done.
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"

namespace Corvick {

std::optional<QString> Store::scheduledActivityReason(const HeldSend &send, const Loop &loop) const
{
    const QDateTime never = Fmt::distantPast();
    for (const Conversation &conversation :
         LoopLedger::conversations(loop, conversations(), endpoints(), projects(), &conversationIndex())) {
        const QDateTime activity = conversation.lastActivityAt.value_or(never);
        const QDateTime outbound = conversation.lastOutboundAt.value_or(never);
        if (activity <= send.heldSince && outbound <= send.heldSince)
            continue;
        if (outbound < activity)
            return StoreParties::partyNames(*this).value(conversation.id, QStringLiteral("Someone")) +
                   QStringLiteral(" replied after you scheduled this");
        return QStringLiteral("The conversation changed after you scheduled this. Review it again.");
    }
    return std::nullopt;
}

void Store::checkScheduledSends()
{
    const auto due = [](const HeldSend &send) {
        return send.storedKind == HeldSend::Kind::scheduled &&
               (send.state == HeldSend::State::holding || send.state == HeldSend::State::needsYou);
    };
    // A schedule's answer depends on it, its step, the step's job and the job's conversations
    // alone. While no other field changed since the last check, and jobs and steps changed only
    // one at a time, keeping their identifiers, only the schedules of those steps and of those
    // jobs' steps, and the held sends changed one at a time, can answer otherwise. The check's
    // own changes count as changes for the next one.
    HeldSendTracking::SinceCheck since = m_heldSendTracking.takeForCheck();
    QList<qsizetype> positions;
    if (since.narrowed) {
        positions = std::move(since.marked);
        if (!since.stepsEdited.isEmpty() || !since.jobsEdited.isEmpty()) {
            const QHash<QString, QList<qsizetype>> &byStep = m_heldSendTracking.byStep(m_heldSends);
            // The sends of the steps edited and of every step of the jobs edited, looked up from
            // the smaller side: a check that edits every job (the first one stamps each open job)
            // would otherwise list every step of the folder to find the few that are scheduled.
            if (byStep.size() <= since.stepsEdited.size() + since.jobsEdited.size()) {
                for (auto sends = byStep.cbegin(); sends != byStep.cend(); ++sends) {
                    const std::optional<qsizetype> stepFound = stepsPosition(sends.key());
                    const std::optional<QString> &loopID =
                        stepFound ? m_steps.at(*stepFound).loopID : std::optional<QString>();
                    if (since.stepsEdited.contains(sends.key()) || (loopID && since.jobsEdited.contains(*loopID)))
                        positions.append(*sends);
                }
            } else {
                QSet<QString> editedSteps = std::move(since.stepsEdited);
                for (const QString &jobID : std::as_const(since.jobsEdited))
                    for (const qsizetype position : stepsInGroup(jobID))
                        editedSteps.insert(m_steps.at(position).id);
                for (const QString &stepID : std::as_const(editedSteps))
                    if (const auto sends = byStep.constFind(stepID); sends != byStep.cend())
                        positions.append(*sends);
            }
            std::sort(positions.begin(), positions.end());
            positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        }
    } else {
        positions.reserve(m_heldSends.size());
        for (qsizetype i = 0; i < m_heldSends.size(); ++i)
            positions.append(i);
    }
    QStringList jobsNeedingYou;
    for (const qsizetype i : std::as_const(positions)) {
        const HeldSend &send = m_heldSends.at(i);
        if (!due(send))
            continue;
        const std::optional<qsizetype> stepFound = stepsPosition(send.stepID);
        const Step *step = stepFound ? &m_steps.at(*stepFound) : nullptr;
        const std::optional<qsizetype> loopFound = step && step->loopID ? loopsPosition(*step->loopID) : std::nullopt;
        const Loop *loop = loopFound ? &m_loops.at(*loopFound) : nullptr;
        static const QStringList finished{QStringLiteral("rejected"), QStringLiteral("sent"),
                                          QStringLiteral("superseded")};
        if (!step || finished.contains(step->status) || (loop && loop->state == LoopState::done)) {
            editHeldSend(i, [](HeldSend &cancelled) {
                cancelled.state = HeldSend::State::cancelled;
                cancelled.approval.reset();
            });
            continue;
        }
        if (send.state != HeldSend::State::holding)
            continue;
        std::optional<QString> reason = loop ? scheduledActivityReason(send, *loop) : std::nullopt;
        if (!reason && StepLifecycle::status(*step) == StepStatus::stale)
            reason = QStringLiteral("This draft changed. Review it again.");
        if (!reason)
            continue;
        const QString error = *reason;
        const std::optional<QString> loopID = step->loopID;
        editHeldSend(i, [&](HeldSend &needsYou) {
            needsYou.state = HeldSend::State::needsYou;
            needsYou.error = error;
        });
        if (loopID)
            jobsNeedingYou.append(*loopID);
    }
    if (jobsNeedingYou.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    for (const QString &loopID : jobsNeedingYou) {
        if (const auto at = index(loopID))
            editLoop(*at, [&](Loop &loop) { LoopLifecycle::transition(loop, LoopState::needsYou, now); });
    }
}

} // namespace Corvick
