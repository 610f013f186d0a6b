#include "CorvickCore/Gateway/UndoHolds.hpp"

#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "PolicyKit/TrustLadder.hpp"

#include <algorithm>
#include <cmath>

namespace Corvick::UndoHolds {

namespace {

// Whether the ladder holds a send record at the automatic level: for `routine` at its current
// version, or for any routine when none is named.
bool automaticSendEarned(const PolicyKit::TrustLadder &ladder, const PolicyKit::Routine *routine)
{
    const auto &records = ladder.records();
    return std::any_of(records.cbegin(), records.cend(), [&](const auto &entry) {
        const auto &[key, record] = entry;
        return key.actionClass() == PolicyKit::ActionClass::Send && record.level() == PolicyKit::TrustLevel::Auto &&
               (!routine || (key.routineID() == routine->id() && record.routineVersion() == routine->version));
    });
}

} // namespace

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
    // The preview hashed this very request (the step's "send" envelope) and changed nothing since.
    const QString &hash = preview.payloadHash;

    HeldSend hold;
    hold.stepID = step.id;
    hold.revision = step.revision;
    hold.payloadHash = hash;
    hold.routineID = policy.routine.id();
    hold.routineVersion = policy.routine.version;
    hold.heldSince = now;
    hold.releaseAt = now.addMSecs(qint64(std::llround(preview.autoHold->toSeconds() * 1000.0)));
    store.appendHeldSend(hold);
    if (!store.save())
        throw CorvickError(QStringLiteral("Couldn't save undo hold"));
    return true;
}

bool mayHoldAny(const Store &store)
{
    return store.setupCompletedAt() && !store.readOnly() && automaticSendEarned(store.trustLadder(), nullptr);
}

QSet<QString> automaticSendRoutines(const Store &store)
{
    QSet<QString> routines;
    if (!store.setupCompletedAt() || store.readOnly())
        return routines;
    for (const auto &[key, record] : store.trustLadder().records()) {
        if (key.actionClass() == PolicyKit::ActionClass::Send && record.level() == PolicyKit::TrustLevel::Auto)
            routines.insert(key.routineID());
    }
    return routines;
}

bool mayHold(const Step &step, const QSet<QString> &automaticSendRoutines)
{
    // A step its routine does not govern gets the manual policy.
    static const QString manual = GatewayPolicy::manualRoutine().id();
    return (step.routineID && automaticSendRoutines.contains(*step.routineID)) ||
           automaticSendRoutines.contains(manual);
}

bool offer(Gateway &gateway, const QString &stepID, const QDateTime &now)
{
    Store &store = gateway.store();
    if (!mayHoldAny(store))
        return false;
    const auto index = store.approvalIndex(stepID);
    if (!index)
        return false;
    const GatewayPolicy policy = gateway.policy(store.steps().at(*index));
    if (!automaticSendEarned(store.trustLadder(), &policy.routine))
        return false;
    return holdIfAutoSendable(gateway, stepID, now);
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
    store.editHeldSend(position, [](HeldSend &edited) { edited.state = HeldSend::State::cancelled; });
    if (!store.save())
        throw CorvickError(QStringLiteral("Couldn't save undo"));
}

} // namespace Corvick::UndoHolds
