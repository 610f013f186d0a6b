// The one normalisation of addresses: phone keys, endpoint keys, and the endpoint and
// conversation records that every recipient check goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick::Identity {

// The characters of `text` that are numbers in the Unicode sense (numeric type decimal, digit or
// numeric, Han numerals included), each a whole user-perceived character, taken unchanged.
[[nodiscard]] QStringList numericCharacters(const QString &text);
// The last ten numeric characters, or nothing when there are fewer than ten.
[[nodiscard]] std::optional<QString> phoneKey(const QString &text);

} // namespace Corvick::Identity
