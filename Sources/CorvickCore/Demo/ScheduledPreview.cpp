// The scheduled-task preview.
#include "CorvickCore/Demo/ScheduledPreview.hpp"

#include "CorvickCore/AgentPlan/Composer.hpp"
#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Error.hpp"

#include "PolicyKit/RepeatRule.hpp"
#include "PolicyKit/Routine.hpp"

#include <algorithm>

namespace Corvick::ScheduledPreview {

namespace {

const QString routineID = QStringLiteral("scheduled-monthly");

void scheduleFirstDraft(Store &store, const QDateTime &now, const QTimeZone &zone)
{
    const auto found = std::find_if(store.steps().cbegin(), store.steps().cend(), [](const Step &step) {
        return step.kind == StepKind::draft && step.awaitsApproval();
    });
    if (found == store.steps().cend() || !found->loopID)
        return;
    const std::optional<qsizetype> loopAt = store.index(*found->loopID);
    if (!loopAt)
        return;
    const Step step = *found;
    store.editLoop(*loopAt, [&](Loop &edited) { edited.urgency = Urgency::normal; });
    const QString hash = SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}.hash();

    HeldSend held;
    held.stepID = step.id;
    held.revision = step.revision;
    held.payloadHash = hash;
    held.heldSince = now;
    held.releaseAt = SendLaterPresets::options(now, zone).last().at;
    held.state = HeldSend::State::holding;
    held.setKind(HeldSend::Kind::scheduled);
    held.approval = StoreViews::approval(step);
    store.editHeldSends([&](QList<HeldSend> &sends) { sends.append(held); });
}

PolicyKit::Routine monthlyRoutine()
{
    using namespace PolicyKit;
    RoutineTrigger trigger;
    trigger.value = RoutineTrigger::Repeating{RepeatRule{RepeatRule::Monthly{1}, 9, 0}};
    Routine routine(routineID, QString(), QStringLiteral("Monthly rent reminders"), trigger, std::nullopt,
                    {QStringLiteral("Draft rent reminders for review")}, {ActionClass::Draft, ActionClass::Send},
                    {RecipientClass(QStringLiteral("unknown"))}, Routine::Status::Active, {});
    routine.version = routine.contentVersion();
    return routine;
}

} // namespace

void install(Store &store, const QTimeZone &zone)
{
    if (!store.isDemoData())
        return;
    const auto &held = store.heldSends();
    if (std::any_of(held.cbegin(), held.cend(),
                    [](const HeldSend &send) { return send.kind() == HeldSend::Kind::scheduled; }))
        return;
    const auto &routines = store.routines();
    if (std::any_of(routines.cbegin(), routines.cend(),
                    [](const PolicyKit::Routine &r) { return r.id() == routineID; }))
        return;

    const QDateTime now = store.clock().now();
    scheduleFirstDraft(store, now, zone);

    const QString reminderID =
        Composer::createComposerLoop(store, QStringLiteral("Review rent reminder drafts"), QStringLiteral("claude"),
                                     now.addSecs(86400), QStringLiteral("remind"), now, false);
    if (const std::optional<qsizetype> at = store.index(reminderID))
        store.editLoop(*at, [&](Loop &edited) { edited.title = QStringLiteral("Scheduled task"); });

    const PolicyKit::Routine routine = monthlyRoutine();
    store.editRoutines([&](QList<PolicyKit::Routine> &list) { list.append(routine); });

    if (!store.save())
        throw CorvickError(QStringLiteral("Couldn't save scheduled preview."));
}

} // namespace Corvick::ScheduledPreview
