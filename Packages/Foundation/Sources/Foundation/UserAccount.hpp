// The logged-in user's entry in the account database.
#pragma once

#include <QString>

namespace Foundation::UserAccount {

// The account's GECOS field as written (comma-separated; the first field is the full name); empty
// when the account has none or cannot be read.
[[nodiscard]] QString gecos();

// The account's login name; empty when it cannot be read.
[[nodiscard]] QString loginName();

} // namespace Foundation::UserAccount
