#include "Corvick/UI/Kit/AvatarInitials.hpp"

#include "Foundation/Text.hpp"

#include <QStringList>

namespace Corvick::Kit::Avatar {

QString initials(const QString &name)
{
    QString result;
    int taken = 0;
    // Only U+0020 splits: a tab or line break stays inside a word.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const char32_t first = word.at(0).isHighSurrogate() && word.size() > 1
                                   ? QChar::surrogateToUcs4(word.at(0), word.at(1))
                                   : word.at(0).unicode();
        if (!QChar::isLetter(first)) {
            continue;
        }
        // A whole grapheme, so a letter with a combining accent stays one initial.
        result += Foundation::Text::graphemePrefix(word, 1);
        if (++taken == 2) {
            break;
        }
    }
    return result.toUpper();
}

} // namespace Corvick::Kit::Avatar
