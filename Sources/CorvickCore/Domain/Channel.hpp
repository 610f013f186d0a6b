// What a step sends on, and its stored word: the one place a channel is spelled. Each source's row
// (Source.cpp) names the channel a step answering it sends on.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace Corvick {

enum class Channel {
    text,     // a text message: Messages or the phone line
    email,    // an e-mail
    slack,    // a Slack message
    basecamp, // a Basecamp reply
    none,     // sends on nothing (a question, a result, a wait); stored as an empty word
};

// The stored word; `none` gives the empty text.
[[nodiscard]] QString toWord(Channel channel);
// Exact comparison; the empty text is `none`, any other text outside the table none at all.
[[nodiscard]] std::optional<Channel> channelFromWord(QStringView word);

} // namespace Corvick
