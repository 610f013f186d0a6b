// The text rules of the vault library on top of Foundation's: the front-matter trims, the two index
// keys and the stored time text.
#pragma once

#include "Foundation/Text.hpp"

#include <QString>

namespace VaultKit::Text {

// Space separators and tabs, the "spaces" of front matter and fences; line breaks are not spaces.
[[nodiscard]] bool isSpace(QChar c);
[[nodiscard]] inline QString trimSpaces(const QString &text)
{
    return Foundation::Text::trimSpacesAndTabs(text);
}
// Every `c` removed from both ends.
[[nodiscard]] QString trimCharacter(const QString &text, QChar c);
// Unicode white space, line breaks included.
[[nodiscard]] inline QString trimWhiteSpace(const QString &text)
{
    return text.trimmed();
}

// Unicode general categories L* and N*: the \p{L} and \p{N} of the parser's patterns.
[[nodiscard]] bool isLetterOrNumber(char32_t c);

// Name key: white space trimmed, then fully lower-cased without locale rules.
[[nodiscard]] QString nameKey(const QString &text);
// Link key: the name key without one final ".md".
[[nodiscard]] QString linkKey(const QString &text);

using Foundation::Text::graphemePrefix;
using Foundation::Text::lessUtf8;

} // namespace VaultKit::Text
