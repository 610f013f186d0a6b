// Feeds arbitrary text to the character-reference decoder, to Slack's formatting rewrite (names
// answered from a map) and to the Retry-After reader. None may crash; decoding never makes a NUL;
// the mentions found alone are those of the pieces, and the rewrite with known names only agrees
// with the full one.
#include "CorvickCore/SlackConnector/SlackText.hpp"
#include "CorvickCore/SourceConnector/WorkAppText.hpp"

#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"

#include <QByteArray>
#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace Corvick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString decoded = WorkAppText::decode(text);
    if (!text.contains(QChar(0)) && decoded.contains(QChar(0)))
        abort();
    static const QHash<QString, QString> names{{QStringLiteral("U1"), QStringLiteral("Bo <@U1>")},
                                               {QStringLiteral("UME"), QStringLiteral("You")}};
    const auto pieces = SlackText::pieces(text);
    for (const auto &piece : pieces)
        if (piece.start < 0 || piece.length <= 0 || piece.start + piece.length > text.size())
            abort();
    // The mentions alone are the pieces' mentions, in order.
    const auto mentions = SlackText::mentions(text);
    qsizetype next = 0;
    for (const auto &piece : pieces)
        if (!piece.mention.isEmpty() && (next >= mentions.size() || mentions[next++] != piece.mention))
            abort();
    if (next != mentions.size())
        abort();
    const QString rewritten =
        SlackText::rewrite(text, pieces, [](const QString &user) { return names.value(user, user); });
    // With names that may be missing: the same text when every mentioned user has one, else none.
    const auto known = SlackText::rewriteKnown(text, [](QStringView user) -> std::optional<QString> {
        const auto found = names.constFind(user.toString());
        return found == names.constEnd() ? std::nullopt : std::optional<QString>(*found);
    });
    const bool allNamed = std::all_of(mentions.cbegin(), mentions.cend(),
                                      [](QStringView user) { return names.contains(user.toString()); });
    if (known.has_value() != allNamed || (known && *known != rewritten))
        abort();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    if (const auto seconds = ConnectorKit::retryAfterSeconds(text, now); seconds && !std::isfinite(*seconds))
        abort();
    return 0;
}
