/*
 * Changes held sends and drafts in the store's memory, then saves, undoing its own change and
 * throwing when the save fails. A schedule records the step's revision, payload hash and approval,
 * which the release pass compares with the step again when the time comes. Editing a draft cancels
 * its schedule before raising the revision, so an approval of the old text cannot match the new
 * one.
 */
#include "CorvickCore/Gateway/ScheduledSends.hpp"

#include "CorvickCore/Context/Corrections.hpp"
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"

namespace Corvick::ScheduledSends {

namespace {

const QString kChooseFutureTime = QStringLiteral("Review this draft and choose a future time.");
const QString kReviewAgain = QStringLiteral("Review this draft again.");

[[noreturn]] void fail(const QString &sentence)
{
    throw CorvickError(sentence);
}

// A send that is releasing is not active, so once the release pass has taken it, nothing here can
// cancel or replace it.
bool isActive(const HeldSend &send)
{
    return send.state == HeldSend::State::holding || send.state == HeldSend::State::needsYou;
}

bool isActiveSchedule(const HeldSend &send)
{
    return send.kind() == HeldSend::Kind::scheduled && isActive(send);
}

// The release pass hashes the step with these same arguments. If the two differed, every schedule
// would come back to the owner as a changed draft.
QString sendHash(const Step &step)
{
    return SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}.hash();
}

// Cancelling only the first match is enough because scheduleSend cancels the step's active sends
// before it adds a new one. A failed save throws through to the caller.
void cancelActiveSchedule(Store &store, const QString &stepID)
{
    if (const auto schedule = activeSchedule(store, stepID))
        cancelScheduledSend(store, schedule->id);
}

} // namespace

void scheduleSend(Store &store, const QString &stepID, const Approval &approval, const QDateTime &at,
                  const QDateTime &now)
{
    if (store.readOnly() || store.isDemoData() || !store.setupCompletedAt())
        fail(kChooseFutureTime);
    // A time equal to now is refused too.
    if (!(at > now))
        fail(kChooseFutureTime);
    const auto index = store.approvalIndex(stepID);
    if (!index)
        fail(kChooseFutureTime);
    const Step step = store.steps().at(*index);
    if (!step.awaitsApproval())
        fail(kChooseFutureTime);
    if (approval.stepID != step.id || approval.revision != step.revision ||
        approval.conversationVersion != step.conversationVersion)
        fail(kChooseFutureTime);
    // A hashing failure passes to the caller from here, before anything in the store has changed.
    const QString hash = sendHash(step);
    if (approval.payloadHash != hash)
        fail(kChooseFutureTime);
    const auto partyName = [&store](const QString &conversationID) {
        return StoreParties::partyNames(store).value(conversationID, QStringLiteral("Someone"));
    };
    ApprovalGate::validate(approval, step, store.conversations(), store.steps(), store.endpoints(), partyName,
                           &store.conversationIndex());

    // The whole list is kept for rollback, since the edit below can change several sends as well
    // as append one.
    const QList<HeldSend> heldBefore = store.heldSends();
    HeldSend scheduled;
    scheduled.stepID = step.id;
    scheduled.revision = approval.revision;
    scheduled.payloadHash = hash;
    scheduled.heldSince = now;
    scheduled.releaseAt = at;
    scheduled.setKind(HeldSend::Kind::scheduled);
    scheduled.approval = approval;
    store.editHeldSends([&](QList<HeldSend> &sends) {
        for (HeldSend &send : sends) {
            // Undo holds are cancelled along with schedules, so the step cannot go out twice. The
            // new send is appended after the loop, or it would cancel itself.
            if (send.stepID == step.id && isActive(send)) {
                send.state = HeldSend::State::cancelled;
                send.approval.reset();
            }
        }
        sends.append(scheduled);
    });
    store.editStep(*index, [&](Step &edited) { edited.proposedSendAt.reset(); });
    if (!store.save()) {
        // Both edits are put back, so memory again agrees with the last successful save.
        store.editStep(*index, [&](Step &edited) { edited.proposedSendAt = step.proposedSendAt; });
        store.setHeldSends(heldBefore);
        fail(QStringLiteral("Couldn't save the scheduled send."));
    }
}

