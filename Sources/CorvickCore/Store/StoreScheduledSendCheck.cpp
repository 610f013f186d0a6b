// The save's re-check of scheduled sends: a send scheduled for later never goes out for a draft
// that was rejected, replaced, sent or made stale, or for a job that is done.
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"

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
            return partyNames().value(conversation.id, QStringLiteral("Someone")) +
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
    if (std::none_of(m_heldSends.cbegin(), m_heldSends.cend(), due))
        return;
    // Walked through a copy that shares the list until a send changes, so a save that changes
    // none copies nothing.
    QList<HeldSend> held = m_heldSends;
    QStringList jobsNeedingYou;
    bool changed = false;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const HeldSend &send = held.at(i);
        if (!due(send))
            continue;
        // Every save walks every active schedule: the lists' identifier indexes find each record.
        const std::optional<qsizetype> stepFound = stepsPosition(send.stepID);
        const Step *step = stepFound ? &m_steps.at(*stepFound) : nullptr;
        const std::optional<qsizetype> loopFound = step && step->loopID ? loopsPosition(*step->loopID) : std::nullopt;
        const Loop *loop = loopFound ? &m_loops.at(*loopFound) : nullptr;
        static const QStringList finished{QStringLiteral("rejected"), QStringLiteral("sent"),
                                          QStringLiteral("superseded")};
        if (!step || finished.contains(step->status) || (loop && loop->state == LoopState::done)) {
            HeldSend &cancelled = held[i];
            cancelled.state = HeldSend::State::cancelled;
            cancelled.approval.reset();
            changed = true;
            continue;
        }
        if (send.state != HeldSend::State::holding)
            continue;
        std::optional<QString> reason = loop ? scheduledActivityReason(send, *loop) : std::nullopt;
        if (!reason && StepLifecycle::status(*step) == StepStatus::stale)
            reason = QStringLiteral("This draft changed. Review it again.");
        if (!reason)
            continue;
        HeldSend &needsYou = held[i];
        needsYou.state = HeldSend::State::needsYou;
        needsYou.error = *reason;
        changed = true;
        if (step->loopID)
            jobsNeedingYou.append(*step->loopID);
    }
    // Untouched held sends are not rewritten by the save that follows.
    if (!changed)
        return;
    setHeldSends(held);
    if (jobsNeedingYou.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    for (const QString &loopID : jobsNeedingYou) {
        if (const auto at = index(loopID))
            editLoop(*at, [&](Loop &loop) { LoopLifecycle::transition(loop, LoopState::needsYou, now); });
    }
}

} // namespace Corvick
