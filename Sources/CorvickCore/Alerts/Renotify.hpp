// Putting jobs in front of the owner again: snoozes that ran out, meetings announced and reminded,
// urgent jobs repeated; and the notice that the model cannot be reached.
#pragma once

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Platform/Notifier.hpp"

#include <QDateTime>
#include <QString>

namespace Corvick {

class Store;

namespace Renotify {

// Posts the job at `index` as the store holds it (when there is a notifier) and stamps it.
void notify(Store &store, Notifier *notifier, qsizetype index, const QDateTime &now);

// The identifiers of the notices about a job: its own and its agent run's (a question, a draft).
[[nodiscard]] QStringList noticeIDs(const QString &loopID);

// Whether a checked conversation's job is news for the owner: it is open and asks something of him.
// One left waiting on the other side (the owner's own send read back, an "ok") or done tells him
// nothing he has to do.
[[nodiscard]] bool worthTelling(const Loop &loop);

// Whether a pass can ever pick the job, whatever the time and the settings: open, and snoozed, on
// the calendar, or of high or priority urgency.
[[nodiscard]] bool mayRenotify(const Loop &loop);

// One pass over the jobs at `positions` (which must hold every job `mayRenotify` accepts), in that
// order. Changes memory only; the cycle saves.
void renotify(Store &store, Notifier *notifier, const Config &config, const QDateTime &now,
              const QList<qsizetype> &positions);

// The model-unreachable notice: identifier "corvick-error", its body cut to 200 characters.
[[nodiscard]] NotificationRequest claudeDownNotice(const QString &error);

} // namespace Renotify
} // namespace Corvick
