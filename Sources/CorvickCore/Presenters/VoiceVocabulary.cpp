// Recognition hints.
#include "CorvickCore/Presenters/VoiceVocabulary.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick::VoiceVocabulary {

namespace {

// Upper bound on the hints, whatever `limit` asks for; a negative limit is clamped to 0 and gives
// an empty list.
constexpr qint64 hintCap = 100;

bool hasLetter(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.cbegin(), codePoints.cend(), [](uint c) { return QChar::isLetter(char32_t(c)); });
}

} // namespace

QStringList build(const QStringList &people, const QStringList &projects, const QStringList &addresses, qint64 limit)
{
    const qint64 wanted = std::clamp<qint64>(limit, 0, hintCap);
    QStringList hints;
    QSet<QString> taken;
    // The order is the priority: when the limit is reached, addresses are the first to be dropped.
    for (const QStringList *list : {&people, &projects, &addresses}) {
        for (const QString &entry : *list) {
            // Tested before each entry, so a limit of 0 adds nothing.
            if (hints.size() >= wanted)
                return hints;
            const QString hint = Text::trimWhiteSpace(entry);
            if (hint.isEmpty() || hint.contains(u'@') || !hasLetter(hint))
                continue;
            // The folded form serves only to spot repeats; the hint keeps the spelling that came
            // first.
            const QString key = Text::folded(hint);
            if (taken.contains(key))
                continue;
            taken.insert(key);
            hints.append(hint);
        }
    }
    return hints;
}

} // namespace Corvick::VoiceVocabulary
