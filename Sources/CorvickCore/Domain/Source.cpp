/*
 * Keeps what differs between sources in one constant table and answers questions about a source
 * from its row. The enum value is the row's index, so traits() is a plain array access and the
 * rows must keep the enum's order. The list of stored words is taken from the same rows at compile
 * time and serves both directions, value to word and word to value. Nothing here changes at run
 * time.
 */
#include "CorvickCore/Domain/Source.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {

using Account = SourceTraits::Account;

// In the order of Source's values; its size is the rows written here, so a source without one
// fails to build.
constexpr auto table = std::to_array<SourceTraits>({
    {u"imessage", u"Messages", u"iMessage", u"message", Channel::text, u"iMessage/SMS", Account::none, true},
    {u"quo", u"Quo", u"Quo", u"message", Channel::text, u"business phone line", Account::lineId, true},
    {u"calendar", u"Calendar", u"Calendar", u"calendar", Channel::text, u"iMessage/SMS", Account::none, false},
    {u"mail", u"Mail", u"Email", u"envelope", Channel::email, u"email", Account::line, true},
    {u"slack", u"Slack", u"Slack", u"number", Channel::slack, u"Slack workspace", Account::lineId, true},
    {u"basecamp", u"Basecamp", u"Basecamp", u"checklist", Channel::basecamp, u"Basecamp project", Account::lineId,
     true},
});
// Basecamp is the last value, 5, so six rows are expected. A source added after it has to take its
// place in this check.
static_assert(table.size() == std::size_t(Source::basecamp) + 1, "one row for each source");

constexpr std::array<const char16_t *, table.size()> words()
{
    std::array<const char16_t *, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i)
        out[i] = table[i].word;
    return out;
}
constexpr std::array<const char16_t *, table.size()> sourceWords = words();

} // namespace

const SourceTraits &traits(Source source)
{
    return table[std::size_t(source)];
}
QString toWord(Source source)
{
    return Words::word(sourceWords, source);
}
std::optional<Source> sourceFromWord(QStringView word)
{
    return Words::find<Source>(sourceWords, word);
}
Source requireSource(const QJsonObject &object, QStringView key)
{
    return Json::requireEnum<Source>(object, key, sourceFromWord);
}

QString ownAccount(Source source, const std::optional<QString> &line, const std::optional<QString> &lineId,
                   const QString &missing)
{
    switch (traits(source).account) {
    case Account::line:
        return line.value_or(missing);
    case Account::lineId:
        return lineId.value_or(missing);
    case Account::none:
        // Falls out to the shared return below, so a calendar conversation gives "imessage" just
        // as a Messages one does, whatever line and lineId hold.
        break;
    }
    return QStringLiteral("imessage");
}

} // namespace Corvick
