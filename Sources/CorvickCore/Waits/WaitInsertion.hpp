// Starting a wait after a step went out: when the sent text asks something or another step still
// depends on it, the job waits on the party's reply and the dependent steps wait on the answer.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace Corvick {

class Store;

// Adds the watching wait "wait:<step id>" for the confirmed party the done step went to, ties the
// step's dependents to the wait (open drafts are put off as "after:" copies), and puts the job in
// "waitingOnThem" until the nudge time, computed in the owner's `zone`. Anything not met (a
// read-only store, a step not done, a done job, a nudge, an existing wait, nothing asked and
// nothing depending, no matching party) leaves everything as it was. Changes memory only.
void insertWaitIfNeeded(Store &store, const QString &afterStepID, const QDateTime &at,
                        const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace Corvick
