#include "CorvickCore/Routines/RoutineStore.hpp"

#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Routines/RepeatingRoutines.hpp"
#include "CorvickCore/Routines/RoutineLibrary.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick::RoutineStore {

using PolicyKit::Routine;
using PolicyKit::RoutineTrigger;

namespace {

[[noreturn]] void fail(const QString &sentence)
{
    throw CorvickError(sentence);
}

const QString kUnavailable = QStringLiteral("Routine unavailable");
const QString kReadOnly = QStringLiteral("Store is read only");
const QString kCouldNotSave = QStringLiteral("Couldn't save routine");
const QString kInvalidRepeat = QStringLiteral("Choose a valid repeat schedule.");

std::optional<qsizetype> firstRoutine(const Store &store, const QString &routineID)
{
    const QList<Routine> &routines = store.routines();
    for (qsizetype i = 0; i < routines.size(); ++i)
        if (routines.at(i).id() == routineID)
            return i;
    return std::nullopt;
}

bool hasInvalidRepeat(const Routine &routine)
{
    const auto *repeating = std::get_if<RoutineTrigger::Repeating>(&routine.trigger.value);
    return repeating && !repeating->rule.isValid();
}

Routine fromObservation(const Observation &observation)
{
    RoutineTrigger::Context context;
    if (observation.requestType)
        context.requestType = toWord(*observation.requestType);
    context.placeAddress = observation.placeAddress;
    return Routine(
        QStringLiteral("observation:") + observation.id, QString(), observation.name, RoutineTrigger{context},
        observation.projectID, {observation.text}, {PolicyKit::ActionClass::Draft, PolicyKit::ActionClass::Send},
        {PolicyKit::RecipientClass(observation.role ? toWord(*observation.role) : QStringLiteral("unknown"))},
        Routine::Status::Proposed, {});
}

} // namespace

void proposeRoutine(Store &store, Routine routine, bool saveImmediately)
{
    if (store.readOnly() || firstRoutine(store, routine.id()))
        fail(kUnavailable);
    routine.status = Routine::Status::Proposed;
    routine.version = routine.contentVersion();
    store.editRoutines([&](QList<Routine> &routines) { routines.append(routine); });
    if (saveImmediately && !store.save())
        fail(QStringLiteral("Could not save routine"));
}

void applyRoutine(Store &store, Routine routine, const QTimeZone &zone)
{
    if (store.readOnly())
        fail(kReadOnly);
    if (const auto at = firstRoutine(store, routine.id())) {
        const Routine::Status status = store.routines().at(*at).status;
        if (status == Routine::Status::Active || status == Routine::Status::Paused)
            return;
    }
    if (const auto *context = std::get_if<RoutineTrigger::Context>(&routine.trigger.value)) {
        if (!context->requestType || (!routine.projectID && !context->placeAddress))
            fail(QStringLiteral("Choose a request type and project or place before turning on this routine"));
    }
    if (hasInvalidRepeat(routine))
        fail(kInvalidRepeat);
    RepeatingRoutines::seedRepeat(store, routine, store.clock().now(), zone);
    routine.status = Routine::Status::Active;
    routine.version = routine.contentVersion();
    store.editRoutines([&](QList<Routine> &routines) {
        if (const auto at = firstRoutine(store, routine.id()))
            routines[*at] = routine;
        else
            routines.append(routine);
    });
    store.trustLadder().routineChanged(routine.id(), routine.version);
    if (!store.save())
        fail(kCouldNotSave);
}

void updateRoutine(Store &store, Routine routine, const QTimeZone &zone)
{
    const auto at = store.readOnly() ? std::nullopt : firstRoutine(store, routine.id());
    if (!at)
        fail(kUnavailable);
    if (hasInvalidRepeat(routine))
        fail(kInvalidRepeat);
    routine.version = routine.contentVersion();
    if (routine.version != store.routines().at(*at).version) {
        RepeatingRoutines::seedRepeat(store, routine, store.clock().now(), zone);
        PromotionOffers::clearRoutineOffers(store, routine.id());
        cancelHeld(store, routine.id());
        store.trustLadder().routineChanged(routine.id(), routine.version);
    }
    store.editRoutines([&](QList<Routine> &routines) { routines[*at] = routine; });
    if (!store.save())
        fail(kCouldNotSave);
}

void pauseRoutine(Store &store, const QString &routineID, bool paused, const QTimeZone &zone)
{
    const auto at = store.readOnly() ? std::nullopt : firstRoutine(store, routineID);
    if (!at)
        return;
    Routine routine = store.routines().at(*at);
    if (paused) {
        cancelHeld(store, routineID);
        routine.status = Routine::Status::Paused;
    } else {
        routine.status = Routine::Status::Active;
    }
    updateRoutine(store, routine, zone);
}

void removeRoutine(Store &store, const QString &routineID)
{
    if (store.readOnly())
        fail(kReadOnly);
    if (firstRoutine(store, routineID))
        store.editRoutines([&](QList<Routine> &routines) {
            routines.removeIf([&](const Routine &r) { return r.id() == routineID; });
        });
    store.trustLadder().removeRoutine(routineID);
    PromotionOffers::clearRoutineOffers(store, routineID);
    cancelHeld(store, routineID);
    if (!store.save())
        fail(kCouldNotSave);
}

QList<Routine> routineProposals(const Store &store)
{
    QList<Routine> built;
    for (const Observation &observation : store.observations()) {
        const bool reviewed =
            observation.status == Observation::Status::accepted || observation.status == Observation::Status::edited;
        const bool kind =
            observation.kind == Observation::Kind::playbook || observation.kind == Observation::Kind::decisionOwner;
        if (reviewed && kind)
            built.append(fromObservation(observation));
    }
    built.append(RoutineLibrary::starters());
    QSet<QString> stored;
    for (const Routine &routine : store.routines())
        stored.insert(routine.id());
    built.removeIf([&](const Routine &routine) { return stored.contains(routine.id()); });
    return built;
}

void recordRoutineRejection(Store &store, const Step &step)
{
    const GatewayPolicy policy = gatewayPolicy(store, step);
    for (const PolicyKit::RecipientClass &recipientClass : policy.recipientClasses) {
        const PolicyKit::TrustKey key(policy.routine.id(), PolicyKit::ActionClass::Send, recipientClass);
        store.trustLadder().recordRejection(key, policy.routine.version);
        try {
            store.promotionOffers().remove(PromotionOffers::identifier(key, policy.routine.version));
        } catch (const std::exception &) {
            // A key that cannot be written has no offer to withdraw.
        }
    }
}

void cancelHeld(Store &store, const QString &routineID)
{
    const auto holding = [&](const HeldSend &send) {
        return send.state == HeldSend::State::holding && send.routineID == routineID;
    };
    if (std::none_of(store.heldSends().cbegin(), store.heldSends().cend(), holding))
        return;
    store.editHeldSends([&](QList<HeldSend> &sends) {
        for (HeldSend &send : sends)
            if (holding(send))
                send.state = HeldSend::State::cancelled;
    });
}

void routineChanged(Store &store, const QString &routineID, const QString &version)
{
    if (store.readOnly())
        return;
    PromotionOffers::clearRoutineOffers(store, routineID);
    cancelHeld(store, routineID);
    store.trustLadder().routineChanged(routineID, version);
    store.save();
}

} // namespace Corvick::RoutineStore
