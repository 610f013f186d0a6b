// The pure rules of waits on a party's reply: whether a sent text asks something, the wait's
// title, when to nudge, and the short texts the screens show about a wait.
#pragma once

#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace Corvick::WaitPolicy {

// True when the text holds a "?" or one of the asking phrases as whole words.
[[nodiscard]] bool asks(const QString &text);

// "Wait for <short name>'s <times|approval|estimate|reply>", the thing picked by plain substring
// tests on the lower-cased sent text.
[[nodiscard]] QString title(const QString &ask, const QString &name);

// When to nudge a party asked at `askedAt`, in the owner's zone with Saturday and Sunday off: a
// vendor after four working hours (09:00 to 17:00 on weekdays), anyone else at 09:00 on the next
// working day.
[[nodiscard]] QDateTime nudgeAt(std::optional<Relationship::Role> role, const QDateTime &askedAt,
                                const QTimeZone &zone = QTimeZone::systemTimeZone());

// One line about a wait step: ended, replied, overdue or still watching, times in `zone`.
[[nodiscard]] QString statusLine(const Step &step, const QDateTime &now,
                                 const QTimeZone &zone = QTimeZone::systemTimeZone());

// "Drafts when <short name> replies".
[[nodiscard]] QString dependentLine(const QString &name);

// The first piece of the name split at blanks (U+0020 only); the name itself when it has none, and
// the whole name, trimmed, when it holds no letter (a phone number).
[[nodiscard]] QString shortName(const QString &name);

// The text's words joined by single blanks, cut to 160 user-perceived characters.
[[nodiscard]] QString oneLine(const QString &text);

} // namespace Corvick::WaitPolicy
