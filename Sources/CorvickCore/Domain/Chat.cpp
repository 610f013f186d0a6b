// JSON forms of saved chats.
#include "CorvickCore/Domain/Chat.hpp"

#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

using namespace Json;

QString ChatAction::newId()
{
    return Text::newIdentifier();
}
QString ChatTurn::newId()
{
    return Text::newIdentifier();
}
QString Chat::newId()
{
    return Text::newIdentifier();
}
QDateTime ChatTurn::now()
{
    return Clock::system().now();
}
QDateTime Chat::now()
{
    return Clock::system().now();
}

QJsonObject ChatAction::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("target"), target},
                       {QStringLiteral("requestTurnID"), requestTurnID},
                       {QStringLiteral("requestQuote"), requestQuote},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("fields"), Coding::stringMap(fields)},
                       {QStringLiteral("status"), status}};
    putOptional(object, QStringLiteral("note"), note);
    if (undoLoop)
        object.insert(QStringLiteral("undoLoop"), undoLoop->toJson());
    if (undoSteps)
        object.insert(QStringLiteral("undoSteps"), Coding::toArray(*undoSteps));
    putOptional(object, QStringLiteral("appliedVersion"), appliedVersion);
    return object;
}

ChatAction ChatAction::fromJson(const QJsonObject &object)
{
    ChatAction action;
    action.id = requireString(object, u"id");
    action.type = requireString(object, u"type");
    action.target = requireString(object, u"target");
    action.requestTurnID = requireString(object, u"requestTurnID");
    action.requestQuote = requireString(object, u"requestQuote");
    action.summary = requireString(object, u"summary");
    action.fields = Coding::readStringMap(requireObject(object, u"fields"), u"fields");
    action.status = requireString(object, u"status");
    action.note = optionalString(object, u"note");
    if (auto loop = optionalObject(object, u"undoLoop"))
        action.undoLoop = Loop::fromJson(*loop);
    action.undoSteps = Coding::optionalList<Step>(object, u"undoSteps");
    action.appliedVersion = optionalString(object, u"appliedVersion");
    return action;
}

QJsonObject ChatTurn::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("at"), Fmt::dateValue(at)},
                       {QStringLiteral("actions"), Coding::toArray(actions)}};
    putOptional(object, QStringLiteral("contextLine"), contextLine);
    return object;
}

ChatTurn ChatTurn::fromJson(const QJsonObject &object)
{
    ChatTurn turn;
    turn.id = requireString(object, u"id");
    turn.role = requireString(object, u"role");
    turn.text = requireString(object, u"text");
    turn.at = Fmt::requireDate(object, u"at");
    turn.contextLine = optionalString(object, u"contextLine");
    turn.actions = Coding::requireList<ChatAction>(object, u"actions");
    return turn;
}

QJsonObject Chat::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("createdAt"), Fmt::dateValue(createdAt)},
            {QStringLiteral("updatedAt"), Fmt::dateValue(updatedAt)},
            {QStringLiteral("turns"), Coding::toArray(turns)}};
}

Chat Chat::fromJson(const QJsonObject &object)
{
    Chat chat;
    chat.id = requireString(object, u"id");
    chat.title = requireString(object, u"title");
    chat.createdAt = Fmt::requireDate(object, u"createdAt");
    chat.updatedAt = Fmt::requireDate(object, u"updatedAt");
    chat.turns = Coding::requireList<ChatTurn>(object, u"turns");
    return chat;
}

} // namespace Corvick
