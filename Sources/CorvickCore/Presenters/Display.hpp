// Labels for raw addresses and author or sender words: a phone number in its national form, an
// e-mail address unchanged, the owner's own iMessage, an agent's name.
#pragma once

#include <QString>
#include <optional>

namespace Corvick::Display {

// A "phone:", "email:" or "handle:" address as people read it; a ten-digit number (or eleven
// starting with 1) written with ASCII digits, "+-() ." becomes "(555) 010-0123".
[[nodiscard]] QString address(const QString &value);
// The contact's name when it has a letter and no "@", else the address's label.
[[nodiscard]] QString recipient(const QString &value, const std::optional<QString> &contact);
// "Your iMessage" for the owner's own service words, "Sender needed" for nothing, else the address.
[[nodiscard]] QString sender(const QString &value);
// The line a draft goes out on: the job's phone line by its name where the sender is that line's
// id and the line has a name, else `sender` above.
[[nodiscard]] QString line(const QString &sender, const std::optional<QString> &lineId,
                           const std::optional<QString> &lineName);
// "Claude" for an unnamed draft's author; any other author unchanged.
[[nodiscard]] QString author(const QString &value);

} // namespace Corvick::Display
