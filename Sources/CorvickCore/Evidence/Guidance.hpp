// The owner's own word on a job: a step he already did, a draft to the wrong person, a job that
// should wait, or any other instruction, kept on the job and acted on at once.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace Corvick {

class Store;

// Records the guidance on the job, settles its open drafts (the named one done by the owner, the
// others stale), moves the job to the state the kind calls for, clears its suggested reply and,
// with `replan`, its evaluation stamp so that it is judged afresh. A step the system already sent
// or handed over ("sent", "opened") keeps its status even when named as done by the owner. Waits
// are timed in `zone`. Nothing on a read-only store or for an unknown job. Saves; never throws.
void guide(Store &store, const QString &loopID, const std::optional<QString> &stepID, GuideKind kind,
           const QString &text, bool replan, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace Corvick
