// Placing a finished piece of dictation into a field's text at the cursor, with a blank on either
// side only where one is needed. Positions are UTF-16 indices, as QString and text fields count.
#pragma once

#include <QString>

#include <utility>

namespace Corvick::VoiceText {

// The new text and the new cursor (just after the inserted piece and its trailing blank). Blank
// dictation leaves text and cursor unchanged; a cursor inside a character moves back to its start.
[[nodiscard]] std::pair<QString, qsizetype> insert(const QString &dictated, const QString &text, qsizetype cursor);

} // namespace Corvick::VoiceText
