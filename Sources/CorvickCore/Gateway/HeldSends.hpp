// What the screens say about held sends: the one-line label of an undo hold or a scheduled send,
// and the undo holds that went out on their own on a given day.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Corvick {

class Store;

namespace HeldSends {

// "Your text to Ann · Tue 9:00 AM" for a scheduled send whose step and job exist; otherwise
// "<routine title or id, or Scheduled> · <recipient or Reply>", plus " · <time sent>" once sent.
// Times are written in `zone` with English names.
[[nodiscard]] QString autoSendLabel(const Store &store, const HeldSend &send,
                                    const QTimeZone &zone = QTimeZone::systemTimeZone());

// The undo holds sent on the calendar day of `day` in `zone`, in store order.
[[nodiscard]] QList<HeldSend> autoSentReport(const Store &store, const QDateTime &day,
                                             const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace HeldSends
} // namespace Corvick
