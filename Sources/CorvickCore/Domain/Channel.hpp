// What a step sends on, and its stored word: the one place a channel is spelled. Each source's row
// (Source.cpp) names the channel a step answering it sends on.
#pragma once

#include <QString>
#include <QStringList>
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

// What a channel means to the rest of the program, one row per channel (Channel.cpp): the one place
// its words for the owner, its app and its links are spelled.
struct ChannelTraits
{
    const char16_t *word; // stored in records; empty for `none`
    // The owner answers in the channel's own app: the gateway copies a reply and opens it there,
    // and its destinations keep the app's "slack:"/"basecamp:" form.
    bool answeredInItsApp;
    // The app's name, for a channel answered in it ("Slack"); empty otherwise.
    const char16_t *appName;
    // How a draft on it is named: "Text", "Email", "Slack reply".
    const char16_t *draftWord;
    // One message on it, as a sentence names it ("text", "Slack message"), and the article before it.
    const char16_t *noun;
    const char16_t *article;
    // Its messages together, as a wait names what it watches ("texts", "email").
    const char16_t *nouns;
    // One message someone wrote on it, whatever its kind there ("text", "Basecamp message": a
    // post or a to-do as well as a reply).
    const char16_t *writtenNoun;
    // The links a job on it may be opened with, for a channel answered in its app: their scheme,
    // and the one host they must name (empty when any).
    const char16_t *linkScheme;
    const char16_t *linkHost;
};
[[nodiscard]] const ChannelTraits &traits(Channel channel);

// The channel whose words name a step on `channel`: its own, and a text's for a step that sends on
// nothing (a result or a question, where a channel is named at all).
[[nodiscard]] Channel namedAs(Channel channel);
// "text", "email", "Slack message": one message on the channel, inside a sentence ("Your text to …").
[[nodiscard]] QString messageNoun(Channel channel);
// "texts", "email", "Slack messages": its messages together.
[[nodiscard]] QString messagesNoun(Channel channel);
// "text", "email", "Basecamp message": what someone wrote on the channel, as a line quoting it
// names it ("Ann Lee's text: …").
[[nodiscard]] QString writtenNoun(Channel channel);
// "a text", "an email", "a Slack message": one message on the channel, as a sentence names it.
[[nodiscard]] QString aMessage(Channel channel);
// "Text", "Email", "Slack message": the same at the start of a heading.
[[nodiscard]] QString messageHeading(Channel channel);
// The words of the channels a step can send on, in the table's order ("text", "email", …).
[[nodiscard]] QStringList sendingWords();

// The stored word; `none` gives the empty text.
[[nodiscard]] QString toWord(Channel channel);
// Exact comparison; the empty text is `none`, any other text outside the table none at all.
[[nodiscard]] std::optional<Channel> channelFromWord(QStringView word);

} // namespace Corvick
