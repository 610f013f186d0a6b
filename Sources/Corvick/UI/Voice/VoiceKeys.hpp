// The push-to-talk chord, defined once: the key handler, the field's help text and the settings'
// line all come from here. Desktops take Alt+Space for the window menu, so the chord is Ctrl+Space.
#pragma once

#include <QString>
#include <Qt>

namespace Corvick::Voice::VoiceKeys {

inline constexpr Qt::Key key = Qt::Key_Space;
inline constexpr Qt::KeyboardModifier modifier = Qt::ControlModifier;
// The key whose release lets go of the modifier.
inline constexpr Qt::Key modifierKey = Qt::Key_Control;

// "Ctrl+Space".
[[nodiscard]] QString chordText();
// "Click to talk, or hold Ctrl+Space. Esc cancels."
[[nodiscard]] QString helpText();
// "Ctrl+Space · Hold to talk"
[[nodiscard]] QString holdLine();

} // namespace Corvick::Voice::VoiceKeys
