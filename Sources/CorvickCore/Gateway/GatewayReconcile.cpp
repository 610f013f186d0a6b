// Reconciliation of sends whose outcome stayed unknown, and the counting of the owner's approvals
// on the trust ladder.
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QPointer>

namespace Corvick {

// Settles sends whose outcome stayed unknown and counts approvals of routine sends. The coroutine
// finds the step's unresolved attempt, asks the sender what became of it, and passes a definite
// answer to markReconciled(), which updates the attempt, step, loop and claim in the store before
// it writes the audit row. Approval counting is separate: finish() calls it after an accepted send
// that carried an approval, and it feeds the trust ladder and the store's set of promotion offers.
QCoro::Task<void> Gateway::reconcile(QString stepID, std::shared_ptr<OutboundSender> sender)
{
    // The gateway can be destroyed while the coroutine is suspended, so no member may be touched
    // after the await until this pointer has been tested.
    const QPointer<Gateway> self(this);
    const auto index = m_store.approvalIndex(stepID);
    if (!index)
        co_return;
    const auto attemptIndex = unresolvedAttempt(m_store.sendAttempts(), stepID);
    if (!attemptIndex)
        co_return;
    // Copied, because the store's list may change while the sender is being asked.
    const SendAttempt attempt = m_store.sendAttempts().at(*attemptIndex);
    // An attempt stored without its request gets one rebuilt from the step as it stands now.
    const SendRequest request =
        attempt.request ? *attempt.request
                        : SendRequest{m_store.steps().at(*index), QStringLiteral("send"), std::nullopt, std::nullopt};
    const Reconciliation answer = co_await sender->reconcile(attempt, request);
    if (!self)
        co_return;
    switch (answer.kind) {
    case Reconciliation::Kind::accepted:
        markReconciled(stepID, true, answer.providerID);
        break;
    case Reconciliation::Kind::notSent:
        markReconciled(stepID, false, std::nullopt);
        break;
    // The attempt stays unresolved, so a later call can ask again.
    case Reconciliation::Kind::stillUnknown:
        break;
    }
}

void Gateway::markReconciled(const QString &stepID, bool sent, const std::optional<QString> &providerID)
{
    Store &store = m_store;
    // While a send is in flight, finish() settles the step, not this method.
    if (m_inFlight.contains(stepID))
        return;
    const auto index = store.approvalIndex(stepID);
    if (!index)
        return;
    // Looked up afresh, since the attempt may have been resolved during the await.
    const auto attemptIndex = unresolvedAttempt(store.sendAttempts(), stepID);
    if (!attemptIndex)
        return;
    const Step &step = store.steps().at(*index);
    // An answer about revision 2 must not settle a step since edited to revision 3.
    if (store.sendAttempts().at(*attemptIndex).revision != step.revision)
        throw CorvickError(QStringLiteral("Reconcile the original revision first."));
    const QString key = claimKey(step);
    const QDateTime now = store.clock().now();

    store.editSendAttempt(*attemptIndex, [&](SendAttempt &attempt) {
        // Without a new provider ID, the one already recorded stays.
        if (providerID)
            attempt.providerID = providerID;
        attempt.reconciledAt = now;
        attempt.reconciledOutcome = sent ? SendOutcome::accepted : SendOutcome::failed;
    });
    store.editStep(*index, [&](Step &step) {
        StepLifecycle::settle(step, sent ? StepStatus::sent : StepStatus::failed);
        step.error.reset();
    });
    // Taken after the settle, so the audit row carries the step's final status.
    const Step reconciled = store.steps().at(*index);
    if (sent) {
        if (const auto loopIndex = reconciled.loopID ? store.index(*reconciled.loopID) : std::nullopt) {
            store.editLoop(*loopIndex, [&](Loop &loop) {
                loop.sentAt = now;
                LoopLifecycle::transition(loop, LoopState::waitingOnThem, now);
            });
        }
        if (insertWait)
            insertWait(stepID, now);
    }
    const QString state = sent ? QStringLiteral("accepted") : QStringLiteral("failed");
    if (!store.save(Store::ClaimUpdate{key, state}))
        throw CorvickError(QStringLiteral("Couldn't save the check."));
    store.audit(stepID, QStringLiteral("reconciled"), {sent ? QStringLiteral("sent") : QStringLiteral("not sent")},
                SendRequest{reconciled, QStringLiteral("send"), std::nullopt, std::nullopt});
}

void Gateway::recordUserApproval(const Step &step, bool edited)
{
    const GatewayPolicy context = policy(step);
    const PolicyKit::Routine &routine = context.routine;
    // Counts only when the policy resolved to the step's own routine and that routine may send.
    if (!step.routineID || *step.routineID != routine.id() ||
        !routine.allowedActions.contains(PolicyKit::ActionClass::Send))
        return;
    QSet<QString> &offers = m_store.promotionOffers();
    for (const PolicyKit::RecipientClass &recipientClass : context.recipientClasses) {
        const PolicyKit::TrustKey key(routine.id(), PolicyKit::ActionClass::Send, recipientClass);
        try {
            if (edited) {
                // An edit withdraws the key's offer, whatever version it was made under.
                offers.removeIf([&](const QString &offer) { return PromotionOffers::key(offer) == key; });
            }
            // Offers are identified by key and routine version, and the set keeps a repeated one
            // once.
            if (m_store.trustLadder().recordApproval(key, routine.version, edited))
                offers.insert(PromotionOffers::identifier(key, routine.version));
        } catch (const std::exception &) {
            // A key that cannot be written is skipped; counting never fails the send.
        }
    }
}

} // namespace Corvick
