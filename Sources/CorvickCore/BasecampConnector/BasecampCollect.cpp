// One collection pass of a Basecamp account: the owner's profile, the comment and message
// recordings with their parents' comment pages, the owner's assignments, then chats and pings. A
// spent budget or a further page ends the pass deferred with a continuation cursor; the pass that
// gets through every phase ends the series.
#include "CorvickCore/BasecampConnector/BasecampConnector.hpp"

#include "CorvickCore/BasecampAuth/BasecampAuth.hpp"
#include "CorvickCore/SourceConnector/SourceConnectorLog.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/Log.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>

namespace Corvick {

CORVICK_LOGGING_CATEGORY(basecampLog, "corvick.basecampconnector")

namespace {
using Kind = SourceConnectorError::Kind;

QJsonObject objectOf(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

std::optional<QString> stringOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The elements of an array of objects; nothing when it is not one (a single other element is
// enough).
QList<QJsonObject> objectsOf(const QJsonValue &value)
{
    QList<QJsonObject> objects;
    if (!value.isArray())
        return objects;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return {};
        objects.append(element.toObject());
    }
    return objects;
}

// When a record was last changed: "updated_at", else "created_at", else the distant past.
QDateTime updatedAt(const QJsonObject &record)
{
    return Fmt::parseISO(record.value(QLatin1String("updated_at")).toString())
        .value_or(BasecampConnector::date(record));
}
} // namespace

struct BasecampConnector::Pass
{
    std::optional<BasecampCursor> given;
    QDateTime cutoff;
    QDateTime seriesStart;
    QStringList assignments;
    // Whether `assignments` tells old to-dos from new ones (see BasecampCursor).
    bool assignmentsBaseline = false;
    QString token;
    QString contact;
    QString userAgent;
    QString ownerID;
    QString ownerSgid;
    QHash<QString, ThreadCtx> threads;

