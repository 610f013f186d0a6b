// The owner's first name as the account gives it.
#pragma once

#include <QString>

namespace Corvick::Owner {

// The first blank-separated word of the account's full user name, or "the user" when the account
// has none. Reads the account on every call.
[[nodiscard]] QString first();
// The full user name without surrounding blanks, or "the user" when the account has none.
[[nodiscard]] QString fullName();
// The same rule applied to a given full name.
[[nodiscard]] QString firstOf(const QString &fullName);
// The full user name of the logged-in account (the GECOS name field), possibly empty.
[[nodiscard]] QString fullUserName();
// The logged-in account's login name, possibly empty.
[[nodiscard]] QString loginName();

} // namespace Corvick::Owner
