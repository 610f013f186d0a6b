// The plain lines a chat proposal card shows for its fields, and the date text of a field value.
#pragma once

#include "CorvickCore/Domain/People.hpp"

#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace Corvick::ChatUI {

// The keys that get a line on a card, in the order the lines are shown.
[[nodiscard]] const QStringList &fieldLineKeys();

// A value read as an internet date-time ("2025-03-05T15:00:00Z" or with "+hh:mm"/"-hh:mm") shown
// as "Mar 5, 2025 at 3:00 PM" in `zone`; anything else (fractions, no zone, a bare or impossible
// date) comes back unchanged.
[[nodiscard]] QString dateText(const QString &value, const QTimeZone &zone);

// The card line of one field: "Business: …", "When: …", "Remind me", … or the value unchanged for
// a key without its own wording.
[[nodiscard]] QString chatFieldLine(const QString &key, const QString &value, const ProjectIndex &projects,
                                    const QTimeZone &zone);

} // namespace Corvick::ChatUI
