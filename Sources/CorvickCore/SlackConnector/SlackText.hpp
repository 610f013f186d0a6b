// Slack's message formatting made readable: mentions of users, channels and everyone, links with
// their labels, then character references decoded. The name lookups of unlabelled user mentions
// are the caller's (they may need the network).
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
    QString mention;     // the identifier of a user mentioned without a name, or empty
    QString channel;     // the identifier of a channel named without its name, or empty
    QString replacement; // what the piece reads as (when not such a mention; a channel's when its name is unknown)
};

// The name of a channel by its identifier, when the reader knows it.
using ChannelNames = std::function<std::optional<QString>(const QString &)>;

// The formatting pieces of the text, in order, each with what it reads as: "<@U123|egon>" "@egon",
// "<#C123|general>" "#general" ("<#C123>" and "<#C123|>" by the channel's known name, else
// "#channel"), "<!here>" "@here" (also "@channel", "@everyone"; a user group or a date its label,
// a user group without one "@group"), "<https://x|label>" "label (https://x)",
// "<mailto:bob@example.com|bob@example.com>" "bob@example.com", "<https://x>" "https://x". A user
// mentioned without a name ("<@U123>") is left to the caller's lookup.
[[nodiscard]] QList<Piece> pieces(const QString &text);
// The users those pieces mention, in order, as views into `text`.
[[nodiscard]] QVarLengthArray<QStringView, 4> mentions(const QString &text);
// Replaces the pieces (in order, not overlapping; a mention by "@" + `nameOf(user)`, a channel
// named without its name by "#" + its name from `channels`), then decodes character references, so
// that brackets Slack sends escaped are never read as formatting.
[[nodiscard]] QString rewrite(QString text, const QList<Piece> &pieces,
                              const std::function<QString(const QString &)> &nameOf, const ChannelNames &channels = {});
// `rewrite` of the text's own pieces with names that may be missing: none when a mentioned user
// has no name.
[[nodiscard]] std::optional<QString> rewriteKnown(const QString &text,
                                                  const std::function<std::optional<QString>(QStringView)> &nameOf,
                                                  const ChannelNames &channels = {});

} // namespace Corvick::SlackText
