#include "CorvickCore/SlackConnector/SlackText.hpp"

#include "CorvickCore/SourceConnector/WorkAppText.hpp"

#include <QHash>

#include <algorithm>

namespace Corvick::SlackText {

namespace {

bool upperOrDigit(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool asciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether `target` starts with a URL scheme ("https:", "mailto:", "tel:").
bool hasScheme(QStringView target)
{
    if (target.isEmpty() || !asciiLetter(target.front()))
        return false;
    for (qsizetype i = 1; i < target.size(); ++i) {
        const QChar c = target[i];
        if (c == u':')
            return true;
        if (!asciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

// What a link reads as: its label and the address ("label (https://x)"), the address alone when
// there is no label or the label only repeats it. A mail link's address is shown without "mailto:".
QString linkText(QStringView target, QStringView label)
{
    QStringView shown = target;
    if (shown.startsWith(u"mailto:", Qt::CaseInsensitive))
        shown = shown.sliced(7);
    QStringView bare = target;
    if (const qsizetype scheme = bare.indexOf(u"://"); scheme >= 0)
        bare = bare.sliced(scheme + 3);
    if (label.isEmpty() || label == shown || label == target || label == bare)
        return shown.toString();
    return label.toString() + QStringLiteral(" (") + shown.toString() + QLatin1Char(')');
}

// The piece at `<…>` with the words `inner` (between the brackets): a mention to look up, or what
// the piece reads as. False when it is no formatting this knows, and the text stays as it is.
bool pieceOf(QStringView inner, Piece &piece)
{
    QStringView target = inner;
    QStringView label;
    if (const qsizetype bar = inner.indexOf(u'|'); bar >= 0) {
        target = inner.first(bar);
        label = inner.sliced(bar + 1);
    }
    if (target.startsWith(u'@')) {
        // A user: "<@U123|egon>" carries its name, "<@U123>" is named by its identifier.
        const QStringView user = target.sliced(1);
        if (!label.isEmpty()) {
            piece.replacement = label.startsWith(u'@') ? label.toString() : QStringLiteral("@") + label.toString();
            return true;
        }
        if (user.isEmpty() || !std::all_of(user.begin(), user.end(), upperOrDigit))
            return false;
        piece.mention = user.toString();
        return true;
    }
    if (target.startsWith(u'#')) {
        const QStringView channel = target.sliced(1);
        if (channel.isEmpty())
            return false;
        if (label.isEmpty()) {
            // "<#C123>" and "<#C123|>": named by the reader when it knows the channel.
            piece.channel = channel.toString();
            piece.replacement = QStringLiteral("#channel");
            return true;
        }
        piece.replacement = QStringLiteral("#") + label.toString();
        return true;
    }
    if (target.startsWith(u'!')) {
        // "<!here>", "<!channel>", "<!everyone>"; a user group or a date reads as its label, a user
        // group without one ("<!subteam^SAZ94GDB8>") as "@group".
        QStringView command = target.sliced(1);
        QStringView argument;
        if (const qsizetype caret = command.indexOf(u'^'); caret >= 0) {
            argument = command.sliced(caret + 1);
            command = command.first(caret);
        }
        if (command == u"here" || command == u"channel" || command == u"everyone") {
            piece.replacement = QStringLiteral("@") + command.toString();
            return true;
        }
        if (label.isEmpty() && command == u"subteam" && argument.size() > 1 &&
            std::all_of(argument.begin(), argument.end(), upperOrDigit)) {
            piece.replacement = QStringLiteral("@group");
            return true;
        }
        if (label.isEmpty())
            return false;
        piece.replacement = label.toString();
        return true;
    }
    if (!hasScheme(target) || target.endsWith(u':'))
        return false;
    piece.replacement = linkText(target, label);
    return true;
}

// Calls `found(piece)` for each formatting piece of the text, in order: "<" up to the next ">",
// with no other "<" before its "|" (Slack sends the text's own brackets escaped).
template <typename Found> void scan(const QString &text, Found &&found)
{
    for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0; at = text.indexOf(QLatin1Char('<'), at)) {
        const qsizetype close = text.indexOf(QLatin1Char('>'), at + 1);
        if (close < 0)
            return;
        const QStringView inner = QStringView(text).sliced(at + 1, close - at - 1);
        const QStringView target = inner.first(inner.indexOf(u'|') < 0 ? inner.size() : inner.indexOf(u'|'));
        if (const qsizetype nested = target.indexOf(u'<'); nested >= 0) {
            at += 1 + nested;
            continue;
        }
        Piece piece{at, close + 1 - at, {}, {}, {}};
        if (inner.isEmpty() || !pieceOf(inner, piece)) {
            ++at;
            continue;
        }
        found(std::move(piece));
        at = close + 1;
    }
}

} // namespace

QList<Piece> pieces(const QString &text)
{
    QList<Piece> found;
    if (!text.contains(QLatin1Char('<')))
        return found;
    scan(text, [&](Piece piece) { found.append(std::move(piece)); });
    return found;
}

QVarLengthArray<QStringView, 4> mentions(const QString &text)
{
    QVarLengthArray<QStringView, 4> users;
    if (!text.contains(QLatin1Char('<')))
        return users;
    scan(text, [&](const Piece &piece) {
        if (!piece.mention.isEmpty())
            users.append(QStringView(text).sliced(piece.start + 2, piece.mention.size()));
    });
    return users;
}

std::optional<QString> rewriteKnown(const QString &text,
                                    const std::function<std::optional<QString>(QStringView)> &nameOf,
                                    const ChannelNames &channels)
{
    if (!text.contains(QLatin1Char('<')))
        return WorkAppText::decode(text);
    const QList<Piece> found = pieces(text);
    QHash<QString, QString> names;
    for (const Piece &piece : found) {
        if (piece.mention.isEmpty() || names.contains(piece.mention))
            continue;
        const std::optional<QString> name = nameOf(piece.mention);
        if (!name)
            return std::nullopt;
        names.insert(piece.mention, *name);
    }
    return rewrite(
        text, found, [&names](const QString &user) { return names.value(user); }, channels);
}

QString rewrite(QString text, const QList<Piece> &pieces, const std::function<QString(const QString &)> &nameOf,
                const ChannelNames &channels)
{
    if (pieces.isEmpty())
        return WorkAppText::decode(text);
    // Written out once: the text between the pieces and what each piece becomes.
    QString written;
    written.reserve(text.size());
    qsizetype copied = 0;
    for (const Piece &piece : pieces) {
        written.append(QStringView(text).mid(copied, piece.start - copied));
        if (!piece.channel.isEmpty()) {
            const std::optional<QString> name = channels ? channels(piece.channel) : std::nullopt;
            written.append(name ? QLatin1Char('#') + *name : piece.replacement);
        } else if (piece.mention.isEmpty()) {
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
