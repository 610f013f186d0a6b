// Texts compared the way people see them: typographic quotes made plain and every run of white
// space made one blank. Letter case is kept.
#pragma once

#include <QString>

namespace Corvick::FlatText {

// U+2019 becomes "'", U+201C and U+201D become '"', white space runs (any Unicode white space,
// line breaks included) become one blank, and none is left at either end.
[[nodiscard]] QString flattened(const QString &text);

// Equal once flattened.
[[nodiscard]] inline bool same(const QString &a, const QString &b)
{
    return flattened(a) == flattened(b);
}

} // namespace Corvick::FlatText
