/*
 * Converts the Slack connector's saved progress to compact JSON and back, and does the same for
 * groups of messages. Decoding and encoding mirror each other key by key, so a field added to one
 * must be added to the other under the same name. Only the channels and parents are required; the
 * remaining fields may be absent, which lets text saved without them still be read. Groups are
 * treated more leniently than the cursor: a wrong shape inside valid JSON is ignored when they are
 * merged.
 */
#include "CorvickCore/SlackConnector/SlackCursor.hpp"

#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonDocument>

namespace Corvick {

namespace {
// `what` is the name of the field the map came from, not the key of the entry being read.
QMap<QString, double> readDoubleMap(const QJsonObject &object, QStringView what)
{
    QMap<QString, double> map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), Json::asDouble(it.value(), what));
    return map;
}

// A key with an empty list stays in the map, so it remains distinct from a key that is absent.
QMap<QString, QStringList> readListMap(const QJsonObject &object, QStringView what)
{
    QMap<QString, QStringList> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Throws instead of skipping the entry, because a skipped one would silently lose the
        // progress saved under its key.
        if (!it.value().isArray())
            throw Json::JsonError(QStringLiteral("Expected a list under \"%1\".").arg(what));
        QStringList list;
        for (const QJsonValue &element : it.value().toArray())
            list.append(Json::asString(element, what));
        map.insert(it.key(), list);
    }
    return map;
}

QJsonObject doubleMap(const QMap<QString, double> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject listMap(const QMap<QString, QStringList> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), Coding::stringArray(it.value()));
    return object;
}

// An unset value leaves its key out altogether, while a map that is set but empty is still
// written, as {}. `writer` turns the held value into JSON and is not called for an unset one.
template <typename T, typename Writer>
void put(QJsonObject &object, const QString &key, const std::optional<T> &value, Writer writer)
{
    if (value)
        object.insert(key, writer(*value));
}
} // namespace

// The cursor is filled in a local object, so a field that throws leaves the caller with no
// half-read cursor.
SlackCursor SlackCursor::decode(const QByteArray &text)
{
    const QJsonObject object = Json::parseObject(text);
    SlackCursor cursor;
    cursor.channels = readDoubleMap(Json::requireObject(object, u"channels"), u"channels");
    cursor.parents = readListMap(Json::requireObject(object, u"parents"), u"parents");
    cursor.nextChannel = Json::optionalInt(object, u"nextChannel");
    cursor.nextDirect = Json::optionalInt(object, u"nextDirect");
    cursor.peers = Coding::optionalMap(object, u"peers", Coding::readStringMap);
    cursor.parentActivity = Coding::optionalMap(object, u"parentActivity", readDoubleMap);
    cursor.parentReads = Coding::optionalMap(object, u"parentReads", readDoubleMap);
    cursor.pending = Coding::optionalMap(object, u"pending", readListMap);
    cursor.olderIndex = Coding::optionalMap(object, u"olderIndex", Coding::readIntMap);
    cursor.historyPages = Coding::optionalMap(object, u"historyPages", Coding::readStringMap);
    cursor.historyFloors = Coding::optionalMap(object, u"historyFloors", readDoubleMap);
    cursor.historyNewest = Coding::optionalMap(object, u"historyNewest", readDoubleMap);
    cursor.replyPages = Coding::optionalMap(object, u"replyPages", Coding::readStringMap);
    cursor.replyFloors = Coding::optionalMap(object, u"replyFloors", readDoubleMap);
    cursor.savedGroups = Coding::optionalMap(object, u"savedGroups", Coding::readStringMap);
    cursor.savedOldest = Coding::optionalMap(object, u"savedOldest", readDoubleMap);
    return cursor;
}

QByteArray SlackCursor::encode() const
{
    // These two are written even when empty, since decoding requires both keys.
    QJsonObject object{{QStringLiteral("channels"), doubleMap(channels)},
                       {QStringLiteral("parents"), listMap(parents)}};
    Json::putOptional(object, QStringLiteral("nextChannel"), nextChannel);
    Json::putOptional(object, QStringLiteral("nextDirect"), nextDirect);
    put(object, QStringLiteral("peers"), peers, Coding::stringMap);
    put(object, QStringLiteral("parentActivity"), parentActivity, doubleMap);
    put(object, QStringLiteral("parentReads"), parentReads, doubleMap);
    put(object, QStringLiteral("pending"), pending, listMap);
    put(object, QStringLiteral("olderIndex"), olderIndex, Coding::intMap);
    put(object, QStringLiteral("historyPages"), historyPages, Coding::stringMap);
    put(object, QStringLiteral("historyFloors"), historyFloors, doubleMap);
    put(object, QStringLiteral("historyNewest"), historyNewest, doubleMap);
    put(object, QStringLiteral("replyPages"), replyPages, Coding::stringMap);
    put(object, QStringLiteral("replyFloors"), replyFloors, doubleMap);
    put(object, QStringLiteral("savedGroups"), savedGroups, Coding::stringMap);
    put(object, QStringLiteral("savedOldest"), savedOldest, doubleMap);
    return Json::compact(object);
}

// Each group becomes an array under its key with its messages in their present order, the shape
// that mergeSavedGroups expects. A group without messages is kept as an empty array.
QByteArray encodeGroups(const SlackGroups &groups)
{
    QJsonObject object;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        QJsonArray messages;
        for (const QJsonObject &message : it.value())
            messages.append(message);
        object.insert(it.key(), messages);
    }
    return Json::compact(object);
}

void mergeSavedGroups(SlackGroups &groups, const QByteArray &saved)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(saved, &error);
    // Broken JSON is an error, and empty text counts as broken. Valid JSON of another shape, such
    // as a bare list, is passed over quietly below.
    if (error.error != QJsonParseError::NoError)
        throw Json::JsonError(QStringLiteral("Saved message groups are not JSON: ") + error.errorString());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    // Everything is read into this separate map first. A value that is not a list, or a message
    // that is not an object, returns before `groups` is touched, so the merge happens completely
    // or not at all.
    SlackGroups savedGroups;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isArray())
            return;
        QList<QJsonObject> messages;
        for (const QJsonValue &message : it.value().toArray()) {
            if (!message.isObject())
                return;
            messages.append(message.toObject());
        }
        savedGroups.insert(it.key(), messages);
    }
    // Saved messages go after those already present, and a new key creates its group: {a: [m1]}
    // merged with {a: [m2], b: [m3]} gives {a: [m1, m2], b: [m3]}. Duplicates are kept and nothing
    // is sorted, so a caller that needs unique or ordered messages has to see to that afterwards.
    for (auto it = savedGroups.begin(); it != savedGroups.end(); ++it)
        groups[it.key()].append(it.value());
}

} // namespace Corvick
