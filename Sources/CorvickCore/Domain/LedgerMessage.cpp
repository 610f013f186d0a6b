// Ledger messages: building one from a collected entry, its identifier and its JSON form.
#include "CorvickCore/Domain/LedgerMessage.hpp"

#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

QString toWord(LedgerMessage::Direction direction)
{
    switch (direction) {
    case LedgerMessage::Direction::inbound:
        return QStringLiteral("inbound");
    case LedgerMessage::Direction::outbound:
        return QStringLiteral("outbound");
    case LedgerMessage::Direction::call:
        return QStringLiteral("call");
    }
    return {};
}

std::optional<LedgerMessage::Direction> directionFromWord(QStringView word)
{
    if (word == u"inbound")
        return LedgerMessage::Direction::inbound;
    if (word == u"outbound")
        return LedgerMessage::Direction::outbound;
    if (word == u"call")
        return LedgerMessage::Direction::call;
    return std::nullopt;
}

QString LedgerMessage::identifier(const QString &threadID, const QDateTime &at, Direction direction,
                                  const std::optional<QString> &entryName, const QString &text)
{
    const QString joined = threadID + QLatin1Char('|') + Text::numberText(double(at.toMSecsSinceEpoch()) / 1000.0) +
                           QLatin1Char('|') + toWord(direction) + QLatin1Char('|') + entryName.value_or(QString()) +
                           QLatin1Char('|') + text;
    return Text::sha256Hex(joined.toUtf8());
}

LedgerMessage LedgerMessage::fromThread(const ThreadCtx &thread, const Entry &entry)
{
    LedgerMessage message;
    message.conversationID = thread.id;
    message.at = entry.at;
    message.direction = entry.who == Entry::Who::me     ? Direction::outbound
                        : entry.who == Entry::Who::call ? Direction::call
                                                        : Direction::inbound;
    message.name = entry.name.value_or(thread.contact);
    message.handle = entry.handle.value_or(thread.handle);
    message.text = entry.text;
    message.source = thread.source;
    message.sourceKey = entry.key;
    message.id = identifier(thread.id, entry.at, message.direction, entry.name, entry.text);
    return message;
}

QJsonObject LedgerMessage::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("conversationID"), conversationID},
        {QStringLiteral("at"), Fmt::dateValue(at)},
        {QStringLiteral("direction"), toWord(direction)},
        {QStringLiteral("name"), name},
        {QStringLiteral("handle"), handle},
        {QStringLiteral("text"), text},
        {QStringLiteral("source"), toWord(source)},
    };
    Json::putOptional(object, QStringLiteral("partyID"), partyID);
    Json::putOptional(object, QStringLiteral("sourceKey"), sourceKey);
    if (role)
        object.insert(QStringLiteral("role"), toWord(*role));
    return object;
}

LedgerMessage LedgerMessage::fromJson(const QJsonObject &object)
{
    LedgerMessage message;
    message.id = Json::requireString(object, u"id");
    message.conversationID = Json::requireString(object, u"conversationID");
    message.partyID = Json::optionalString(object, u"partyID");
    message.role = Json::optionalEnum<Relationship::Role>(object, u"role", roleFromWord);
    message.at = Fmt::requireDate(object, u"at");
    message.direction = Json::requireEnum<Direction>(object, u"direction", directionFromWord);
    message.name = Json::requireString(object, u"name");
    message.handle = Json::requireString(object, u"handle");
    message.text = Json::requireString(object, u"text");
    message.source = Json::requireEnum<Source>(object, u"source", sourceFromWord);
    message.sourceKey = Json::optionalString(object, u"sourceKey");
    return message;
}

} // namespace Corvick
