#include "CorvickCore/Routines/GatewayPolicy.hpp"

#include "CorvickCore/Routines/RoutineMatching.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

using namespace PolicyKit;

Routine GatewayPolicy::manualRoutine()
{
    static const Routine manual(QStringLiteral("manual"), QStringLiteral("0"), QString(), RoutineTrigger{},
                                std::nullopt, {}, {ActionClass::Draft, ActionClass::Send},
                                {RecipientClass(QStringLiteral("unknown"))}, Routine::Status::Proposed, {});
    return manual;
}

namespace {

std::optional<HardFloor> requestFloor(RequestType type)
{
    switch (type) {
    case RequestType::vendorEstimate:
    case RequestType::payment:
        return HardFloor::Money;
    case RequestType::notice:
        return HardFloor::LeaseNotice;
    case RequestType::legal:
        return HardFloor::Legal;
    default:
        return std::nullopt;
    }
}

} // namespace

GatewayPolicy gatewayPolicy(const Store &store, const Step &step)
{
    // Only a routine's own step can be governed by it (tested below): a step of none is manual.
    if (!step.loopID || !step.routineID)
        return {};
    const auto index = store.index(*step.loopID);
    if (!index)
        return {};
    const Loop &loop = store.loops().at(*index);

    const Routine *governing = nullptr;
    for (const Routine &routine : store.routines()) {
        if (loop.handler == QStringLiteral("routine:") + routine.id() && routine.status == Routine::Status::Active &&
            (!routine.projectID || routine.projectID == loop.projectID)) {
            governing = &routine;
            break;
        }
    }
    if (!governing || step.routineID != governing->id())
        return {};

    GatewayPolicy policy;
    policy.routine = *governing;
    policy.floors = governing->floors;
    const auto frame = store.frames().constFind(loop.id);
    if (frame != store.frames().cend() && frame->requestType) {
        if (const auto floor = requestFloor(frame->requestType->value))
            policy.floors.insert(*floor);
    }
    policy.revoked = !governing->allowedActions.contains(ActionClass::Send);
    policy.recipientClasses = step.newRecipient.value_or(false)
                                  ? QList<RecipientClass>{RecipientClass(QStringLiteral("new"))}
                                  : RoutineMatching::recipientClasses(store, step.to, loop);
    const bool covered =
        std::any_of(policy.recipientClasses.cbegin(), policy.recipientClasses.cend(),
                    [&](const RecipientClass &cls) { return governing->recipientClasses.contains(cls); });
    if (!covered)
        return {};
    if (!step.runID && governing->rules.contains(QStringLiteral("Reply: ") + step.body)) {
        ProvenanceEntry entry;
        entry.source = ProvenanceSource::ApprovedMemory;
        entry.ref = QStringLiteral("routine:") + governing->id() + QLatin1Char('@') + governing->version;
        policy.provenance = QList<ProvenanceEntry>{entry};
    }
    for (const HeldSend &held : store.heldSends()) {
        if (held.stepID == step.id && held.revision == step.revision &&
            (held.state == HeldSend::State::holding || held.state == HeldSend::State::releasing)) {
            policy.heldSince = held.heldSince;
            break;
        }
    }
    return policy;
}

} // namespace Corvick
