#include "CorvickCore/Domain/Conversation.hpp"

#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

bool Conversation::containsRecipient(const QString &recipient, const QList<Endpoint> &endpoints) const
{
    for (const QString &participant : participantIDs)
        if (Endpoint::matchesRecipient(recipient, participant, endpoints))
            return true;
    return false;
}

QJsonObject Conversation::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},           {QStringLiteral("channel"), toWord(channel)},
        {QStringLiteral("account"), account}, {QStringLiteral("participantIDs"), Coding::stringArray(participantIDs)},
        {QStringLiteral("isGroup"), isGroup}, {QStringLiteral("activityVersion"), activityVersion},
    };
    Fmt::putDate(object, QStringLiteral("lastOutboundAt"), lastOutboundAt);
    Json::putOptional(object, QStringLiteral("lastActivityFingerprint"), lastActivityFingerprint);
    Fmt::putDate(object, QStringLiteral("lastActivityAt"), lastActivityAt);
    return object;
}

Conversation Conversation::fromJson(const QJsonObject &object)
{
    Conversation conversation;
    conversation.lastOutboundAt = Fmt::optionalDate(object, u"lastOutboundAt");
    conversation.id = Json::requireString(object, u"id");
    conversation.channel = requireSource(object, u"channel");
    conversation.account = Json::requireString(object, u"account");
    conversation.participantIDs = Json::requireStrings(object, u"participantIDs");
    conversation.isGroup = Json::requireBool(object, u"isGroup");
    conversation.activityVersion = Json::requireInt(object, u"activityVersion");
    conversation.lastActivityFingerprint = Json::optionalString(object, u"lastActivityFingerprint");
    conversation.lastActivityAt = Fmt::optionalDate(object, u"lastActivityAt");
    return conversation;
}

QString Conversation::phoneLineThreadID(const QString &lineID, const QString &phone)
{
    return QStringLiteral("quo:") + lineID + QLatin1Char(':') + phone;
}

QString Conversation::messagesThreadID(const QString &chatIdentifier)
{
    return QStringLiteral("imsg:") + chatIdentifier;
}

} // namespace Corvick
