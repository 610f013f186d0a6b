#include "CorvickCore/PhoneLine/QuoRecords.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/Runtime/ConnectorURL.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace Corvick::Quo {

namespace {

[[noreturn]] void notInteger(QStringView key)
{
    throw Json::JsonError(QStringLiteral("\"%1\" must be an integer.").arg(key.toString()));
}

// A whole number, also when written with a fraction of zero ("42.0"); fractions and numbers
// outside 64 bits are refused rather than rounded.
std::optional<qint64> optionalWholeNumber(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        notInteger(key);
    if (Json::isInteger(value))
        return value.toInteger();
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(number) || number != std::trunc(number) || number < -limit || number >= limit)
        notInteger(key);
    return qint64(number);
}

template <typename T, typename Item> Page<T> decodePage(const QByteArray &body, Item item)
{
    const QJsonObject root = Json::parseObject(body);
    const QJsonArray data = Json::requireArray(root, u"data");
    Page<T> page;
    page.data.reserve(data.size());
    for (const QJsonValue &value : data)
        page.data.append(item(Json::asObject(value, u"data")));
    page.nextCursor = Json::optionalString(root, u"nextCursor");
    return page;
}

Line line(const QJsonObject &object)
{
    return Line{Json::requireString(object, u"id"), Json::optionalString(object, u"name"),
                Json::optionalString(object, u"phoneNumber")};
}

Msg message(const QJsonObject &object)
{
    Msg msg;
    msg.id = Json::requireString(object, u"id");
    msg.createdAt = Json::requireString(object, u"createdAt");
    msg.direction = Json::requireString(object, u"direction");
    msg.status = Json::requireString(object, u"status");
    msg.from = Json::optionalString(object, u"from");
    msg.to = Json::optionalStrings(object, u"to");
    msg.text = Json::optionalString(object, u"text");
    msg.phoneNumberId = Json::optionalString(object, u"phoneNumberId");
    return msg;
}

Call call(const QJsonObject &object)
{
    Call call;
    call.id = Json::requireString(object, u"id");
    call.createdAt = Json::requireString(object, u"createdAt");
    call.direction = Json::requireString(object, u"direction");
    call.status = Json::requireString(object, u"status");
    if (const auto participants = Json::optionalArray(object, u"participants")) {
        QList<Call::Part> parts;
        parts.reserve(participants->size());
        for (const QJsonValue &value : *participants) {
            const QJsonObject part = Json::asObject(value, u"participants");
            parts.append(Call::Part{Json::requireString(part, u"phoneNumber"), Json::optionalString(part, u"actorId")});
        }
        call.participants = std::move(parts);
    }
    call.phoneNumberId = Json::optionalString(object, u"phoneNumberId");
    call.duration = optionalWholeNumber(object, u"duration");
    if (const auto voicemail = Json::optionalObject(object, u"voicemail"))
        call.voicemail = Call::Voicemail{Json::optionalString(*voicemail, u"transcript")};
    if (const auto summary = Json::optionalObject(object, u"summary"))
        call.summary =
            Call::Summary{Json::optionalString(*summary, u"status"), Json::optionalStrings(*summary, u"summary"),
                          Json::optionalStrings(*summary, u"nextSteps")};
    return call;
}

std::optional<QJsonObject> objectOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray encodeComponent(const QString &text)
{
    // "," stays as written: the service reads "summary,voicemail" as a list.
    return ConnectorKit::encodeQueryComponent(text).replace("%2C", ",");
}

} // namespace

Page<Line> decodeLines(const QByteArray &body)
{
    return decodePage<Line>(body, line);
}
Page<Msg> decodeMessages(const QByteArray &body)
{
    return decodePage<Msg>(body, message);
}
Page<Call> decodeCalls(const QByteArray &body)
{
    return decodePage<Call>(body, call);
}

QString Cursor::encode() const
{
    QJsonObject object{{QStringLiteral("kind"), kind}};
    if (after)
        object.insert(QStringLiteral("after"), *after);
    return QString::fromUtf8(Json::store(object));
}

Cursor Cursor::decode(const QByteArray &text)
{
    const QJsonObject object = Json::parseObject(text);
    return Cursor{Json::requireString(object, u"kind"), Json::optionalString(object, u"after")};
}

std::optional<QString> sentMessageID(const QByteArray &body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object)
        return std::nullopt;
    const QJsonValue data = object->value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue id = data.toObject().value(QLatin1String("id"));
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

std::optional<QString> refusalMessage(const QByteArray &body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object)
        return std::nullopt;
    const QJsonValue message = object->value(QLatin1String("message"));
    return message.isString() ? std::optional(message.toString()) : std::nullopt;
}

std::optional<QString> errorInPlaceOfData(const QByteArray &body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object || object->contains(QLatin1String("data")))
        return std::nullopt;
    // The service writes {"title", "message", ...} and, for a refused key, {"error": {"message"}}.
    const QJsonObject inner = object->value(QLatin1String("error")).toObject();
    QStringList words;
    for (const QJsonObject &holder : {*object, inner})
        for (const char *key : {"title", "message"}) {
            const QString text = holder.value(QLatin1String(key)).toString().simplified();
            if (!text.isEmpty() && !words.contains(text))
                words.append(text);
        }
    if (words.isEmpty() && !object->contains(QLatin1String("error")))
        return std::nullopt;
    return words.join(QStringLiteral(": "));
}

QByteArray queryText(const QMap<QString, QString> &query)
{
    QList<QPair<QString, QString>> items;
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        items.append({it.key(), it.value()});
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return Text::lessUtf8(a.first, b.first); });
    QByteArray text;
    for (const auto &[name, value] : items) {
        if (!text.isEmpty())
            text += '&';
        text += encodeComponent(name) + '=' + encodeComponent(value);
    }
    return text;
}

} // namespace Corvick::Quo
