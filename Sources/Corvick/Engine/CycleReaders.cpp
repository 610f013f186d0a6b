// The check cycle's readers over the Messages, phone-line and Mail ports, and the calendar's.
#include "Corvick/Engine/CycleReaders.hpp"

#include "Corvick/Engine/EngineCycle.hpp"
#include "Corvick/Engine/EngineLog.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Corvick {

// Named, not anonymous: the readers' coroutine frames hold its types.
namespace CycleReadersFile {

const QString imessageID = QStringLiteral("imessage");
const QString quoID = QStringLiteral("quo");
const QString mailID = QStringLiteral("mail");
const QString calendarID = QStringLiteral("calendar");

qint64 rowOf(const std::optional<QString> &cursor)
{
    return cursor ? cursor->toLongLong() : 0;
}

std::optional<QString> textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QStringList listOf(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

struct PhoneCursor
{
    std::optional<QString> messages;
    std::optional<QString> calls;
    std::optional<PhoneLine::Seen> seen;
    QList<PhoneLine::Waiting> waiting = {};
};

QJsonArray waitingJson(const QList<PhoneLine::Waiting> &waiting)
{
    QJsonArray array;
    for (const PhoneLine::Waiting &call : waiting)
        array.append(QJsonObject{{QStringLiteral("id"), call.id},
                                 {QStringLiteral("lineId"), call.lineId},
                                 {QStringLiteral("phone"), call.phone},
                                 {QStringLiteral("createdAt"), call.createdAt},
                                 {QStringLiteral("readAt"), call.readAt.toUTC().toString(Qt::ISODateWithMs)}});
    return array;
}

// A waiting call that does not read whole is let go.
QList<PhoneLine::Waiting> waitingOf(const QJsonArray &array)
{
    QList<PhoneLine::Waiting> waiting;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const auto id = textOf(object, "id");
        const auto lineId = textOf(object, "lineId");
        const auto phone = textOf(object, "phone");
        const auto createdAt = textOf(object, "createdAt");
        const QDateTime readAt = QDateTime::fromString(textOf(object, "readAt").value_or(QString()), Qt::ISODateWithMs);
        if (id && lineId && phone && createdAt && readAt.isValid())
            waiting.append(PhoneLine::Waiting{*id, *lineId, *phone, *createdAt, readAt});
    }
    return waiting;
}

PhoneCursor phoneCursor(const std::optional<QString> &text)
{
    if (!text)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(text->toUtf8()).object();
    PhoneCursor cursor{textOf(object, "messages"), textOf(object, "calls"), std::nullopt};
    if (object.value(u"seenMessages").isArray() && object.value(u"seenCalls").isArray())
        cursor.seen = PhoneLine::Seen{listOf(object.value(u"seenMessages")), listOf(object.value(u"seenCalls"))};
    cursor.waiting = waitingOf(object.value(u"waiting").toArray());
    return cursor;
}

std::optional<QString> phoneCursorText(const PhoneCursor &cursor)
{
    if (!cursor.messages && !cursor.calls && !cursor.seen && cursor.waiting.isEmpty())
        return std::nullopt;
    QJsonObject object;
    if (cursor.messages)
        object.insert(u"messages", *cursor.messages);
    if (cursor.calls)
        object.insert(u"calls", *cursor.calls);
    if (cursor.seen) {
        object.insert(u"seenMessages", QJsonArray::fromStringList(cursor.seen->messages));
        object.insert(u"seenCalls", QJsonArray::fromStringList(cursor.seen->calls));
    }
    if (!cursor.waiting.isEmpty())
        object.insert(u"waiting", waitingJson(cursor.waiting));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace CycleReadersFile

using namespace CycleReadersFile;

[[noreturn]] void notAvailable(const char *source)
{
    throw CorvickError(QString::fromUtf8(source) + QStringLiteral(" reading is not available in this build."));
}

MessagesCollection::MessagesCollection(std::shared_ptr<MessagesReader> reader, QDateTime lookbackStart)
    : m_reader(std::move(reader))
    , m_lookbackStart(std::move(lookbackStart))
{
}

QString MessagesCollection::id() const
{
    return imessageID;
}

QCoro::Task<Collection> MessagesCollection::collect(std::optional<QString> cursor)
{
    const qint64 after = rowOf(cursor);
    const std::optional<QDateTime> since = after == 0 ? std::optional(m_lookbackStart) : std::nullopt;
    std::shared_ptr<MessagesReader> reader = m_reader;
    QCoro::Task<MessagesReader::Result> task = Engine::off([reader, after, since] {
        if (!reader)
            notAvailable("Messages");
        return reader->collect(after, since);
    });
    MessagesReader::Result read = co_await std::move(task);
    qDebug(engineLog).noquote() << "Messages:" << read.threads.size() << "threads after row" << after << "up to"
                                << read.maxRowID;
    co_return Collection{std::move(read.threads), QString::number(read.maxRowID)};
}

MailCollection::MailCollection(std::shared_ptr<MailReader> reader, QDateTime notBefore, QStringList extraMine)
    : m_reader(std::move(reader))
    , m_notBefore(std::move(notBefore))
    , m_extraMine(std::move(extraMine))
{
}

QString MailCollection::id() const
{
    return mailID;
}

QCoro::Task<Collection> MailCollection::collect(std::optional<QString> cursor)
{
    std::shared_ptr<MailReader> reader = m_reader;
    if (reader)
        reader->ensureRunning();
    const qint64 after = rowOf(cursor);
    QCoro::Task<MailReader::Result> task =
        Engine::off([reader, after, notBefore = m_notBefore, extraMine = m_extraMine] {
            if (!reader)
                notAvailable("Mail");
            return reader->collect(after, notBefore, extraMine);
        });
    MailReader::Result read = co_await std::move(task);
    qDebug(engineLog).noquote() << "Mail:" << read.threads.size() << "threads up to row" << read.maxRowID;
    co_return Collection{std::move(read.threads), QString::number(read.maxRowID)};
}

PhoneLineCollection::PhoneLineCollection(std::shared_ptr<PhoneLine> client, QDateTime lookbackStart)
    : m_client(std::move(client))
    , m_lookbackStart(std::move(lookbackStart))
{
}

QString PhoneLineCollection::id() const
{
    return quoID;
}

QCoro::Task<Collection> PhoneLineCollection::collect(std::optional<QString> cursor)
{
    const PhoneCursor from = phoneCursor(cursor);
    const std::optional<QDateTime> since =
        !from.messages && !from.calls ? std::optional(m_lookbackStart) : std::nullopt;
    std::shared_ptr<PhoneLine> client = m_client;
    QCoro::Task<PhoneLine::Result> task = client->collect(from.messages, from.calls, since, from.seen, from.waiting);
    PhoneLine::Result read = co_await std::move(task);
    qDebug(engineLog).noquote() << "phone line:" << read.threads.size() << "threads," << read.waiting.size()
                                << "calls waiting for their words";
    Collection collection{std::move(read.threads),
                          phoneCursorText({read.msgCursor, read.callCursor, read.seen, read.waiting})};
    if (read.skippedOlder)
        collection.warnings.append(QStringLiteral("Quo: more than 500 new items since the last check; older ones "
                                                  "were skipped. Run a history scan to read them."));
    co_return collection;
}

MeetingCalendar::MeetingCalendar(Engine &engine, Config config)
    : m_engine(engine)
    , m_config(std::move(config))
{
}

QString MeetingCalendar::id() const
{
    return calendarID;
}

QCoro::Task<Collection> MeetingCalendar::collect(std::optional<QString>)
{
    QCoro::Task<void> check = m_engine.checkCalendar(m_config);
    co_await std::move(check);
    qDebug(engineLog).noquote() << "calendar checked";
    co_return Collection{};
}

std::optional<QString> cursorOf(const Cursors &cursors, const QString &id)
{
    if (id == imessageID)
        return cursors.imessageRowID == 0 ? std::nullopt : std::optional(QString::number(cursors.imessageRowID));
    if (id == mailID)
        return cursors.mailRowID ? std::optional(QString::number(*cursors.mailRowID)) : std::nullopt;
    if (id == quoID) {
        // Kept by records written since the ids at the cursors' seconds were kept; both or neither.
        std::optional<PhoneLine::Seen> seen;
        if (cursors.quoMsgSeen && cursors.quoCallSeen)
            seen = PhoneLine::Seen{*cursors.quoMsgSeen, *cursors.quoCallSeen};
        return phoneCursorText({cursors.quoMsgCursor, cursors.quoCallCursor, seen,
                                waitingOf(cursors.quoWaitingCalls.value_or(QJsonArray()))});
    }
    if (id == calendarID || !cursors.connectorCursors)
        return std::nullopt;
    const auto found = cursors.connectorCursors->constFind(id);
    if (found == cursors.connectorCursors->cend())
        return std::nullopt;
    return *found;
}

void keepCursor(Cursors &cursors, const QString &id, const std::optional<QString> &cursor)
{
    if (id == imessageID) {
        cursors.imessageRowID = rowOf(cursor);
        // An empty database keeps row 0, which alone would read as never read.
        markRead(cursors, imessageID);
    } else if (id == mailID) {
        cursors.mailRowID = rowOf(cursor);
    } else if (id == quoID) {
        const PhoneCursor kept = phoneCursor(cursor);
        cursors.quoMsgCursor = kept.messages;
        cursors.quoCallCursor = kept.calls;
        cursors.quoMsgSeen = kept.seen ? kept.seen->messages : QStringList();
        cursors.quoCallSeen = kept.seen ? kept.seen->calls : QStringList();
        cursors.quoWaitingCalls = kept.waiting.isEmpty() ? std::nullopt : std::optional(waitingJson(kept.waiting));
    } else if (id != calendarID) {
        if (!cursors.connectorCursors)
            cursors.connectorCursors = QMap<QString, QString>();
        if (cursor)
            cursors.connectorCursors->insert(id, *cursor);
        else
            cursors.connectorCursors->remove(id);
        // A reader that keeps no cursor is still a first read only once.
        markRead(cursors, id);
    }
}

} // namespace Corvick