void rescheduleSend(Store &store, const QString &heldSendID, const QDateTime &at, const QDateTime &now)
{
    if (store.readOnly() || !(at > now))
        fail(kChooseFutureTime);
    const QList<HeldSend> &held = store.heldSends();
    const auto found = std::find_if(held.cbegin(), held.cend(), [&](const HeldSend &send) {
        // A schedule already handed back to the owner cannot be moved; it needs a fresh approval
        // through scheduleSend.
        return send.id == heldSendID && send.kind() == HeldSend::Kind::scheduled &&
               send.state == HeldSend::State::holding;
    });
    if (found == held.cend())
        fail(kChooseFutureTime);
    const qsizetype position = found - held.cbegin();
    const HeldSend before = *found;
    // heldSince keeps its old value on purpose of the release check: a message that arrived after
    // the first scheduling still stops the send, even if it came before this move.
    store.editHeldSend(position, [&](HeldSend &edited) { edited.releaseAt = at; });
    if (!store.save()) {
        store.editHeldSend(position, [&](HeldSend &edited) { edited = before; });
        fail(QStringLiteral("Couldn't save the new time."));
    }
}

std::optional<HeldSend> activeSchedule(const Store &store, const QString &stepID)
{
    for (const HeldSend &send : store.heldSends())
        if (send.stepID == stepID && isActiveSchedule(send))
            return send;
    return std::nullopt;
}

void cancelScheduledSend(Store &store, const QString &heldSendID)
{
    if (store.readOnly())
        return;
    const QList<HeldSend> &held = store.heldSends();
    const auto found = std::find_if(held.cbegin(), held.cend(), [&](const HeldSend &send) {
        return send.id == heldSendID && isActiveSchedule(send);
    });
    if (found == held.cend())
        return;
    const qsizetype position = found - held.cbegin();
    // A copy, not a reference: the edit changes the element, and the rollback needs its old state
    // and approval.
    const HeldSend before = *found;
    store.editHeldSend(position, [](HeldSend &edited) {
        edited.state = HeldSend::State::cancelled;
        edited.approval.reset();
    });
    if (!store.save()) {
        store.editHeldSend(position, [&](HeldSend &edited) { edited = before; });
        fail(QStringLiteral("Couldn't cancel the scheduled send."));
    }
}

std::optional<QDateTime> proposedScheduleTime(const Store &store, const Step &step, const QDateTime &now)
{
    if (!step.proposedSendAt || !(*step.proposedSendAt > now))
        return std::nullopt;
    // Any state counts here, unlike in activeSchedule, so a proposal does not come back after the
    // owner cancels the schedule made for the step.
    const bool everScheduled =
        std::any_of(store.heldSends().cbegin(), store.heldSends().cend(),
                    [&](const HeldSend &s) { return s.stepID == step.id && s.kind() == HeldSend::Kind::scheduled; });
    if (everScheduled)
        return std::nullopt;
    return step.proposedSendAt;
}

void noteDraftEdit(Store &store, const QString &stepID, const QString &newTo, const QString &newBody)
{
    // The cancellation is passed as a callback, leaving Corrections to decide when it runs.
    Corrections::noteDraftEdit(store, stepID, newTo, newBody,
                               [&store](const QString &id) { cancelActiveSchedule(store, id); });
}

void saveDraftEdit(Store &store, const QString &stepID, const QString &body, const QString &recipient)
{
    if (store.readOnly())
        fail(kReviewAgain);
    const auto found = store.approvalIndex(stepID);
    if (!found)
        fail(kReviewAgain);
    const Step before = store.steps().at(*found);
    if (!before.awaitsApproval())
        fail(kReviewAgain);
    if (body == before.body && recipient == before.to)
        return;
    // A send of this revision may have left; reconciling it needs the revision it was sent as.
    if (Gateway::unresolvedAttempt(store.sendAttempts(), stepID))
        fail(QStringLiteral("Check the conversation before editing this draft."));

    // Cancelled while the draft is still unchanged: if this throws, the edit is abandoned and the
    // old text keeps its schedule.
    cancelActiveSchedule(store, stepID);
    noteDraftEdit(store, stepID, recipient, body);

    // The step is looked up again because the two calls above work on the store, and the earlier
    // index is not relied on after them.
    const auto index = store.approvalIndex(stepID);
    if (!index)
        fail(kReviewAgain);
    const Step remembered = store.steps().at(*index);
    store.editStep(*index, [&](Step &step) {
        step.body = body;
        step.to = recipient;
        step.destinations = {recipient};
        // An approval given for revision 3 no longer matches once this makes it 4, and
        // scheduleSend then refuses it.
        step.revision += 1;
        step.error = QStringLiteral("You edited this, so it needs approving again.");
    });
    if (!store.save()) {
        store.editStep(*index, [&](Step &edited) { edited = remembered; });
        fail(QStringLiteral("Couldn't save this edit."));
    }
}

} // namespace Corvick::ScheduledSends
