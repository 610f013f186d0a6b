// Slack's message formatting made readable: user mentions and http(s) links are rewritten, then
// character references decoded. The name lookups are the caller's (they may need the network).
#pragma once

#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <functional>
#include <optional>

namespace Corvick::SlackText {

struct Piece
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString mention;     // a mentioned user's identifier, or empty
    QString replacement; // a link's label, else its target (when not a mention)
};

// The mentions ("<@U123>") and links ("<https://x|label>", "<http://x>") of the text, in order.
[[nodiscard]] QList<Piece> pieces(const QString &text);
// The users those pieces mention, in order, as views into `text`.
[[nodiscard]] QVarLengthArray<QStringView, 4> mentions(const QString &text);
// Replaces the pieces (in order, not overlapping; a mention by "@" + `nameOf(user)`), then decodes
// character references, so that brackets Slack sends escaped are never read as formatting.
[[nodiscard]] QString rewrite(QString text, const QList<Piece> &pieces,
                              const std::function<QString(const QString &)> &nameOf);
// `rewrite` of the text's own pieces with names that may be missing: none when a mentioned user
// has no name.
[[nodiscard]] std::optional<QString> rewriteKnown(const QString &text,
                                                  const std::function<std::optional<QString>(QStringView)> &nameOf);

} // namespace Corvick::SlackText
