// The initials an avatar shows for a name.
#pragma once

#include <QString>

namespace Corvick::Kit::Avatar {

// The first grapheme of the first two space-separated words that start with a letter, upper-cased;
// empty when no word starts with a letter.
[[nodiscard]] QString initials(const QString &name);

} // namespace Corvick::Kit::Avatar
