// Dictation insertion.
#include "CorvickCore/Presenters/VoiceText.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Corvick::VoiceText {

namespace {

// The code point that ends or starts `text`, a surrogate pair read whole.
char32_t lastCodePoint(const QString &text)
{
    // `text` must not be empty, here and in firstCodePoint(); insert() checks that before each
    // call.
    const qsizetype n = text.size();
    if (n >= 2 && text.at(n - 1).isLowSurrogate() && text.at(n - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(n - 2), text.at(n - 1));
    return text.at(n - 1).unicode();
}

char32_t firstCodePoint(const QString &text)
{
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

} // namespace

std::pair<QString, qsizetype> insert(const QString &dictated, const QString &text, qsizetype cursor)
{
    // Trimmed first, so that the only blanks around the piece are those decided below.
    const QString piece = Text::trimWhiteSpace(dictated);
    if (piece.isEmpty())
        return {text, cursor};
    qsizetype position = std::clamp<qsizetype>(cursor, 0, text.size());
    if (position < text.size()) {
        // Never split a surrogate pair or a letter from its combining marks.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(position);
        // toPreviousBoundary() returns -1 when there is no boundary before, hence the floor of 0.
        if (!graphemes.isAtBoundary())
            position = std::max<qsizetype>(graphemes.toPreviousBoundary(), 0);
    }
    const QString before = text.left(position);
    const QString after = text.mid(position);
    static const QString closing = QStringLiteral(".,!?;:");
    const QString leading =
        !before.isEmpty() && !QChar::isSpace(lastCodePoint(before)) ? QStringLiteral(" ") : QString();
    // No blank goes before closing punctuation, so dictating in front of a full stop leaves it
    // attached to the new word.
    const bool afterOpen = !after.isEmpty() && !QChar::isSpace(firstCodePoint(after)) && !closing.contains(after.at(0));
    const QString trailing = afterOpen ? QStringLiteral(" ") : QString();
    // "Ana" at cursor 2 of "Hi there" gives "Hi Ana there" and cursor 6: 2, plus 1 leading blank,
    // plus 3 letters; the blank already following needs no second one.
    return {before + leading + piece + trailing + after, position + leading.size() + piece.size() + trailing.size()};
}

} // namespace Corvick::VoiceText
