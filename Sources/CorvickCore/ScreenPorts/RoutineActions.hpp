// What the Routines page asks of the engine: the evening batch's groups as the gateway rates them,
// sending a group the owner approved through the gateway and the application's senders, and a
// routine's schedule changed (stored, and the release timer armed again). The application implements it
// over the engine; tests over a gateway of their own.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include "PolicyKit/Routine.hpp"

#include <QList>
#include <QTimeZone>
#include <qcoro/qcorotask.h>

namespace Corvick {

class RoutineActions
{
public:
    virtual ~RoutineActions() = default;
    // The groups of drafts that may be approved together; changes nothing.
    [[nodiscard]] virtual QList<BatchGroup> batchGroups() = 0;
    // Sends each draft as the page showed it (`shown`, the group's steps then), one result per draft
    // in the given order: a draft changed since, or no longer batchable, is not sent. Throws as
    // the gateway does.
    virtual QCoro::Task<QList<BatchResult>> approveBatch(QList<Step> shown) = 0;
    // Stores the owner's change of a routine (RoutineStore::updateRoutine, saved) and times the
    // next release again. Throws as updateRoutine does, with nothing armed.
    virtual void updateRoutine(const PolicyKit::Routine &routine, const QTimeZone &zone) = 0;
};

} // namespace Corvick
