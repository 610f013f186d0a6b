// Character references in the text Slack and Basecamp deliver.
#pragma once

#include <QString>

namespace Corvick::WorkAppText {

// Replaces "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" (an ordinary space) and numeric
// references ("&#65;", "&#x41;") in one pass: the result is never scanned again. A number that is
// not a Unicode scalar value (beyond 32 bits, above U+10FFFF, a surrogate) stays as written, and
// "&#0;" becomes U+FFFD: a NUL would cut the text at the next C string or argument.
[[nodiscard]] QString decode(const QString &text);

} // namespace Corvick::WorkAppText
