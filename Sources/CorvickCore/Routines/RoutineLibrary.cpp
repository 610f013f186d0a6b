#include "CorvickCore/Routines/RoutineLibrary.hpp"

namespace Corvick::RoutineLibrary {

using namespace PolicyKit;

namespace {

Routine starter(const char *id, const char *title, RoutineTrigger trigger, QStringList rules,
                std::set<ActionClass> actions, QList<RecipientClass> classes, std::set<HardFloor> floors = {})
{
    return Routine(QString::fromUtf8(id), QString(), QString::fromUtf8(title), std::move(trigger), std::nullopt,
                   std::move(rules), std::move(actions), std::move(classes), Routine::Status::Proposed,
                   std::move(floors));
}

RoutineTrigger onSource(const char *source, const char *pattern)
{
    return RoutineTrigger{RoutineTrigger::Source{QString::fromUtf8(source), QString::fromUtf8(pattern)}};
}

} // namespace

const QList<Routine> &starters()
{
    static const QList<Routine> list{
        starter("lead-callback", "Lead callback", onSource("*", "call"),
                {QStringLiteral("Offer a callback in the existing conversation. Do not promise a time."),
                 QStringLiteral("Reply: Thanks for reaching out. When is a good time to call?")},
                {ActionClass::Draft, ActionClass::Send}, {"lead"}),
        starter(
            "maintenance", "Tenant maintenance triage", onSource("*", "repair"),
            {QStringLiteral("Gather the issue and access details. Escalate emergencies. Never authorize spending.")},
            {ActionClass::Draft, ActionClass::Send}, {"tenant"}),
        starter("estimate-owner", "Vendor estimate \u2192 owner approval", onSource("mail", "estimate"),
                {QStringLiteral("Find the decision owner. Draft the estimate for their approval. Money always needs "
                                "approval.")},
                {ActionClass::Draft, ActionClass::Send}, {"vendor", "owner"}, {HardFloor::Money}),
        starter("meeting-prep", "Meeting prep", RoutineTrigger{RoutineTrigger::Schedule{std::nullopt, 8, 0}},
                {QStringLiteral("Prepare context for the next meeting. Return a result, never contact attendees.")},
                {ActionClass::Draft}, {"unknown"}),
        starter("bill-due", "Bill due \u2192 task", onSource("mail", "due"),
                {QStringLiteral("Create a task to review the bill. Never pay or promise payment.")},
                {ActionClass::Draft}, {"vendor"}, {HardFloor::Money}),
        starter("waiting-nudge", "Waiting-on-them nudge", RoutineTrigger{RoutineTrigger::NextCheck{}},
                {QStringLiteral("Reply in the existing conversation only."),
                 QStringLiteral("Reply: Just checking in. Do you have an update?")},
                {ActionClass::Draft, ActionClass::Send}, {"customer"}),
    };
    return list;
}

} // namespace Corvick::RoutineLibrary
