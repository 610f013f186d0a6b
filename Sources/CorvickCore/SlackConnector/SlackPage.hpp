// A page of Slack messages (a history or replies reply) read for the collection pass: what the pass
// reads of each message, read once, and each message as received. A reply of the usual shape is
// read straight from its bytes, each message kept as its own JSON text and made an object only when
// something needs the rest of it. Anything unusual (an error reply, an escape or number outside the
// plain forms, a field given twice, malformed UTF-8) is read as a JSON document instead, which gives
// the same values and refuses the same bodies.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace Corvick {

// A message as received: an object, or its text within a reply body, read into an object on the
// first request (the body is let go then).
class SlackRawMessage
{
public:
    SlackRawMessage() = default;
    explicit SlackRawMessage(QJsonObject object)
        : m_object(std::move(object))
    {
    }
    // `size` bytes of `body` from `at`: one JSON object already checked.
    SlackRawMessage(QByteArray body, qsizetype at, qsizetype size)
        : m_body(std::move(body))
        , m_at(at)
        , m_size(size)
    {
    }

    [[nodiscard]] const QJsonObject &object() const;

    friend bool operator==(const SlackRawMessage &a, const SlackRawMessage &b) { return a.object() == b.object(); }

private:
    mutable QJsonObject m_object;
    mutable QByteArray m_body;
    qsizetype m_at = 0;
    mutable qsizetype m_size = 0;
};

// What the pass reads of a message.
struct SlackMessage
{
    SlackRawMessage raw;
    std::optional<QString> ts;
    std::optional<QString> key; // "thread_ts" when it is a text, else "ts"
    std::optional<QString> user;
    QString text;
    qint64 replies = 0;         // "reply_count" when it is a whole number
    std::optional<double> time; // of "ts"
    bool threadField = false;   // whether "thread_ts" is there at all
    bool notice = false;        // a bot's or Slackbot's message, or a record of Slack's own (a subtype)
    bool files = false;         // whether "files" is there: words and a shared file go together

    [[nodiscard]] static SlackMessage of(QJsonObject object);

    friend bool operator==(const SlackMessage &, const SlackMessage &) = default;
};

// A bot's message (any "bot_id", null included), Slackbot's, or a record of Slack's own subtype.
[[nodiscard]] bool slackNotice(const QJsonObject &message);

struct SlackPage
{
    QList<SlackMessage> messages; // the objects of "messages", in order
    QString nextCursor;           // "response_metadata.next_cursor", or empty

    // A successful reply of the usual shape read from its bytes; none for any other body.
    [[nodiscard]] static std::optional<SlackPage> read(const QByteArray &body);
    // The same from the reply's object.
    [[nodiscard]] static SlackPage of(const QJsonObject &reply);

    friend bool operator==(const SlackPage &, const SlackPage &) = default;
};

} // namespace Corvick
