// The channel words.
#include "CorvickCore/Domain/Channel.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
// In case order, `none` (the empty word) last; its size is the rows written here, so a channel
// without one fails to build.
constexpr auto table = std::to_array<ChannelTraits>({
    {u"text", false, u"", u"Text", u"text", u"a", u"texts", u"text", u"", u""},
    {u"email", false, u"", u"Email", u"email", u"an", u"email", u"email", u"", u""},
    {u"slack", true, u"Slack", u"Slack reply", u"Slack message", u"a", u"Slack messages", u"Slack message", u"slack",
     u""},
    {u"basecamp", true, u"Basecamp", u"Basecamp reply", u"Basecamp reply", u"a", u"Basecamp replies",
     u"Basecamp message", u"https", u"3.basecamp.com"},
    {u"", false, u"", u"", u"", u"", u"", u"", u"", u""},
});
static_assert(table.size() == std::size_t(Channel::none) + 1, "one row for each channel");

constexpr std::array<const char16_t *, table.size()> words()
{
    std::array<const char16_t *, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i)
        out[i] = table[i].word;
    return out;
}
constexpr std::array<const char16_t *, table.size()> channelWords = words();
} // namespace

const ChannelTraits &traits(Channel channel)
{
    return table[std::size_t(channel)];
}

Channel namedAs(Channel channel)
{
    return channel == Channel::none ? Channel::text : channel;
}

QString messageNoun(Channel channel)
{
    return QString::fromUtf16(traits(namedAs(channel)).noun);
}

QString messagesNoun(Channel channel)
{
    return QString::fromUtf16(traits(namedAs(channel)).nouns);
}

QString writtenNoun(Channel channel)
{
    return QString::fromUtf16(traits(namedAs(channel)).writtenNoun);
}

QString aMessage(Channel channel)
{
    return QString::fromUtf16(traits(namedAs(channel)).article) + QLatin1Char(' ') + messageNoun(channel);
}

QString messageHeading(Channel channel)
{
    QString noun = messageNoun(channel);
    noun[0] = noun[0].toUpper();
    return noun;
}

QStringList sendingWords()
{
    QStringList out;
    for (const ChannelTraits &row : table) {
        if (row.word[0] != u'\0')
            out.append(QString::fromUtf16(row.word));
    }
    return out;
}

QString toWord(Channel channel)
{
    return Words::word(channelWords, channel);
}

std::optional<Channel> channelFromWord(QStringView word)
{
    return Words::find<Channel>(channelWords, word);
}

} // namespace Corvick
