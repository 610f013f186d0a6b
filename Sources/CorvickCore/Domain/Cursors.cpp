// JSON form of the collection cursors.
#include "CorvickCore/Domain/Cursors.hpp"

#include "CorvickCore/Support/Coding.hpp"

#include <QJsonArray>

namespace Corvick {

QJsonObject Cursors::toJson() const
{
    QJsonObject object{
        {QStringLiteral("initialized"), initialized},
        {QStringLiteral("imessageRowID"), imessageRowID},
        {QStringLiteral("triaged"), Coding::dateMap(triaged)},
    };
    if (connectorCursors)
        object.insert(QStringLiteral("connectorCursors"), Coding::stringMap(*connectorCursors));
    if (connectorReconnect)
        object.insert(QStringLiteral("connectorReconnect"), Coding::stringMap(*connectorReconnect));
    Json::putOptional(object, QStringLiteral("quoMsgCursor"), quoMsgCursor);
    Json::putOptional(object, QStringLiteral("quoCallCursor"), quoCallCursor);
    if (quoMsgSeen)
        object.insert(QStringLiteral("quoMsgSeen"), QJsonArray::fromStringList(*quoMsgSeen));
    if (quoCallSeen)
        object.insert(QStringLiteral("quoCallSeen"), QJsonArray::fromStringList(*quoCallSeen));
    if (quoWaitingCalls)
        object.insert(QStringLiteral("quoWaitingCalls"), *quoWaitingCalls);
    if (eventsJudged)
        object.insert(QStringLiteral("eventsJudged"), Coding::boolMap(*eventsJudged));
    if (activityVersions)
        object.insert(QStringLiteral("activityVersions"), Coding::dateMap(*activityVersions));
    Json::putOptional(object, QStringLiteral("mailRowID"), mailRowID);
    if (readOnce)
        object.insert(QStringLiteral("readOnce"), QJsonArray::fromStringList(*readOnce));
    if (incompleteCycles)
        object.insert(QStringLiteral("incompleteCycles"), Coding::intMap(*incompleteCycles));
    return object;
}

Cursors Cursors::fromJson(const QJsonObject &object)
{
    Cursors cursors;
    cursors.connectorCursors = Coding::optionalMap(object, u"connectorCursors", Coding::readStringMap);
    cursors.connectorReconnect = Coding::optionalMap(object, u"connectorReconnect", Coding::readStringMap);
    cursors.initialized = Json::requireBool(object, u"initialized");
    cursors.imessageRowID = Json::requireInt(object, u"imessageRowID");
    cursors.quoMsgCursor = Json::optionalString(object, u"quoMsgCursor");
    cursors.quoCallCursor = Json::optionalString(object, u"quoCallCursor");
    cursors.quoMsgSeen = Json::optionalStrings(object, u"quoMsgSeen");
    cursors.quoCallSeen = Json::optionalStrings(object, u"quoCallSeen");
    cursors.quoWaitingCalls = Json::optionalArray(object, u"quoWaitingCalls");
    cursors.triaged = Coding::readDateMap(Json::requireObject(object, u"triaged"), u"triaged");
    cursors.eventsJudged = Coding::optionalMap(object, u"eventsJudged", Coding::readBoolMap);
    cursors.activityVersions = Coding::optionalMap(object, u"activityVersions", Coding::readDateMap);
    cursors.mailRowID = Json::optionalInt(object, u"mailRowID");
    cursors.readOnce = Json::optionalStrings(object, u"readOnce");
    cursors.incompleteCycles = Coding::optionalMap(object, u"incompleteCycles", Coding::readIntMap);
    return cursors;
}

} // namespace Corvick
