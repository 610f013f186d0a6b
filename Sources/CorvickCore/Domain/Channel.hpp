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

// What a channel means to the rest of the program, one row per channel (Channel.cpp).
struct ChannelTraits
{
    const char16_t *word; // stored in records; empty for `none`
    // The owner answers in the channel's own app: the gateway copies a reply and opens it there,
    // and its destinations keep the app's "slack:"/"basecamp:" form.
    bool answeredInItsApp;
    // The app's name, for a channel answered in it ("Slack"); empty otherwise.
    const char16_t *appName;
    // How a draft on it is named: "Text", "Email"; empty for a channel answered in its app.
    const char16_t *draftWord;
};
[[nodiscard]] const ChannelTraits &traits(Channel channel);

// The stored word; `none` gives the empty text.
[[nodiscard]] QString toWord(Channel channel);
// Exact comparison; the empty text is `none`, any other text outside the table none at all.
[[nodiscard]] std::optional<Channel> channelFromWord(QStringView word);

} // namespace Corvick
