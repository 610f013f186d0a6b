// AppleScript string literals from outside text.
#include "Corvick/Senders/AppleScriptText.hpp"

namespace Corvick::AppleScriptText {

QString escaped(const QString &text)
{
    QString out = text;
    // Backslashes first, or the ones added for quotes would be doubled too.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return out;
}

QString quoted(const QString &text)
{
    return u'"' + escaped(text) + u'"';
}

} // namespace Corvick::AppleScriptText
