// The channel words.
#include "CorvickCore/Domain/Channel.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
// In case order, `none` (the empty word) last; its size is the rows written here, so a channel
// without one fails to build.
constexpr auto table = std::to_array<ChannelTraits>({
    {u"text", false, u"", u"Text"},
    {u"email", false, u"", u"Email"},
    {u"slack", true, u"Slack", u""},
    {u"basecamp", true, u"Basecamp", u""},
    {u"", false, u"", u""},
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

QString toWord(Channel channel)
{
    return Words::word(channelWords, channel);
}

std::optional<Channel> channelFromWord(QStringView word)
{
    return Words::find<Channel>(channelWords, word);
}

} // namespace Corvick
