// What the Routines page asks of the engine: the evening batch's groups as the gateway rates them,
// sending a group the owner approved through the gateway and the application's senders, and
// arming the release timer again after a routine's schedule changed. The application implements it
// over the engine; tests over a gateway of their own.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QList>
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
    // A routine's send time changed: the next release is timed again.
    virtual void armScheduledRelease() = 0;
};

} // namespace Corvick
