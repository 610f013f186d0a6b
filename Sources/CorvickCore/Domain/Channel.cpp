// The channel words.
#include "CorvickCore/Domain/Channel.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
// In case order, `none` (the empty word) last.
constexpr std::array<const char16_t *, 5> channelWords{u"text", u"email", u"slack", u"basecamp", u""};
static_assert(channelWords.size() == std::size_t(Channel::none) + 1);
} // namespace

QString toWord(Channel channel)
{
    return Words::word(channelWords, channel);
}

std::optional<Channel> channelFromWord(QStringView word)
{
    return Words::find<Channel>(channelWords, word);
}

} // namespace Corvick
