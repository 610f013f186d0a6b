// The text rules of the vault library (it may not use the core's helpers): trims, the two index
// keys, byte-order comparison, grapheme prefixes and the stored time text.
#pragma once

#include <QString>

namespace VaultKit::Text {

// Space separators and tabs, the "spaces" of front matter and fences; line breaks are not spaces.
[[nodiscard]] bool isSpace(QChar c);
[[nodiscard]] QString trimSpaces(const QString &text);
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

// Ordering by Unicode scalar value: the byte order of the UTF-8 forms.
[[nodiscard]] bool lessUtf8(const QString &a, const QString &b);
// The first `count` user-perceived characters.
[[nodiscard]] QString graphemePrefix(const QString &text, int count);

// A double as the index stores times: the shortest text that reads back to the same value, in
// fixed notation, with ".0" on whole numbers.
[[nodiscard]] QString decimalText(double value);

} // namespace VaultKit::Text
