#include "CorvickCore/Gateway/UndoHolds.hpp"

#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <cmath>

namespace Corvick::UndoHolds {

bool holdIfAutoSendable(Gateway &gateway, const QString &stepID, const QDateTime &now)
{
    Store &store = gateway.store();
    if (!store.setupCompletedAt() || store.readOnly())
        return false;
    const QList<HeldSend> &held = store.heldSends();
    if (std::any_of(held.cbegin(), held.cend(), [&](const HeldSend &send) { return send.stepID == stepID; }))
        return false;
    if (!store.approvalIndex(stepID))
        return false;
    const Gateway::Preview preview = gateway.preview(stepID);
    if (!preview.autoHold)
        return false;
    // Looked up again: the preview runs the policy, which may read (never change) the store.
    const Step step = store.steps().at(*store.approvalIndex(stepID));
    const GatewayPolicy policy = gateway.policy(step);
    const QString hash = SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}.hash();

    HeldSend hold;
    hold.stepID = step.id;
    hold.revision = step.revision;
    hold.payloadHash = hash;
    hold.routineID = policy.routine.id();
    hold.routineVersion = policy.routine.version;
    hold.heldSince = now;
    hold.releaseAt = now.addMSecs(qint64(std::llround(preview.autoHold->toSeconds() * 1000.0)));
    store.editHeldSends([&](QList<HeldSend> &sends) { sends.append(hold); });
    if (!store.save())
        throw CorvickError(QStringLiteral("Couldn't save undo hold"));
    return true;
}

void undoHeldSend(Store &store, const QString &heldSendID)
{
    if (store.readOnly())
        return;
    const QList<HeldSend> &held = store.heldSends();
    const auto found = std::find_if(held.cbegin(), held.cend(), [&](const HeldSend &send) {
        return send.id == heldSendID && send.state == HeldSend::State::holding;
    });
    if (found == held.cend())
        return;
    const qsizetype position = found - held.cbegin();
    store.editHeldSends([&](QList<HeldSend> &sends) { sends[position].state = HeldSend::State::cancelled; });
    if (!store.save())
        throw CorvickError(QStringLiteral("Couldn't save undo"));
}

} // namespace Corvick::UndoHolds
