#include "CorvickCore/SlackConnector/SlackText.hpp"

#include "CorvickCore/SourceConnector/WorkAppText.hpp"

#include <QRegularExpression>

#include <algorithm>

namespace Corvick::SlackText {

namespace {

const QRegularExpression &formatting()
{
    static const QRegularExpression pattern(QStringLiteral("<@([A-Z0-9]+)>|<(https?://[^>|]+)(?:\\|([^>]+))?>"));
    return pattern;
}

// The pattern's reading of a text with a surrogate, whatever its pairing.
QList<Piece> matched(const QString &text)
{
    QList<Piece> found;
    for (auto it = formatting().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        Piece piece{match.capturedStart(0), match.capturedLength(0), {}, {}};
        if (match.hasCaptured(1))
            piece.mention = match.captured(1);
        else if (match.hasCaptured(3))
            piece.replacement = match.captured(3);
        else
            piece.replacement = match.captured(2);
        found.append(piece);
    }
    return found;
}

bool hasSurrogate(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
}

bool upperOrDigit(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Where a piece's words lie in the text: the mentioned user, or what a link becomes.
struct Span
{
    bool mention = false;
    qsizetype start = 0;
    qsizetype length = 0;
};

// The piece starting at the "<" at `at`, as the pattern reads it there: its end, or -1 when none
// starts there.
qsizetype pieceAt(const QString &text, qsizetype at, Span &piece)
{
    const qsizetype n = text.size();
    const QStringView rest = QStringView(text).mid(at + 1);
    if (rest.startsWith(u'@')) {
        qsizetype end = at + 2;
        while (end < n && upperOrDigit(text[end]))
            ++end;
        if (end == at + 2 || end == n || text[end] != u'>')
            return -1;
        piece = {true, at + 2, end - at - 2};
        return end + 1;
    }
    if (!rest.startsWith(u"http"))
        return -1;
    qsizetype target = at + 5;
    if (target < n && text[target] == u's')
        ++target;
    if (!QStringView(text).mid(target).startsWith(u"://"))
        return -1;
    target += 3;
    qsizetype end = target;
    while (end < n && text[end] != u'>' && text[end] != u'|')
        ++end;
    if (end == target || end == n)
        return -1;
    if (text[end] == u'>') {
        piece = {false, at + 1, end - at - 1};
        return end + 1;
    }
    // A label runs to the next ">"; without one (or when empty) nothing starts here.
    const qsizetype label = end + 1;
    qsizetype close = label;
    while (close < n && text[close] != u'>')
        ++close;
    if (close == label || close == n)
        return -1;
    piece = {false, label, close - label};
    return close + 1;
}

// Calls `found(start, end, span)` for each piece of a text without a surrogate: "<@" [A-Z0-9]+ ">"
// or "<http" "s"? "://" [^>|]+ ("|" [^>]+)? ">", the leftmost first; after a piece the search goes
// on from its end.
template <typename Found> void scan(const QString &text, Found &&found)
{
    for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0; at = text.indexOf(QLatin1Char('<'), at)) {
        Span span;
        const qsizetype end = pieceAt(text, at, span);
        if (end < 0) {
            ++at;
            continue;
        }
        found(at, end, span);
        at = end;
    }
}

} // namespace

QList<Piece> pieces(const QString &text)
{
    QList<Piece> found;
    if (!text.contains(QLatin1Char('<')))
        return found;
    if (hasSurrogate(text))
        return matched(text);
    scan(text, [&](qsizetype start, qsizetype end, const Span &span) {
        Piece piece{start, end - start, {}, {}};
        (span.mention ? piece.mention : piece.replacement) = text.mid(span.start, span.length);
        found.append(std::move(piece));
    });
    return found;
}

QVarLengthArray<QStringView, 4> mentions(const QString &text)
{
    QVarLengthArray<QStringView, 4> users;
    if (!text.contains(QLatin1Char('<')))
        return users;
    if (hasSurrogate(text)) {
        for (auto it = formatting().globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (match.hasCaptured(1))
                users.append(match.capturedView(1));
        }
        return users;
    }
    scan(text, [&](qsizetype, qsizetype, const Span &span) {
        if (span.mention)
            users.append(QStringView(text).mid(span.start, span.length));
    });
    return users;
}

std::optional<QString> rewriteKnown(const QString &text,
                                    const std::function<std::optional<QString>(QStringView)> &nameOf)
{
    if (!text.contains(QLatin1Char('<')))
        return WorkAppText::decode(text);
    if (hasSurrogate(text)) {
        const QList<Piece> found = matched(text);
        for (const Piece &piece : found)
            if (!piece.mention.isEmpty() && !nameOf(piece.mention))
                return std::nullopt;
        return rewrite(text, found, [&](const QString &user) { return nameOf(user).value_or(user); });
    }
    // As `rewrite` does, straight from the scan.
    QString written;
    written.reserve(text.size());
    qsizetype copied = 0;
    bool known = true;
    scan(text, [&](qsizetype start, qsizetype end, const Span &span) {
        if (!known)
            return;
        written.append(QStringView(text).mid(copied, start - copied));
        const QStringView words = QStringView(text).mid(span.start, span.length);
        if (span.mention) {
            const auto name = nameOf(words);
            if (!name) {
                known = false;
                return;
            }
            written.append(QLatin1Char('@'));
            written.append(*name);
        } else {
            written.append(words);
        }
        copied = end;
    });
    if (!known)
        return std::nullopt;
    written.append(QStringView(text).mid(copied));
    return WorkAppText::decode(written);
}

QString rewrite(QString text, const QList<Piece> &pieces, const std::function<QString(const QString &)> &nameOf)
{
    if (pieces.isEmpty())
        return WorkAppText::decode(text);
    // Written out once: the text between the pieces and what each piece becomes.
    QString written;
    written.reserve(text.size());
    qsizetype copied = 0;
    for (const Piece &piece : pieces) {
        written.append(QStringView(text).mid(copied, piece.start - copied));
        if (piece.mention.isEmpty()) {
            written.append(piece.replacement);
        } else {
            written.append(QLatin1Char('@'));
            written.append(nameOf(piece.mention));
        }
        copied = piece.start + piece.length;
    }
    written.append(QStringView(text).mid(copied));
    return WorkAppText::decode(written);
}

} // namespace Corvick::SlackText
