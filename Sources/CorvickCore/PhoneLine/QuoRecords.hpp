// The phone-line service's records as its REST API returns them, read strictly by type, and the
// small texts the client builds around them: query strings, the history-scan position and the
// send response.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick::Quo {

// A page of a list endpoint. `nextCursor` absent or null means there is no next page.
template <typename T> struct Page
{
    QList<T> data;
    std::optional<QString> nextCursor;
};

struct Line
{
    QString id;
    std::optional<QString> name;
    std::optional<QString> phoneNumber;
};

struct Msg
{
    QString id;
    QString createdAt;
    QString direction;
    QString status;
    std::optional<QString> from;
    std::optional<QStringList> to;
    std::optional<QString> text;
    std::optional<QString> phoneNumberId;
};

struct Call
{
    struct Part
    {
        QString phoneNumber;
        std::optional<QString> actorId;
    };
    struct Voicemail
    {
        std::optional<QString> transcript;
    };
    struct Summary
    {
        std::optional<QString> status;
        std::optional<QStringList> summary;
        std::optional<QStringList> nextSteps;
    };

    QString id;
    QString createdAt;
    QString direction;
    QString status;
    std::optional<QList<Part>> participants;
    std::optional<QString> phoneNumberId;
    std::optional<qint64> duration;
    std::optional<Voicemail> voicemail;
    std::optional<Summary> summary;
};

// One conversation on the phone line: the owner's line and the other party's number exactly as
// the service writes it.
struct Ref
{
    QString lineId;
    QString phone;
    friend bool operator==(const Ref &, const Ref &) = default;
};
inline size_t qHash(const Ref &ref, size_t seed = 0)
{
    return ::qHash(ref.lineId, seed) ^ (::qHash(ref.phone, seed) * 31);
}

// The decoders of the three list pages. A required field missing, or any field of the wrong type,
// rejects the whole page with Json::JsonError; a null optional counts as absent.
[[nodiscard]] Page<Line> decodeLines(const QByteArray &body);
[[nodiscard]] Page<Msg> decodeMessages(const QByteArray &body);
[[nodiscard]] Page<Call> decodeCalls(const QByteArray &body);

template <typename T> Page<T> decode(const QByteArray &body);
template <> inline Page<Line> decode<Line>(const QByteArray &body)
{
    return decodeLines(body);
}
template <> inline Page<Msg> decode<Msg>(const QByteArray &body)
{
    return decodeMessages(body);
}
template <> inline Page<Call> decode<Call>(const QByteArray &body)
{
    return decodeCalls(body);
}

// The history-scan position: the list being walked and the service's cursor of the page read
// last. Its text is the store's JSON form (sorted keys, "/" written "\/", `after` left out when
// absent).
struct Cursor
{
    QString kind = QStringLiteral("messages");
    std::optional<QString> after;

    [[nodiscard]] QString encode() const;
    // Throws Json::JsonError for a text that is not such an object.
    [[nodiscard]] static Cursor decode(const QByteArray &text);
    friend bool operator==(const Cursor &, const Cursor &) = default;
};

// The new message's id in a 2xx send response: a string `id` inside an object `data`; nothing for
// any other body (a numeric id included). Never fails.
[[nodiscard]] std::optional<QString> sentMessageID(const QByteArray &body);
// The service's explanation in a refused send's body: a string `message`; nothing otherwise.
[[nodiscard]] std::optional<QString> refusalMessage(const QByteArray &body);

// The service's own error object where a list's data should be (an object without `data` that
// carries its `title`, `message` or `error`): its words, title and message joined; nothing for any
// other body. Never fails.
[[nodiscard]] std::optional<QString> errorInPlaceOfData(const QByteArray &body);

// The query text of a read: names sorted by their UTF-8 bytes, names and values percent-encoded
// outside the unreserved set and ",", so that "+" travels as "%2B" and no value can add a
// parameter.
[[nodiscard]] QByteArray queryText(const QMap<QString, QString> &query);

} // namespace Corvick::Quo
