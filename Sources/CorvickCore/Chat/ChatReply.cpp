// Proposals come from a model that has read other people's text: nothing here trusts their
// shape, and only what the owner asked for in their own words survives as "pending".
#include "CorvickCore/Chat/ChatReply.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Corvick::ChatReply {

namespace {

const QString dropped = QStringLiteral("dropped");

void drop(ChatAction &action, const QString &why)
{
    action.status = dropped;
    action.note = why;
}

// One proposal read strictly; a wrong shape keeps whatever text did read and drops the card.
ChatAction readAction(const QJsonValue &value)
{
    ChatAction action;
    if (!value.isObject()) {
        drop(action, QStringLiteral("This suggestion could not be read."));
        return action;
    }
    const QJsonObject object = value.toObject();
    bool readable = true;
    const auto text = [&](const char *key, QString &into) {
        const QJsonValue member = object.value(QLatin1String(key));
        if (member.isString())
            into = member.toString();
        else if (!member.isUndefined() && !member.isNull())
            readable = false;
    };
    text("type", action.type);
    text("target", action.target);
    text("summary", action.summary);
    text("requestQuote", action.requestQuote);
    const QJsonValue fields = object.value(QLatin1String("fields"));
    if (fields.isObject()) {
        const QJsonObject map = fields.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.value().isString())
                action.fields.insert(it.key(), it.value().toString());
            else
                readable = false;
        }
    } else if (!fields.isUndefined() && !fields.isNull()) {
        readable = false;
    }
    if (!readable || !object.value(QLatin1String("type")).isString())
        drop(action, QStringLiteral("This suggestion could not be read."));
    return action;
}

bool hasLoop(const Store &store, const QString &id)
{
    return !id.isEmpty() && store.index(id).has_value();
}

bool hasProject(const Store &store, const QString &id)
{
    const QList<Project> &projects = store.projects().projects;
    return std::any_of(projects.begin(), projects.end(), [&](const Project &p) { return p.id == id; });
}

// Why the proposal cannot stand, or nothing when it can.
std::optional<QString> refusal(const ChatAction &action, const Store &store, const ChatTurn &ownerTurn)
{
    if (!types().contains(action.type))
        return QStringLiteral("Unknown action");
    for (auto it = action.fields.begin(); it != action.fields.end(); ++it)
        if (!fieldKeys().contains(it.key()))
            return QStringLiteral("Unknown detail \"%1\"").arg(it.key());
    if (needsJob(action.type) && !hasLoop(store, action.target))
        return QStringLiteral("Job unavailable");
    if (action.type == QLatin1String("open")) {
        const QString screen = action.fields.value(QStringLiteral("screen"));
        if (screen == QLatin1String("job") && !hasLoop(store, action.target))
            return QStringLiteral("Job unavailable");
        if (screen == QLatin1String("business") && !hasProject(store, action.target))
            return QStringLiteral("Business unavailable");
        if ((screen == QLatin1String("routine")) &&
            !std::any_of(store.routines().begin(), store.routines().end(),
                         [&](const PolicyKit::Routine &r) { return r.id() == action.target; }))
            return QStringLiteral("Routine unavailable");
    }
    const QString projectID = action.fields.value(QStringLiteral("projectID"));
    if (!projectID.isEmpty() && !hasProject(store, projectID))
        return QStringLiteral("Business unavailable");
    if (Text::isBlank(action.requestQuote) ||
        !Text::containsFolded(ownerTurn.text, Text::trimWhiteSpace(action.requestQuote)))
        return QStringLiteral("Not something you asked for in this message");
    return std::nullopt;
}

} // namespace

const QStringList &types()
{
    static const QStringList list{
        QStringLiteral("scheduleReply"), QStringLiteral("scheduleTask"), QStringLiteral("handOff"),
        QStringLiteral("draft"),         QStringLiteral("routine"),      QStringLiteral("addPerson"),
        QStringLiteral("rule"),          QStringLiteral("guide"),        QStringLiteral("done"),
        QStringLiteral("snooze"),        QStringLiteral("reopen"),       QStringLiteral("open"),
    };
    return list;
}

const QStringList &fieldKeys()
{
    static const QStringList list{
        QStringLiteral("at"),          QStringLiteral("mode"),       QStringLiteral("frequency"),
        QStringLiteral("days"),        QStringLiteral("dayOfMonth"), QStringLiteral("time"),
        QStringLiteral("body"),        QStringLiteral("recipient"),  QStringLiteral("subject"),
        QStringLiteral("until"),       QStringLiteral("text"),       QStringLiteral("title"),
        QStringLiteral("pattern"),     QStringLiteral("source"),     QStringLiteral("level"),
        QStringLiteral("rules"),       QStringLiteral("role"),       QStringLiteral("projectID"),
        QStringLiteral("requestType"), QStringLiteral("screen"),     QStringLiteral("guideKind"),
        QStringLiteral("triggerKind"),
    };
    return list;
}

bool needsJob(const QString &type)
{
    static const QStringList jobKinds{
        QStringLiteral("scheduleReply"), QStringLiteral("draft"),  QStringLiteral("handOff"), QStringLiteral("guide"),
        QStringLiteral("done"),          QStringLiteral("snooze"), QStringLiteral("reopen")};
    return jobKinds.contains(type);
}

Answer read(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw CorvickError(QStringLiteral("The reply could not be read."));
    return read(document.object());
}

Answer read(const QJsonObject &object)
{
    const QJsonValue reply = object.value(QLatin1String("reply"));
    if (!reply.isString())
        throw CorvickError(QStringLiteral("The reply could not be read."));
    Answer answer;
    answer.reply = reply.toString();
    const QJsonValue actions = object.value(QLatin1String("actions"));
    if (actions.isArray()) {
        const QJsonArray list = actions.toArray();
        for (const QJsonValue &value : list)
            answer.actions.append(readAction(value));
    } else if (!actions.isUndefined() && !actions.isNull()) {
        ChatAction unreadable;
        drop(unreadable, QStringLiteral("This suggestion could not be read."));
        answer.actions.append(unreadable);
    }
    return answer;
}

void validate(QList<ChatAction> &actions, const Store &store, const ChatTurn &ownerTurn)
{
    for (ChatAction &action : actions) {
        action.requestTurnID = ownerTurn.id;
        action.undoLoop.reset();
        action.undoSteps.reset();
        action.appliedVersion.reset();
        if (action.status == dropped)
            continue;
        action.status = QStringLiteral("pending");
        action.note.reset();
        if (const std::optional<QString> why = refusal(action, store, ownerTurn))
            drop(action, *why);
    }
}

} // namespace Corvick::ChatReply