    [[nodiscard]] QList<ThreadCtx> sortedThreads() const
    {
        QList<ThreadCtx> list = threads.values();
        std::stable_sort(list.begin(), list.end(),
                         [](const ThreadCtx &a, const ThreadCtx &b) { return Text::lessUtf8(a.id, b.id); });
        return list;
    }
};

QCoro::Task<Collection> BasecampConnector::collect(std::optional<QString> cursorText)
{
    // The engine may drop its readers while a pass waits; the pass keeps this one alive.
    const std::shared_ptr<SourceConnector> keep = weak_from_this().lock();
    Pass pass;
    if (cursorText) {
        try {
            pass.given = BasecampCursor::decode(cursorText->toUtf8());
        } catch (const std::exception &) {
            // The engine keeps the old cursor after a failed pass, so refusing it would fail every
            // later pass as well: a new series starts instead.
            qWarning(basecampLog) << "the saved Basecamp cursor of" << id() << "is unreadable; starting a new series";
        }
    }
    const QDateTime now = m_clock->now();
    if (pass.given) {
        const BasecampCursor &given = *pass.given;
        const QStringList completed = given.completed.value_or(QStringList());
        m_completed = QSet<QString>(completed.begin(), completed.end());
        const QStringList participated = given.participatedParents.value_or(QStringList());
        m_participatedParents = QSet<QString>(participated.begin(), participated.end());
        m_pages = given.pages.value_or(QMap<QString, qint64>());
        if (given.deferredChecks)
            m_deferredChecks = *given.deferredChecks;
        pass.assignments = given.assignments;
        pass.assignmentsBaseline = given.assignmentsBaseline.value_or(true);
        pass.cutoff = given.checkedAt;
    } else {
        m_completed.clear();
        m_participatedParents.clear();
        m_pages.clear();
        pass.cutoff = m_lookbackHours ? now.addMSecs(-std::llround(*m_lookbackHours * 3600.0 * 1000.0)) : m_since;
    }
    m_nextPages.clear();
    pass.seriesStart = pass.given && pass.given->started ? *pass.given->started : m_collectionStarted.value_or(now);
    m_collectionStarted = pass.seriesStart;

    m_api.beginCollection(false);
    std::exception_ptr thrown;
    try {
        co_await phases(pass);
    } catch (...) {
        thrown = std::current_exception();
    }
    const bool deferred = endPass(m_api, m_status, thrown, Deferral::endsPass);

    for (auto it = pass.threads.cbegin(); it != pass.threads.cend(); ++it)
        m_knownConversations.insert(it.key());
    Collection collection;
    collection.threads = pass.sortedThreads();
    if (deferred) {
        ++m_deferredChecks;
        collection.cursor = QString::fromUtf8(checkpoint(pass, false));
        co_return collection;
    }
    m_collectionStarted.reset();
    m_status = ConnectorStatus::ready;
    m_deferredChecks = 0;
    collection.cursor = QString::fromUtf8(checkpoint(pass, true));
    co_return collection;
}

QByteArray BasecampConnector::checkpoint(const Pass &pass, bool finished) const
{
    BasecampCursor cursor;
    cursor.assignments = pass.assignments;
    if (finished) {
        cursor.checkedAt = pass.seriesStart;
    } else {
        cursor.checkedAt = pass.cutoff;
        cursor.completed = QStringList(m_completed.begin(), m_completed.end());
        cursor.pages = m_pages;
        cursor.started = pass.seriesStart;
        cursor.deferredChecks = m_deferredChecks;
        cursor.participatedParents = QStringList(m_participatedParents.begin(), m_participatedParents.end());
    }
    if (!pass.assignmentsBaseline)
        cursor.assignmentsBaseline = false;
    return cursor.encode();
}

void BasecampConnector::skipItem(const QString &unitKey, const std::exception_ptr &failure)
{
    // A vanished item is finished quietly. A refused fallback path or an unusable body would fail
    // every pass of the series in the same place, so the item is finished too, with one line that
    // names the account, the unit and why (never the content of a reply). Every other failure, a
    // passing one included, ends the pass.
    const char *reason = nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const SourceConnectorError &error) {
        if (error.kind() == Kind::forbidden)
            reason = "its path is refused";
        else if (error.kind() != Kind::inaccessible)
            throw;
    } catch (const UnusableBody &unusable) {
        reason = unusable.reason;
    }
    if (reason)
        qCWarning(basecampLog) << "Basecamp account" << m_account.id << "skips" << unitKey << "because" << reason;
    m_completed.insert(unitKey);
}

QCoro::Task<void> BasecampConnector::phases(Pass &pass)
{
    bool refreshed = false;
    const BasecampAuth::Refresh whenDue{false, &refreshed};
    auto tokenTask = BasecampAuth::token(m_clientID, m_secrets, m_tokenClient, *m_clock, whenDue);
    pass.token = co_await std::move(tokenTask);
    auto contactTask = m_secrets->secret(QString::fromUtf16(BasecampAuth::contactEmailKey));
    pass.contact = co_await std::move(contactTask);
    pass.userAgent = QStringLiteral("Corvick (") + pass.contact + QLatin1Char(')');

    QJsonValue profile;
    // An access token refused long before its expiry (revoked, or replaced by a sign-in elsewhere)
    // may still be renewed by the stored refresh token: that is tried once, as near its expiry.
    for (bool again = true; again;) {
        again = false;
        std::exception_ptr unusable;
        bool refused = false;
        try {
            auto reading = readRecord(QStringLiteral("my/profile.json"), pass.token, pass.userAgent);
            profile = co_await std::move(reading);
        } catch (const UnusableBody &body) {
            unusable = body.error;
        } catch (const SourceConnectorError &error) {
            if (error.kind() != Kind::reconnect || refreshed)
                throw;
            refused = true;
        }
        if (unusable)
            std::rethrow_exception(unusable);
        if (refused) {
            const BasecampAuth::Refresh forced{true, &refreshed};
            auto renewing = BasecampAuth::token(m_clientID, m_secrets, m_tokenClient, *m_clock, forced);
            pass.token = co_await std::move(renewing);
            again = true;
        }
    }
    const QJsonObject owner = objectOf(profile);
    pass.ownerID = sid(owner.value(QLatin1String("id")));
    pass.ownerSgid = stringOf(owner.value(QLatin1String("attachable_sgid"))).value_or(QString());
    if (pass.ownerID.isEmpty())
        throw SourceConnectorError::invalidResponse();

    static constexpr std::array<const char *, 2> types{"Comment", "Message"};
    for (const char *type : types) {
        const QString name = QString::fromLatin1(type);
        if (m_completed.contains(name))
            continue;
        auto reading = recordings(pass, name);
        co_await std::move(reading);
    }
    auto assigned = assignments(pass);
    co_await std::move(assigned);
    auto chats = chatUnit(pass, Unit::chats);
    co_await std::move(chats);
    auto pings = chatUnit(pass, Unit::pings);
    co_await std::move(pings);
}

QCoro::Task<void> BasecampConnector::recordings(Pass &pass, QString type)
{
    const bool comments = type == QLatin1String("Comment");
    QMap<QString, QString> query;
    query.insert(QStringLiteral("type"), type);
    query.insert(QStringLiteral("sort"), QStringLiteral("updated_at"));
    query.insert(QStringLiteral("direction"), QStringLiteral("desc"));
    auto reading = list(QStringLiteral("projects/recordings.json"), pass.token, query, pass.contact, pass.cutoff);
    const QList<QJsonObject> page = co_await std::move(reading);
    const QString recordingsKey = m_lastListKey;

    QSet<QString> seen;
    for (const QJsonObject &record : page) {
        if (!(updatedAt(record) > pass.cutoff))
            continue;
        const QJsonObject parentSource = comments ? objectOf(record.value(QLatin1String("parent"))) : record;
        const QString parentID = sid(parentSource.value(QLatin1String("id")));
        if (parentID.isEmpty() || seen.contains(parentID))
            continue;
        seen.insert(parentID);
        if (m_completed.contains(type + parentID))
            continue;
        const QString path = linkedPath(parentSource.value(QLatin1String("url")))
                                 .value_or((comments ? QStringLiteral("recordings/") : QStringLiteral("messages/")) +
                                           parentID + QStringLiteral(".json"));
        auto handling = parent(pass, type, parentID, path);
        co_await std::move(handling);
    }
    finishUnit(type, recordingsKey);
}

QCoro::Task<void> BasecampConnector::parent(Pass &pass, QString type, QString parentID, QString path)
{
    const QString unitKey = type + parentID;
    QJsonObject record;
    QList<QJsonObject> comments;
    std::exception_ptr failure;
    try {
        auto reading = readRecord(path, pass.token, pass.userAgent);
        record = objectOf(co_await std::move(reading));
        const QString commentsPath =
            linkedPath(record.value(QLatin1String("comments_url")))
                .value_or(QStringLiteral("recordings/") + parentID + QStringLiteral("/comments.json"));
        auto listing = readList(commentsPath, pass.token, {}, pass.contact, std::nullopt);
        comments = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        skipItem(unitKey, failure);
        co_return;
    }

    QList<QJsonObject> records{record};
    records.append(comments);
    bool participated = m_participatedParents.contains(unitKey);
    if (std::any_of(records.cbegin(), records.cend(),
                    [&pass](const QJsonObject &record) { return creator(record) == pass.ownerID; })) {
        const bool known = participated;
        m_participatedParents.insert(unitKey);
        participated = true;
        // The owner first shows up on a later comments page: the earlier pages were judged without
        // knowing it, so this thread is read again from its first page.
        if (!known && m_pages.value(m_lastListKey, 1) > 1) {
            m_pages.insert(m_lastListKey, 1);
            m_nextPages.remove(m_lastListKey);
            throw SourceConnectorError::deferred();
        }
    }

    const QString threadID = QStringLiteral("basecamp:") + m_account.id + QLatin1Char(':') +
                             sid(objectOf(record.value(QLatin1String("bucket"))).value(QLatin1String("id"))) +
                             QLatin1Char(':') + sid(record.value(QLatin1String("id")));
    const bool fromOthers = std::any_of(records.cbegin(), records.cend(), [&](const QJsonObject &record) {
        return creator(record) != pass.ownerID && date(record) > pass.cutoff &&
               (participated || mentions(pass, record));
    });
    const bool ownerFollowedUp = m_knownConversations.contains(threadID) &&
                                 std::any_of(records.cbegin(), records.cend(), [&](const QJsonObject &record) {
                                     return creator(record) == pass.ownerID && date(record) > pass.cutoff;
                                 });
    add(pass, record, records, fromOthers || ownerFollowedUp);
    finishUnit(unitKey, m_lastListKey);
}

QCoro::Task<void> BasecampConnector::assignments(Pass &pass)
{
    auto reading = readRecord(QStringLiteral("my/assignments.json"), pass.token, pass.userAgent);
    QJsonValue body;
    std::exception_ptr unusable;
    try {
        body = co_await std::move(reading);
    } catch (const UnusableBody &rejected) {
        unusable = rejected.error;
    }
    if (unusable)
        std::rethrow_exception(unusable);
    const QJsonObject reply = objectOf(body);
    QList<QJsonObject> items = objectsOf(reply.value(QLatin1String("priorities")));
    items.append(objectsOf(reply.value(QLatin1String("non_priorities"))));

    for (const QJsonObject &item : std::as_const(items)) {
        if (stringOf(item.value(QLatin1String("type"))).value_or(QString()).toLower() != QLatin1String("todo"))
            continue;
        const QString todoID = sid(item.value(QLatin1String("id")));
        if (todoID.isEmpty())
            continue;
        if (pass.assignmentsBaseline && pass.assignments.contains(todoID))
            continue;
        if (m_completed.contains(QStringLiteral("todo") + todoID))
            continue;
        const QString path = linkedPath(item.value(QLatin1String("url")))
                                 .value_or(QStringLiteral("todos/") + todoID + QStringLiteral(".json"));
        auto handling = todo(pass, todoID, path);
        co_await std::move(handling);
    }

    QStringList ids;
    for (const QJsonObject &item : std::as_const(items))
        ids.append(sid(item.value(QLatin1String("id"))));
    pass.assignments = ids;
    pass.assignmentsBaseline = true;
}

QCoro::Task<void> BasecampConnector::todo(Pass &pass, QString todoID, QString path)
{
    const QString unitKey = QStringLiteral("todo") + todoID;
    QJsonValue body;
    std::exception_ptr failure;
    try {
        auto reading = readRecord(path, pass.token, pass.userAgent);
        body = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        skipItem(unitKey, failure);
        co_return;
    }
    const QJsonObject record = objectOf(body);
    // Without a baseline every open assignment would look new, so the dates decide, as on a first
    // pass; with one, an assignment missing from it is new.
    const bool isNew = pass.assignmentsBaseline ? !pass.assignments.contains(todoID) : updatedAt(record) > pass.cutoff;
    add(pass, record, {record}, isNew && creator(record) != pass.ownerID);
    m_completed.insert(unitKey);
}

QCoro::Task<void> BasecampConnector::chatUnit(Pass &pass, Unit unit)
{
    const QString name = unit == Unit::chats ? QStringLiteral("chats") : QStringLiteral("pings");
    if (m_completed.contains(name))
        co_return;
    const QString path = unit == Unit::chats ? QStringLiteral("chats.json") : QStringLiteral("circles.json");
    QList<QJsonObject> page;
    bool noCircles = false;
    try {
        auto reading = list(path, pass.token, {}, pass.contact, std::nullopt);
        page = co_await std::move(reading);
    } catch (const SourceConnectorError &error) {
        // An account that answers the pings list with "not found" has no pings to read; the
        // threads this pass found stand.
        if (unit != Unit::pings || error.kind() != SourceConnectorError::Kind::inaccessible)
            throw;
        noCircles = true;
    }
    if (noCircles) {
        qInfo(sourceConnectorLog) << "Basecamp: no pings list (circles.json is not there)";
        finishUnit(name, std::nullopt);
        co_return;
    }
    const QString unitKey = m_lastListKey;
    for (const QJsonObject &record : page) {
        auto handling = chat(pass, unit, record);
        co_await std::move(handling);
    }
    finishUnit(name, unitKey);
}

QCoro::Task<void> BasecampConnector::chat(Pass &pass, Unit unit, QJsonObject record)
{
    const bool pings = unit == Unit::pings;
    QString chatID;
    QJsonValue linesLink;
    if (!pings) {
        chatID = sid(record.value(QLatin1String("id")));
        linesLink = record.value(QLatin1String("lines_url"));
    } else {
        const auto lines = stringOf(objectOf(record.value(QLatin1String("links"))).value(QLatin1String("lines")));
        if (!lines)
            co_return;
        const QUrl url(*lines, QUrl::StrictMode);
        const QString prefix = QLatin1Char('/') + m_account.id + QLatin1Char('/');
        const QString path = url.path(QUrl::FullyDecoded);
        if (!url.isValid() || url.host() != m_apiHost || !path.startsWith(prefix))
            co_return;
        const QStringList components = path.mid(prefix.size()).split(QLatin1Char('/'));
        const qsizetype at = components.indexOf(QStringLiteral("chats"));
        if (at < 0 || at + 1 >= components.size() || components[at + 1].isEmpty())
            co_return;
        chatID = components[at + 1];
        linesLink = *lines;
    }
    const QString chatKey = (pings ? QStringLiteral("ping") : QStringLiteral("chat")) + chatID;
    if (m_completed.contains(chatKey))
        co_return;
    const QString linesPath =
        linkedPath(linesLink).value_or(QStringLiteral("chats/") + chatID + QStringLiteral("/lines.json"));

    QList<QJsonObject> lines;
    std::exception_ptr failure;
    try {
        auto reading = readList(linesPath, pass.token, {}, pass.contact, pass.cutoff);
        lines = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        skipItem(chatKey, failure);
        co_return;
    }

    QJsonObject conversation = record;
    if (pings) {
        // A ping has no project: the ping itself stands in for it, named by its title.
        QJsonObject bucket;
        bucket.insert(QStringLiteral("id"),
                      record.contains(QLatin1String("id")) ? record.value(QLatin1String("id")) : QJsonValue(QString()));
        bucket.insert(QStringLiteral("name"),
                      stringOf(record.value(QLatin1String("title"))).value_or(QStringLiteral("Ping")));
        conversation.insert(QStringLiteral("bucket"), bucket);
        conversation.insert(QStringLiteral("id"), chatID);
    }
    const QString threadID = QStringLiteral("basecamp:") + m_account.id + QLatin1Char(':') +
                             sid(objectOf(conversation.value(QLatin1String("bucket"))).value(QLatin1String("id"))) +
                             QLatin1Char(':') + sid(conversation.value(QLatin1String("id")));
    const bool fromOthers = std::any_of(lines.cbegin(), lines.cend(), [&](const QJsonObject &line) {
        return creator(line) != pass.ownerID && date(line) > pass.cutoff && (pings || mentions(pass, line));
    });
    const bool ownerFollowedUp = m_knownConversations.contains(threadID) &&
                                 std::any_of(lines.cbegin(), lines.cend(), [&](const QJsonObject &line) {
                                     return creator(line) == pass.ownerID && date(line) > pass.cutoff;
                                 });
    add(pass, conversation, lines, fromOthers || ownerFollowedUp);
    finishUnit(chatKey, m_lastListKey);
}

bool BasecampConnector::mentions(const Pass &pass, const QJsonObject &record) const
{
    if (pass.ownerSgid.isEmpty())
        return false;
    const QString content = stringOf(record.value(QLatin1String("content"))).value_or(QString());
    return content.contains(QStringLiteral("sgid=\"") + pass.ownerSgid + QLatin1Char('"')) ||
           content.contains(QStringLiteral("sgid='") + pass.ownerSgid + QLatin1Char('\''));
}

void BasecampConnector::add(Pass &pass, const QJsonObject &parent, const QList<QJsonObject> &records, bool signal) const
{
    if (!signal)
        return;
    if (auto thread = threadOf(m_account, pass.ownerID, parent, records))
        pass.threads.insert(thread->id, std::move(*thread));
}

std::optional<ThreadCtx> BasecampConnector::threadOf(const BasecampAccount &account, const QString &ownerID,
                                                     const QJsonObject &parent, const QList<QJsonObject> &records)
{
    if (records.isEmpty())
        return std::nullopt;
    const QJsonObject bucket = objectOf(parent.value(QLatin1String("bucket")));
    const QString bucketID = sid(bucket.value(QLatin1String("id")));
    const QString parentID = sid(parent.value(QLatin1String("id")));
    if (bucketID.isEmpty() || parentID.isEmpty())
        return std::nullopt;

    QList<QJsonObject> ordered = records;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return date(a) < date(b); });
    const auto handleOf = [&account](const QString &person) {
        return QStringLiteral("basecamp:") + account.id + QLatin1Char(':') + person;
    };
    ThreadCtx thread;
    for (const QJsonObject &record : std::as_const(ordered)) {
        Entry entry;
        entry.at = date(record);
        const QString writer = creator(record);
        const bool mine = writer == ownerID;
        entry.who = mine ? Entry::Who::me : Entry::Who::them;
        entry.name = mine ? std::optional<QString>(QStringLiteral("You"))
                          : stringOf(objectOf(record.value(QLatin1String("creator"))).value(QLatin1String("name")));
        const auto content = stringOf(record.value(QLatin1String("content")));
        entry.text = plain(content ? *content : stringOf(record.value(QLatin1String("title"))).value_or(QString()));
        entry.handles = mine;
        // Stored under its own writer: the thread is named after the last other writer only.
        if (!writer.isEmpty())
            entry.handle = handleOf(writer);
        thread.entries.append(entry);
    }

    // The most recent other participant, in the order given.
    QJsonObject participant;
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (creator(*it) != ownerID) {
            participant = objectOf(it->value(QLatin1String("creator")));
            break;
        }
    }
    thread.id = QStringLiteral("basecamp:") + account.id + QLatin1Char(':') + bucketID + QLatin1Char(':') + parentID;
    thread.source = Source::basecamp;
    thread.contact = stringOf(participant.value(QLatin1String("name"))).value_or(QStringLiteral("Basecamp"));
    thread.subject = stringOf(bucket.value(QLatin1String("name"))).value_or(account.name);
    thread.handle = handleOf(sid(participant.value(QLatin1String("id"))));
    thread.line = account.name;
    thread.lineId = account.id;
    thread.isGroup = true;
    thread.openURL = stringOf(parent.value(QLatin1String("app_url")))
                         .value_or(stringOf(records.last().value(QLatin1String("app_url"))).value_or(QString()));
    return thread;
}

} // namespace Corvick
