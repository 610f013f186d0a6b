// The save's re-check of scheduled sends: a send scheduled for later never goes out for a draft
// that was rejected, replaced, sent or made stale, or for a job that is done.
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

std::optional<QString> Store::scheduledActivityReason(const HeldSend &send, const Loop &loop) const
{
    const QDateTime never = Fmt::distantPast();
    for (const Conversation &conversation : LoopLedger::conversations(loop, m_conversations, m_endpoints, m_projects)) {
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
    QList<HeldSend> held = m_heldSends;
    QStringList jobsNeedingYou;
    for (HeldSend &send : held) {
        if (!due(send))
            continue;
        const auto stepAt = approvalIndex(send.stepID);
        const Step *step = stepAt ? &m_steps[*stepAt] : nullptr;
        const auto loopAt = step && step->loopID ? index(*step->loopID) : std::nullopt;
        const Loop *loop = loopAt ? &m_loops[*loopAt] : nullptr;
        static const QStringList finished{QStringLiteral("rejected"), QStringLiteral("sent"),
                                          QStringLiteral("superseded")};
        if (!step || finished.contains(step->status) || (loop && loop->state == LoopState::done)) {
            send.state = HeldSend::State::cancelled;
            send.approval.reset();
            continue;
        }
        if (send.state == HeldSend::State::holding && loop) {
            if (const auto reason = scheduledActivityReason(send, *loop)) {
                send.state = HeldSend::State::needsYou;
                send.error = *reason;
                jobsNeedingYou.append(*step->loopID);
                continue;
            }
        }
        if (send.state == HeldSend::State::holding && step->status == QLatin1String("stale")) {
            send.state = HeldSend::State::needsYou;
            send.error = QStringLiteral("This draft changed. Review it again.");
            if (step->loopID)
                jobsNeedingYou.append(*step->loopID);
        }
    }
    setHeldSends(held);
    if (jobsNeedingYou.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    editLoops([&](QList<Loop> &loops) {
        for (const QString &loopID : jobsNeedingYou) {
            if (const auto at = index(loopID))
                LoopLifecycle::transition(loops[*at], LoopState::needsYou, now);
        }
    });
}

} // namespace Corvick
