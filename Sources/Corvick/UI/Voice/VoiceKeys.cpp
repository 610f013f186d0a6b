// The chord's texts, written from the chord itself.
#include "Corvick/UI/Voice/VoiceKeys.hpp"

#include <QKeySequence>

namespace Corvick::Voice::VoiceKeys {

QString chordText()
{
    return QKeySequence(QKeyCombination(modifier, key)).toString(QKeySequence::PortableText);
}

QString helpText()
{
    return QStringLiteral("Click to talk, or hold ") + chordText() + QStringLiteral(". Esc cancels.");
}

QString holdLine()
{
    return chordText() + QStringLiteral(" · Hold to talk");
}

} // namespace Corvick::Voice::VoiceKeys
