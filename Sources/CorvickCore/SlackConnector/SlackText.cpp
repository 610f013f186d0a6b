#include "CorvickCore/SlackConnector/SlackText.hpp"

#include "CorvickCore/SourceConnector/WorkAppText.hpp"

#include <QRegularExpression>

namespace Corvick::SlackText {

QList<Piece> pieces(const QString &text)
{
    QList<Piece> found;
    if (!text.contains(QLatin1Char('<')))
        return found;
    static const QRegularExpression formatting(QStringLiteral("<@([A-Z0-9]+)>|<(https?://[^>|]+)(?:\\|([^>]+))?>"));
    for (auto it = formatting.globalMatch(text); it.hasNext();) {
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

QString rewrite(QString text, const QList<Piece> &pieces, const std::function<QString(const QString &)> &nameOf)
{
    // From the last piece to the first, so that earlier positions stay valid.
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
        text.replace(it->start, it->length,
                     it->mention.isEmpty() ? it->replacement : QLatin1Char('@') + nameOf(it->mention));
    return WorkAppText::decode(text);
}

} // namespace Corvick::SlackText
