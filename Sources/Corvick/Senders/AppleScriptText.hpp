// Outside text placed inside AppleScript sources, escaped the one way every sender uses.
#pragma once

#include <QString>

namespace Corvick::AppleScriptText {

// The text for the inside of an AppleScript string literal: every backslash doubled first, then
// every double quote preceded by a backslash. Line breaks stay as they are, which AppleScript
// string literals accept.
[[nodiscard]] QString escaped(const QString &text);

// `text` escaped and between double quotes.
[[nodiscard]] QString quoted(const QString &text);

} // namespace Corvick::AppleScriptText
