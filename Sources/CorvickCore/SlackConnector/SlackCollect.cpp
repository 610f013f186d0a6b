// One collection pass of a Slack workspace: the conversation listing and its rotation, each
// conversation's history page, the threads the owner takes part in and their replies, and the
// message groups turned into collected threads. Everything the next pass needs is in the cursor.
#include "CorvickCore/SlackConnector/SlackConnector.hpp"
#include "CorvickCore/SlackConnector/SlackText.hpp"
#include "CorvickCore/Support/Log.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"

#include <QJsonArray>
#include <QStringBuilder>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

namespace Corvick {

CORVICK_LOGGING_CATEGORY(slackLog, "corvick.slackconnector")

namespace {
using Kind = SourceConnectorError::Kind;

constexpr int pageLimit = 200;
constexpr int maxTracked = 200;
constexpr int maxReads = 4;
constexpr int maxRotationReads = 3;
constexpr double sevenDays = 604800;

bool isTrue(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

std::optional<QString> stringField(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A Slack timestamp read as seconds: decimal text only (no blanks, letters or special values).
std::optional<double> timeValue(const QString &text)
{
    return ConnectorKit::parseDecimal(text);
}

std::optional<QString> threadKey(const QJsonObject &message)
{
    if (auto thread = stringField(message, QLatin1String("thread_ts")))
        return thread;
    return stringField(message, QLatin1String("ts"));
}

template <typename T> T &ensure(std::optional<T> &map)
{
    if (!map)
        map.emplace();
    return *map;
}

template <typename T> void removeKey(std::optional<T> &map, const QString &key)
{
    if (map)
        map->remove(key);
}

QStringList sortedUtf8(QStringList list)
{
    // Below the surrogates, UTF-16 units order as UTF-8 bytes do, so texts made of such units sort
    // as they are, without being converted at every comparison.
    const bool plain = std::all_of(list.cbegin(), list.cend(), [](const QString &text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0xD800; });
    });
    if (plain)
        std::sort(list.begin(), list.end());
    else
        std::sort(list.begin(), list.end(), Text::lessUtf8);
    return list;
}

QDateTime dateOf(double seconds)
{
    static const QTimeZone utc = QTimeZone::utc(); // made once: each call builds the zone anew
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), utc);
}

double secondsOf(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// The link that opens a message in the Slack app: slack://channel?team=…&id=…&message=….
QString messageLink(const QString &team, const QString &id, const QString &ts)
{
    // Letters, digits and "-._~" are never escaped, so values made only of them (Slack's
    // identifiers and timestamps) are written as they are.
    const auto unreserved = [](const QString &text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
                   u == u'.' || u == u'_' || u == u'~';
        });
    };
    if (unreserved(team) && unreserved(id) && unreserved(ts))
        return QStringLiteral("slack://channel?team=") % team % QStringLiteral("&id=") % id %
               QStringLiteral("&message=") % ts;
    QUrl url;
    url.setScheme(QStringLiteral("slack"));
    url.setHost(QStringLiteral("channel"));
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("team"), team);
    items.addQueryItem(QStringLiteral("id"), id);
    items.addQueryItem(QStringLiteral("message"), ts);
    url.setQuery(items);
    return url.toString(QUrl::FullyEncoded);
}

// Holds the error kinds a step of the pass deals with itself; any other error propagates.
struct Caught
{
    std::optional<Kind> kind;
    [[nodiscard]] bool deferred() const { return kind == Kind::deferred; }
    [[nodiscard]] bool inaccessible() const { return kind == Kind::inaccessible; }
};

bool handled(const SourceConnectorError &error)
{
    return error.kind() == Kind::deferred || error.kind() == Kind::inaccessible;
}

// What a message without text carries instead: its shared files as they read ("[file: plan.pdf]"),
// else the message it shares, as Slack wrote it, with whose message it was (empty when the share
// does not say).
struct Attached
{
    QString files;
    std::optional<QString> shared;
    QString sharedFrom;
};

} // namespace

// The fields of a group's message the assembly reads, taken from the object once.
struct SlackConnector::GroupMessage
{
    QString ts;
    std::optional<QString> user;
    QString text;
    std::optional<double> time;
    bool notice = false;
    // Whether the text holds "<@" (only such a text mentions anyone) and the owner's mention.
    bool mentionsSomeone = false;
    bool mentionsOwner = false;
    // For a message without text: what it carries instead.
    Attached attached;
};

namespace {
// Whether `text` holds "<@", and whether it holds `mention` (which starts so), in one look at each "<".
std::pair<bool, bool> mentionMarks(const QString &text, const QString &mention)
{
    bool someone = false;
    for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0; at = text.indexOf(QLatin1Char('<'), at + 1)) {
        const QStringView rest = QStringView(text).mid(at);
        if (!rest.startsWith(u"<@"))
            continue;
        someone = true;
        if (rest.startsWith(mention))
            return {true, true};
    }
    return {someone, false};
}

// What a message's shared files read as: their names ("[file: plan.pdf]", "[files: a.pdf, b.png]"),
// "[file]" when none carries a name (a deleted or hidden file), empty without files.
QString filesText(const QJsonObject &message)
{
    const QJsonValue files = message.value(QLatin1String("files"));
    if (!files.isArray() || files.toArray().isEmpty())
        return {};
    QStringList names;
    for (const QJsonValue &file : files.toArray()) {
        const QJsonObject object = file.toObject();
        for (const QLatin1String key : {QLatin1String("name"), QLatin1String("title")}) {
            const QJsonValue name = object.value(key);
            if (name.isString() && !name.toString().trimmed().isEmpty()) {
                names.append(name.toString().trimmed());
                break;
            }
        }
    }
    if (names.isEmpty())
        return QStringLiteral("[file]");
    return (names.size() == 1 ? QStringLiteral("[file: ") : QStringLiteral("[files: ")) +
           names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A message without text that shares another message carries it as an attachment marked
// "is_share": its text (else its fallback) and its author's name.
void readShare(const QJsonObject &message, Attached &into)
{
    const QJsonValue attachments = message.value(QLatin1String("attachments"));
    if (!attachments.isArray())
        return;
    for (const QJsonValue &value : attachments.toArray()) {
        const QJsonObject attachment = value.toObject();
        if (!isTrue(attachment, QLatin1String("is_share")))
            continue;
        for (const QLatin1String key : {QLatin1String("text"), QLatin1String("fallback")}) {
            const auto text = stringField(attachment, key);
            if (text && !text->trimmed().isEmpty()) {
                into.shared = *text;
                break;
            }
        }
        if (!into.shared)
            continue;
        into.sharedFrom = stringField(attachment, QLatin1String("author_name")).value_or(QString()).trimmed();
        return;
    }
}

// What a message without words reads as: its files, else the message it shares.
Attached attachedOf(const QJsonObject &message)
{
    Attached attached;
    attached.files = filesText(message);
    if (attached.files.isEmpty())
        readShare(message, attached);
    return attached;
}
} // namespace

// A message of a group as received, with what the assembly reads of it when that was read already
// (a history page's messages are read once, when the page is).
struct SlackConnector::HeldMessage
{
    SlackRawMessage raw;
    bool read = false;
    std::optional<GroupMessage> message; // when read: none for a message the assembly skips
};

struct SlackConnector::PageAnswer
{
    SlackPage page;
    Caught caught;
};

QCoro::Task<SlackConnector::PageAnswer> SlackConnector::readPage(QString method, QString token,
                                                                 QMap<QString, QString> query)
{
    PageAnswer answer;
    try {
        const ConnectorKit::HTTPResponse response = co_await m_api.get(method, token, query, std::nullopt);
        if (auto page = SlackPage::read(response.body))
            answer.page = *std::move(page);
        else
            answer.page = SlackPage::of(replyOf(method, response.body));
    } catch (const SourceConnectorError &error) {
        if (!handled(error))
            throw;
        answer.caught.kind = error.kind();
    }
    co_return answer;
}

namespace {
// Keeps one message per "ts" text (the later copy wins: a carried-over copy replaces a fresh one)
// and orders them by time.
template <typename Message> QList<Message> deduplicated(QList<Message> read)
{
    // Most groups are one message: no table is needed to find its copies.
    if (read.size() < 2)
        return read;
    QList<Message> kept;
    kept.reserve(read.size());
    QHash<QString, qsizetype> slot;
    slot.reserve(read.size());
    for (Message &message : read) {
        const auto found = slot.constFind(message.ts);
        if (found != slot.constEnd()) {
            kept[*found] = std::move(message);
            continue;
        }
        slot.insert(message.ts, kept.size());
        kept.append(std::move(message));
    }
    if (kept.size() < 2)
        return kept;
    // Each time is read once, then the positions sorted: the same stable order as sorting the
    // messages on their times, without parsing two texts at every comparison.
    std::vector<qsizetype> order(size_t(kept.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&kept](qsizetype a, qsizetype b) { return kept[a].time.value_or(0) < kept[b].time.value_or(0); });
    QList<Message> sorted;
    sorted.reserve(kept.size());
    for (const qsizetype i : order)
        sorted.append(std::move(kept[i]));
    return sorted;
}
} // namespace

struct SlackConnector::Pass
{
    QString token;
    QDateTime now;
    double windowStart = 0; // seconds since 1970
    double sevenDayFloor = 0;
    QList<QJsonObject> directs;
    QList<QJsonObject> channels;
    QHash<QString, qsizetype> directAt; // where an identifier first stands in `directs`
    QHash<QString, qsizetype> channelAt;
    QString mention; // how a text mentions the owner
    SlackCursor cursor;
    // The threads of each finished visit, joined into the collection's list when the pass ends.
    std::vector<QList<ThreadCtx>> visitThreads;
};

struct SlackConnector::Visit
{
    QJsonObject conversation;
    QString id;
    bool direct = false;
    bool oneToOne = false;
    QString subject; // of the conversation's threads
    bool isGroup = false;
    double readTime = 0; // the history read time when the visit began
    SlackCursor checkpoint;
    QList<ThreadCtx> threads; // handed to the pass when the visit finishes
    HeldGroups groups;
    QSet<QString> tracked;
    QStringList queue;
    QSet<QString> readThisPass;
    double visitFloor = 0;
    // Set when a name or text lookup of the assembly meets a spent budget or a vanished item.
    Caught assemblyStop;

    bool isChannel = false;
    // The history page's messages (moved into `groups` once followed), the latest page's (read for
    // the threads followed), where the history goes on and the newest time it has shown.
    QList<SlackMessage> messages;
    QList<SlackMessage> latest;
    QString next;
    double newestSeen = 0;
    // Threads with replies on the pages read; the tracked threads in the order of their identifiers.
    QSet<QString> recentParents;
    QStringList trackedInOrder;

    [[nodiscard]] QString threadCursorKey(const QString &ts) const { return id + QLatin1Char(':') + ts; }
    void restore(Pass &pass) const { pass.cursor = checkpoint; }
    // Where the conversation first stands in its list.
    [[nodiscard]] qsizetype position(const Pass &pass) const
    {
        return (isChannel ? pass.channelAt : pass.directAt).value(id, 0);
    }
    // The latest activity recorded for a tracked thread.
    [[nodiscard]] std::optional<double> activity(const Pass &pass, const QString &ts) const
    {
        if (pass.cursor.parentActivity && pass.cursor.parentActivity->contains(threadCursorKey(ts)))
            return pass.cursor.parentActivity->value(threadCursorKey(ts));
        return std::nullopt;
    }
    // Ends a visit whose history could not be read: an inaccessible conversation is passed over; a
    // spent budget stops the pass, to start at this channel next time.
    VisitEnd historyFailed(Pass &pass, bool inaccessible) const
    {
        restore(pass);
        if (inaccessible)
            return VisitEnd::skipped;
        if (isChannel)
            pass.cursor.nextChannel = position(pass);
        return VisitEnd::stopPass;
    }
};

QCoro::Task<Collection> SlackConnector::collect(std::optional<QString> cursor)
{
    // The engine may drop its readers while a pass waits; the pass keeps this one alive.
    const std::shared_ptr<SourceConnector> keep = weak_from_this().lock();
    m_api.beginCollection(false);
    std::optional<Collection> result;
    std::exception_ptr thrown;
    try {
        result = co_await pass(std::move(cursor));
    } catch (...) {
        thrown = std::current_exception();
    }
    endPass(m_api, m_status, thrown, Deferral::fails);
    co_return std::move(*result);
}

QCoro::Task<Collection> SlackConnector::pass(std::optional<QString> cursorText)
{
    Pass pass;
    pass.mention = QStringLiteral("<@") + m_workspace.userID + QLatin1Char('>');
    pass.now = m_clock->now();
    const QDateTime windowStart =
        m_lookbackHours ? pass.now.addMSecs(-qint64(std::llround(*m_lookbackHours * 3600.0 * 1000.0))) : m_since;
    pass.windowStart = secondsOf(windowStart);
    pass.sevenDayFloor = std::max(pass.windowStart, secondsOf(pass.now) - sevenDays);

    bool haveToken = false;
    try {
        pass.token = co_await m_secrets->secret(id());
        haveToken = true;
    } catch (const SecretStoreUnavailable &) {
        // Nothing to reconnect: the token can't be read until a keyring runs.
        throw;
    } catch (const std::exception &) {
        qCWarning(slackLog) << "no Slack token for" << id();
    }
    if (!haveToken)
        throw SourceConnectorError::reconnect(QStringLiteral("Slack"));

    co_await call(QStringLiteral("auth.test"), pass.token);

    if (cursorText) {
        try {
            pass.cursor = SlackCursor::decode(cursorText->toUtf8());
        } catch (const std::exception &) {
            // The engine keeps the old cursor after a failed pass, so refusing it would fail every
            // later pass as well. Threads read again are deduplicated when they are recorded.
            qCWarning(slackLog) << "the saved Slack cursor of" << id() << "is unreadable; reading from the start";
            pass.cursor = SlackCursor{};
        }
    }

    // Braced lists stay out of co_await expressions: GCC 12 cannot keep their array in the frame.
    QMap<QString, QString> listingQuery;
    listingQuery.insert(QStringLiteral("types"), QStringLiteral("public_channel,private_channel,im,mpim"));
    listingQuery.insert(QStringLiteral("exclude_archived"), QStringLiteral("true"));
    listingQuery.insert(QStringLiteral("limit"), QString::number(pageLimit));
    const QList<QJsonObject> conversations =
        co_await pages(QStringLiteral("users.conversations"), QStringLiteral("channels"), pass.token, listingQuery);
    for (const QJsonObject &conversation : conversations) {
        if (isTrue(conversation, QLatin1String("is_im")) || isTrue(conversation, QLatin1String("is_mpim")))
            pass.directs.append(conversation);
        else
            pass.channels.append(conversation);
    }
    // Channel references written without a name read by the names listed here.
    for (const QJsonObject &conversation : std::as_const(pass.channels)) {
        const auto channel = stringField(conversation, QLatin1String("id"));
        const auto name = stringField(conversation, QLatin1String("name"));
        if (channel && name && !name->isEmpty())
            m_channelNames.insert(*channel, *name);
    }
    {
        // Ordered by identifier, each read once.
        QStringList ids;
        ids.reserve(pass.channels.size());
        for (const QJsonObject &conversation : std::as_const(pass.channels))
            ids.append(stringField(conversation, QLatin1String("id")).value_or(QString()));
        std::vector<qsizetype> order(size_t(pass.channels.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(),
                         [&ids](qsizetype a, qsizetype b) { return Text::lessUtf8(ids[a], ids[b]); });
        QList<QJsonObject> sorted;
        sorted.reserve(pass.channels.size());
        for (const qsizetype i : order)
            sorted.append(pass.channels[i]);
        pass.channels = std::move(sorted);
    }
    // Where each identifier first stands in its list.
    const auto positions = [](const QList<QJsonObject> &list) {
        QHash<QString, qsizetype> at;
        for (qsizetype i = 0; i < list.size(); ++i)
            if (const auto id = stringField(list[i], QLatin1String("id")); id && !at.contains(*id))
                at.insert(*id, i);
        return at;
    };
    pass.channelAt = positions(pass.channels);
    pass.directAt = positions(pass.directs);

    const auto startOf = [](std::optional<qint64> stored, qsizetype count) {
        // A negative stored position (never written by a pass) reads as 0.
        return qsizetype(std::min<qint64>(std::max<qint64>(0, stored.value_or(0)), std::max<qint64>(0, count - 1)));
    };
    const qsizetype channelStart = startOf(pass.cursor.nextChannel, pass.channels.size());
    const qsizetype directStart = startOf(pass.cursor.nextDirect, pass.directs.size());
    struct Stop
    {
        QJsonObject conversation;
        bool isChannel;
    };
    QList<Stop> order;
    qsizetype d = 0;
    qsizetype c = 0;
    // Direct conversations get two places for every channel.
    while (d < pass.directs.size() || c < pass.channels.size()) {
        for (int i = 0; i < 2 && d < pass.directs.size(); ++i, ++d)
            order.append({pass.directs[(directStart + d) % pass.directs.size()], false});
        if (c < pass.channels.size()) {
            order.append({pass.channels[(channelStart + c) % pass.channels.size()], true});
            ++c;
        }
    }

    for (const Stop &stop : order)
        if (co_await visit(pass, stop.conversation, stop.isChannel) == VisitEnd::stopPass)
            break;

    QList<ThreadCtx> threads;
    threads.reserve(std::accumulate(pass.visitThreads.cbegin(), pass.visitThreads.cend(), qsizetype(0),
                                    [](qsizetype sum, const QList<ThreadCtx> &list) { return sum + list.size(); }));
    for (QList<ThreadCtx> &list : pass.visitThreads)
        for (ThreadCtx &thread : list)
            threads.append(std::move(thread));
    pass.visitThreads.clear();
    for (const ThreadCtx &thread : std::as_const(threads))
        m_knownConversations.insert(thread.id);
    QSet<QString> live;
    for (auto it = pass.cursor.parents.cbegin(); it != pass.cursor.parents.cend(); ++it)
        for (const QString &ts : it.value())
            live.insert(it.key() + QLatin1Char(':') + ts);
    const auto prune = [&live](auto &map) {
        if (!map)
            return;
        for (auto it = map->begin(); it != map->end();)
            it = live.contains(it.key()) ? std::next(it) : map->erase(it);
    };
    prune(pass.cursor.parentActivity);
    prune(pass.cursor.parentReads);
    prune(pass.cursor.replyPages);
    prune(pass.cursor.replyFloors);
    m_status = ConnectorStatus::ready;
    co_return Collection{std::move(threads), QString::fromUtf8(pass.cursor.encode())};
}

QCoro::Task<SlackConnector::VisitEnd> SlackConnector::visit(Pass &pass, QJsonObject conversation, bool isChannel)
{
    const auto idValue = stringField(conversation, QLatin1String("id"));
    if (!idValue)
        co_return VisitEnd::skipped;
    Visit v;
    v.conversation = conversation;
    v.id = *idValue;
    v.isChannel = isChannel;
    v.checkpoint = pass.cursor;
    v.direct = isTrue(conversation, QLatin1String("is_im")) || isTrue(conversation, QLatin1String("is_mpim"));
    v.oneToOne = isTrue(conversation, QLatin1String("is_im"));
    v.subject = v.direct ? QStringLiteral("DM")
                         : QLatin1Char('#') + stringField(conversation, QLatin1String("name")).value_or(v.id);
    v.isGroup = isTrue(conversation, QLatin1String("is_mpim")) || !v.direct;
    v.readTime = pass.cursor.channels.value(v.id, pass.windowStart);

    if (const std::optional<VisitEnd> stopped = co_await readHistory(pass, v))
        co_return *stopped;
    followThreads(pass, v);
    groupHistory(pass, v);
    rankTracked(pass, v);
    co_await readReplies(pass, v, dueReads(pass, v));
    carryOverGroups(pass, v);
    commitConversation(pass, v);
    const bool tookUp = co_await takeUpGroups(pass, v);
    if (v.assemblyStop.inaccessible()) {
        v.restore(pass);
        co_return VisitEnd::skipped;
    }
    saveGroups(pass, v, tookUp);
    finishVisit(pass, v);
    co_return VisitEnd::done;
}

QCoro::Task<std::optional<SlackConnector::VisitEnd>> SlackConnector::readHistory(Pass &pass, Visit &v)
{
    double floor = v.readTime;
    if (pass.cursor.historyFloors && pass.cursor.historyFloors->contains(v.id))
        floor = pass.cursor.historyFloors->value(v.id);
    QMap<QString, QString> query{{QStringLiteral("channel"), v.id},
                                 {QStringLiteral("oldest"), Text::numberText(floor)},
                                 {QStringLiteral("limit"), QString::number(pageLimit)}};
    if (pass.cursor.historyPages && pass.cursor.historyPages->contains(v.id))
        query.insert(QStringLiteral("cursor"), pass.cursor.historyPages->value(v.id));
    PageAnswer history = co_await readPage(QStringLiteral("conversations.history"), pass.token, query);
    if (history.caught.kind)
        co_return v.historyFailed(pass, history.caught.inaccessible());

    v.messages = std::move(history.page.messages);
    v.next = history.page.nextCursor;
    double pageNewest = -std::numeric_limits<double>::infinity();
    for (const SlackMessage &message : std::as_const(v.messages))
        if (message.time)
            pageNewest = std::max(pageNewest, *message.time);
    if (!std::isfinite(pageNewest))
        pageNewest = v.readTime;
    double base = v.readTime;
    if (pass.cursor.historyNewest && pass.cursor.historyNewest->contains(v.id))
        base = pass.cursor.historyNewest->value(v.id);
    v.newestSeen = std::max(base, pageNewest);
    if (!pass.cursor.historyPages) {
        pass.cursor.historyPages.emplace();
        pass.cursor.historyFloors.emplace();
        pass.cursor.historyNewest.emplace();
    }
    if (!v.next.isEmpty()) {
        pass.cursor.historyPages->insert(v.id, v.next);
        if (pass.cursor.historyFloors)
            pass.cursor.historyFloors->insert(v.id, floor);
        if (pass.cursor.historyNewest)
            pass.cursor.historyNewest->insert(v.id, v.newestSeen);
    } else {
        pass.cursor.historyPages->remove(v.id);
        removeKey(pass.cursor.historyFloors, v.id);
        removeKey(pass.cursor.historyNewest, v.id);
    }

    // The latest page's messages count with the page's for the threads followed.
    if (!v.oneToOne && pass.cursor.channels.contains(v.id) && !pass.cursor.parents.value(v.id).isEmpty()) {
        QMap<QString, QString> latestQuery;
        latestQuery.insert(QStringLiteral("channel"), v.id);
        latestQuery.insert(QStringLiteral("limit"), QString::number(pageLimit));
        PageAnswer answer = co_await readPage(QStringLiteral("conversations.history"), pass.token, latestQuery);
        if (answer.caught.kind)
            co_return v.historyFailed(pass, answer.caught.inaccessible());
        v.latest = std::move(answer.page.messages);
    }
    co_return std::nullopt;
}

void SlackConnector::followThreads(Pass &pass, Visit &v) const
{
    const qsizetype detectionCount = v.messages.size() + v.latest.size();
    const auto detection = [&](qsizetype i) -> const SlackMessage & {
        return i < v.messages.size() ? v.messages.at(i) : v.latest.at(i - v.messages.size());
    };
    const QString owner = m_workspace.userID;
    const QString &mention = pass.mention;
    for (qsizetype i = 0; i < detectionCount; ++i)
        if (const SlackMessage &message = detection(i); message.key && message.replies > 0)
            v.recentParents.insert(*message.key);
    if (v.oneToOne)
        return;
    for (const QString &ts : pass.cursor.parents.value(v.id))
        v.tracked.insert(ts);
    for (qsizetype i = 0; i < detectionCount; ++i) {
        const SlackMessage &message = detection(i);
        const auto &key = message.key;
        if (!key)
            continue;
        const bool byOwner = message.user == owner;
        // Only a thread, or a message of the owner's, can be tracked.
        if (byOwner || message.threadField || message.replies > 0) {
            bool involved = byOwner || message.text.contains(mention);
            if (!involved) {
                const QJsonValue replyUsers = message.raw.object().value(QLatin1String("reply_users"));
                if (replyUsers.isArray())
                    involved = replyUsers.toArray().contains(QJsonValue(owner));
            }
            if (involved)
                v.tracked.insert(*key);
        }
        if (v.tracked.contains(*key)) {
            const auto latestReply = stringField(message.raw.object(), QLatin1String("latest_reply"));
            const auto activity = latestReply ? timeValue(*latestReply) : message.time;
            auto &map = ensure(pass.cursor.parentActivity);
            const QString k = v.threadCursorKey(*key);
            map.insert(k, std::max(map.value(k, 0), activity.value_or(v.readTime)));
        }
    }
}

void SlackConnector::groupHistory(const Pass &pass, Visit &v)
{
    // One group per thread, or one for a direct conversation. A page lists the newest first, so a
    // new key mostly goes before every key there. The fields read move into the groups.
    for (SlackMessage &message : v.messages) {
        const QString key = v.direct ? QString() : message.key.value_or(QString());
        HeldMessage held = heldOf(std::move(message), pass.mention);
        if (v.groups.isEmpty() || key < v.groups.firstKey())
            v.groups.insert(v.groups.cbegin(), key, HeldMessages())->append(std::move(held));
        else if (key == v.groups.firstKey())
            v.groups.first().append(std::move(held));
        else
            v.groups[key].append(std::move(held));
    }
}

void SlackConnector::rankTracked(const Pass &pass, Visit &v)
{
    // Only recent threads, and the 200 most active of them.
    QStringList ranked;
    for (const QString &ts : std::as_const(v.tracked))
        if (timeValue(ts).value_or(0) >= pass.sevenDayFloor)
            ranked.append(ts);
    ranked = sortedUtf8(ranked);
    std::stable_sort(ranked.begin(), ranked.end(), [&](const QString &a, const QString &b) {
        return v.activity(pass, a).value_or(timeValue(a).value_or(0)) >
               v.activity(pass, b).value_or(timeValue(b).value_or(0));
    });
    if (ranked.size() > maxTracked)
        ranked.resize(maxTracked);
    v.tracked = QSet<QString>(ranked.begin(), ranked.end());
    v.trackedInOrder = sortedUtf8(ranked);
}

QStringList SlackConnector::dueReads(Pass &pass, Visit &v)
{
    // Due threads: the saved queue first, then threads whose activity passed what was handed on.
    for (const QString &ts : pass.cursor.pending ? pass.cursor.pending->value(v.id) : QStringList())
        if (v.tracked.contains(ts) && !v.queue.contains(ts))
            v.queue.append(ts);
    for (const QString &ts : std::as_const(v.trackedInOrder)) {
        const double activity = v.activity(pass, ts).value_or(0);
        const QString k = v.threadCursorKey(ts);
        const auto own = timeValue(ts);
        bool due = false;
        if (pass.cursor.parentReads && pass.cursor.parentReads->contains(k))
            due = pass.cursor.parentReads->value(k) < activity;
        else
            due = own ? *own < activity : activity > 0;
        if (due && !v.queue.contains(ts))
            v.queue.append(ts);
    }

    // A few idle threads are re-read in rotation.
    const QStringList savedParents = v.checkpoint.parents.value(v.id);
    QStringList candidates;
    for (const QString &ts : std::as_const(v.trackedInOrder))
        if (!v.queue.contains(ts) && (savedParents.contains(ts) || v.recentParents.contains(ts)))
            candidates.append(ts);
    const qsizetype n = std::max<qsizetype>(1, candidates.size());
    const qint64 storedIndex = pass.cursor.olderIndex ? pass.cursor.olderIndex->value(v.id, 0) : 0;
    const qsizetype start = qsizetype(std::max<qint64>(0, storedIndex) % n);
    const qsizetype take =
        std::min({qsizetype(maxRotationReads), std::max<qsizetype>(0, maxReads - v.queue.size()), candidates.size()});
    QStringList taken;
    for (qsizetype i = 0; i < take; ++i)
        taken.append(candidates[(start + i) % candidates.size()]);
    ensure(pass.cursor.olderIndex).insert(v.id, (start + taken.size()) % n);
    QStringList reads = v.queue.mid(0, maxReads) + taken;
    if (reads.size() > maxReads)
        reads.resize(maxReads);
    return reads;
}

void SlackConnector::carryOverGroups(Pass &pass, Visit &v)
{
    // Carried-over groups join this visit's, and the whole map is kept until the group loop has
    // handed the groups on.
    double visitFloor = v.readTime;
    if (pass.cursor.savedOldest && pass.cursor.savedOldest->contains(v.id))
        visitFloor = std::min(visitFloor, pass.cursor.savedOldest->value(v.id));
    v.visitFloor = visitFloor;
    if (pass.cursor.savedGroups && pass.cursor.savedGroups->contains(v.id))
        mergeSaved(v.groups, pass.cursor.savedGroups->value(v.id).toUtf8());
    ensure(pass.cursor.savedOldest).insert(v.id, visitFloor);
}

void SlackConnector::commitConversation(Pass &pass, const Visit &v)
{
    QStringList parents;
    for (const QString &ts : v.trackedInOrder)
        if (v.tracked.contains(ts)) // a thread found inaccessible has left
            parents.append(ts);
    if (parents.isEmpty())
        pass.cursor.parents.remove(v.id);
    else
        pass.cursor.parents.insert(v.id, parents);
    if (v.queue.isEmpty())
        removeKey(pass.cursor.pending, v.id);
    else
        ensure(pass.cursor.pending).insert(v.id, v.queue);
    pass.cursor.channels.insert(v.id, v.next.isEmpty() ? v.newestSeen : v.readTime);
}

void SlackConnector::saveGroups(Pass &pass, const Visit &v, bool tookUp)
{
    // The saved text is written once, when the group loop ends: it is what the group map holds then
    // (nothing is observed of the cursor in between), and a visit whose groups are all handed on
    // costs no serialisation at all.
    auto &saved = ensure(pass.cursor.savedGroups);
    if (!tookUp)
        saved.insert(v.id, QString::fromUtf8(encodeGroups(rawGroups(v.groups))));
    else if (v.groups.isEmpty())
        saved.remove(v.id);
    else
        saved.insert(v.id, QString::fromUtf8(encodeGroups(rawGroups(v.groups))));
    if (!saved.contains(v.id))
        removeKey(pass.cursor.savedOldest, v.id);
}

void SlackConnector::finishVisit(Pass &pass, Visit &v)
{
    const qsizetype count = std::max<qsizetype>(1, (v.isChannel ? pass.channels : pass.directs).size());
    if (v.isChannel)
        pass.cursor.nextChannel = (v.position(pass) + 1) % count;
    else
        pass.cursor.nextDirect = (v.position(pass) + 1) % count;
    if (!v.threads.isEmpty())
        pass.visitThreads.push_back(std::move(v.threads));
}

QCoro::Task<void> SlackConnector::readReplies(Pass &pass, Visit &v, QStringList reads)
{
    const QString owner = m_workspace.userID;
    const QString mention = QStringLiteral("<@") + owner + QLatin1Char('>');
    for (const QString &ts : reads) {
        const QString k = v.threadCursorKey(ts);
        double floor = pass.windowStart;
        if (pass.cursor.replyFloors && pass.cursor.replyFloors->contains(k))
            floor = pass.cursor.replyFloors->value(k);
        else if (pass.cursor.parentReads && pass.cursor.parentReads->contains(k))
            floor = std::max(pass.windowStart, pass.cursor.parentReads->value(k));
        QMap<QString, QString> query{{QStringLiteral("channel"), v.id},
                                     {QStringLiteral("ts"), ts},
                                     {QStringLiteral("oldest"), Text::numberText(floor)},
                                     {QStringLiteral("limit"), QString::number(pageLimit)}};
        if (pass.cursor.replyPages && pass.cursor.replyPages->contains(k))
            query.insert(QStringLiteral("cursor"), pass.cursor.replyPages->value(k));
        PageAnswer answer = co_await readPage(QStringLiteral("conversations.replies"), pass.token, query);
        const Caught caught = answer.caught;
        if (caught.deferred())
            co_return; // the due queue stays; the visit goes on with what was read
        if (caught.inaccessible()) {
            v.tracked.remove(ts);
            v.queue.removeAll(ts);
            v.groups.remove(ts);
            continue;
        }
        QList<SlackMessage> messages = std::move(answer.page.messages);
        const QString next = answer.page.nextCursor;
        if (next.isEmpty()) {
            removeKey(pass.cursor.replyFloors, k);
            removeKey(pass.cursor.replyPages, k);
        } else {
            ensure(pass.cursor.replyFloors).insert(k, floor);
            ensure(pass.cursor.replyPages).insert(k, next);
        }
        v.queue.removeAll(ts);
        if (!next.isEmpty())
            v.queue.append(ts);
        v.readThisPass.insert(ts);
        double newest = -std::numeric_limits<double>::infinity();
        for (const SlackMessage &message : std::as_const(messages))
            if (message.time)
                newest = std::max(newest, *message.time);
        auto &activity = ensure(pass.cursor.parentActivity);
        activity.insert(k, std::max(activity.value(k, 0), std::isfinite(newest) ? newest : v.readTime));
        if (v.direct) {
            v.groups.insert(ts, heldOf(std::move(messages), mention));
            const auto main = v.groups.find(QString());
            if (main != v.groups.end())
                main->removeIf([&ts](const HeldMessage &m) { return threadKey(m.raw.object()) == ts; });
        } else {
            const bool forOwner =
                v.tracked.contains(ts) || std::any_of(messages.cbegin(), messages.cend(), [&](const SlackMessage &m) {
                    return m.user == owner || m.text.contains(mention);
                });
            if (forOwner)
                v.groups.insert(ts, heldOf(std::move(messages), mention));
        }
    }
}

std::optional<QString> SlackConnector::peerOf(const Pass &pass, const Visit &v, const Group &group) const
{
    for (auto it = group.crbegin(); it != group.crend(); ++it) {
        if (it->user == m_workspace.userID || it->notice || botAuthor(it->user))
            continue;
        if (it->user)
            return it->user;
        break;
    }
    if (pass.cursor.peers && pass.cursor.peers->contains(v.id))
        return pass.cursor.peers->value(v.id);
    return stringField(v.conversation, QLatin1String("user"));
}

SlackConnector::GroupMessage SlackConnector::groupMessage(QString ts, std::optional<double> time,
                                                          std::optional<QString> user, QString text, bool notice,
                                                          const QString &mention)
{
    GroupMessage m;
    m.ts = std::move(ts);
    m.time = time;
    m.user = std::move(user);
    m.text = std::move(text);
    m.notice = notice;
    std::tie(m.mentionsSomeone, m.mentionsOwner) = mentionMarks(m.text, mention);
    return m;
}

SlackConnector::Group SlackConnector::groupOf(HeldMessages &messages, const QString &mention)
{
    Group read;
    read.reserve(messages.size());
    for (HeldMessage &held : messages) {
        if (held.read) {
            // Taken, not copied: the message is read again from its object should it be needed.
            held.read = false;
            if (held.message)
                read.append(*std::move(held.message));
            held.message.reset();
            continue;
        }
        const QJsonObject &message = held.raw.object();
        auto ts = stringField(message, QLatin1String("ts"));
        if (!ts)
            continue;
        const auto time = timeValue(*ts);
        GroupMessage m = groupMessage(*std::move(ts), time, stringField(message, QLatin1String("user")),
                                      stringField(message, QLatin1String("text")).value_or(QString()),
                                      slackNotice(message), mention);
        if (m.text.isEmpty())
            m.attached = attachedOf(message);
        read.append(std::move(m));
    }
    return read;
}

SlackConnector::HeldMessage SlackConnector::heldOf(SlackMessage message, const QString &mention)
{
    HeldMessage held{std::move(message.raw), true, std::nullopt};
    if (message.ts) {
        held.message = groupMessage(*message.ts, message.time, std::move(message.user), std::move(message.text),
                                    message.notice, mention);
        if (held.message->text.isEmpty())
            held.message->attached = attachedOf(held.raw.object());
    }
    return held;
}

SlackConnector::HeldMessages SlackConnector::heldOf(QList<SlackMessage> messages, const QString &mention)
{
    HeldMessages held;
    held.reserve(messages.size());
    for (SlackMessage &message : messages)
        held.append(heldOf(std::move(message), mention));
    return held;
}

SlackGroups SlackConnector::rawGroups(const HeldGroups &groups)
{
    SlackGroups raw;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        QList<QJsonObject> messages;
        messages.reserve(it->size());
        for (const HeldMessage &held : *it)
            messages.append(held.raw.object());
        raw.insert(raw.cend(), it.key(), messages);
    }
    return raw;
}

void SlackConnector::mergeSaved(HeldGroups &groups, const QByteArray &saved)
{
    // The saved groups read on their own, then joined key by key: what mergeSavedGroups makes of
    // the raw messages (the text is taken whole or not at all).
    SlackGroups read;
    mergeSavedGroups(read, saved);
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        HeldMessages &messages = groups[it.key()]; // a key saved with no messages is kept too
        for (const QJsonObject &message : it.value())
            messages.append(HeldMessage{SlackRawMessage(message), false, std::nullopt});
    }
}

QCoro::Task<bool> SlackConnector::takeUpGroups(Pass &pass, Visit &v)
{
    // Ascending key order (UTF-8 bytes), so that the threads of a visit always come in the same
    // order. The map's own order is that order unless a key holds a surrogate.
    struct Held
    {
        QString key;
        HeldMessages messages;
    };
    QList<Held> held;
    held.reserve(v.groups.size());
    bool surrogates = false;
    // The messages are moved out, so that each group's are read without copies; the groups not
    // consumed get theirs back when the loop ends.
    for (auto it = v.groups.begin(); it != v.groups.end(); ++it) {
        held.append({it.key(), std::move(it.value())});
        surrogates = surrogates ||
                     std::any_of(it.key().cbegin(), it.key().cend(), [](QChar c) { return c.unicode() >= 0xD800; });
    }
    if (surrogates)
        std::sort(held.begin(), held.end(), [](const Held &a, const Held &b) { return Text::lessUtf8(a.key, b.key); });
    bool tookUp = false;
    // Consumed groups leave the map when the loop ends (nothing reads it meanwhile): all at once
    // when every group went.
    qsizetype consumed = 0;
    const auto leave = [&] {
        if (consumed == held.size()) {
            v.groups.clear();
            return;
        }
        for (qsizetype i = 0; i < consumed; ++i)
            v.groups.remove(held[i].key);
        for (qsizetype i = consumed; i < held.size(); ++i)
            v.groups[held[i].key] = std::move(held[i].messages);
    };
    for (Held &entry : held) {
        const QString &key = entry.key;
        const Group group = deduplicated(groupOf(entry.messages, pass.mention));
        tookUp = true;
        const QStringList unknown = unknownNames(group);
        const auto peer = unknown.isEmpty() ? peerOf(pass, v, group) : std::nullopt;
        try {
            // With every name known the warm-up would ask nothing.
            if (!unknown.isEmpty() || (peer && !knownName(*peer)))
                co_await warmUp(pass, v, group, unknown);
        } catch (const SourceConnectorError &error) {
            if (!handled(error))
                throw;
            v.assemblyStop.kind = error.kind();
        }
        // Not consumed: the group and all after it stay saved for the next visit.
        if (v.assemblyStop.kind) {
            leave();
            co_return tookUp;
        }
        // Consumed: from here on the group leaves the map whatever happens.
        try {
            if (relevant(pass, v, key, group))
                co_await produce(pass, v, key, group);
        } catch (const SourceConnectorError &error) {
            if (!handled(error))
                throw;
            v.assemblyStop.kind = error.kind();
        }
        ++consumed;
        if (v.assemblyStop.kind)
            break;
    }
    leave();
    co_return tookUp;
}

QStringList SlackConnector::unknownNames(const Group &group) const
{
    // Mostly every name is known: that is told without making the texts' pieces.
    const auto known = [this](QStringView user) {
        const QString id = QString::fromRawData(user.data(), user.size());
        return id == m_workspace.userID || m_names.contains(id);
    };
    const bool allKnown = std::all_of(group.cbegin(), group.cend(), [&](const GroupMessage &message) {
        if (message.user && !known(*message.user))
            return false;
        if (message.attached.shared) {
            const auto users = SlackText::mentions(*message.attached.shared);
            if (!std::all_of(users.cbegin(), users.cend(), known))
                return false;
        }
        if (!message.mentionsSomeone)
            return true;
        const auto users = SlackText::mentions(message.text);
        return std::all_of(users.cbegin(), users.cend(), known);
    });
    if (allKnown)
        return {};
    QStringList unknown;
    const auto ask = [&](const QString &user) {
        if (!knownName(user) && !unknown.contains(user))
            unknown.append(user);
    };
    for (const GroupMessage &message : group)
        if (message.user)
            ask(*message.user);
    // `plain` asks a text's mentions from the last to the first.
    for (const GroupMessage &message : group) {
        const QString *text = message.attached.shared   ? &*message.attached.shared
                              : message.mentionsSomeone ? &message.text
                                                        : nullptr;
        if (!text)
            continue;
        const QList<SlackText::Piece> pieces = SlackText::pieces(*text);
        for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
            if (!it->mention.isEmpty())
                ask(it->mention);
    }
    return unknown;
}

QCoro::Task<void> SlackConnector::warmUp(Pass &pass, Visit &v, Group group, QStringList unknown)
{
    // Every "users.info" request the group needs is made before the group is consumed, so a spent
    // budget interrupts only a group that is still saved: its authors, the users its texts mention,
    // and the counterpart, also when that one comes from `peers` or the conversation (after a
    // restart, or a thread of only the owner's messages). The counterpart is worked out after the
    // others are known, as their replies may mark a bot.
    for (const QString &user : unknown)
        co_await name(user, pass.token);
    const auto peer = peerOf(pass, v, group);
    if (peer && !knownName(*peer))
        co_await name(*peer, pass.token);
}

QString SlackConnector::threadID(const Visit &v, const QString &key) const
{
    if (key.isEmpty())
        return id() % QLatin1Char(':') % v.id;
    return id() % QLatin1Char(':') % v.id % QLatin1Char(':') % key;
}

QString SlackConnector::handleOf(const QString &user) const
{
    return QStringLiteral("slack:") % m_workspace.id % QLatin1Char(':') % user;
}

QString SlackConnector::readableName(const QString &user, QString name)
{
    // "users.info" names nobody it does not know (a guest of another organisation, a deleted
    // account): such an author reads as unknown, not as an identifier.
    if (name == user)
        return QStringLiteral("Unknown Slack user");
    return name;
}

bool SlackConnector::counts(const GroupMessage &message) const
{
    return !message.notice && !botAuthor(message.user);
}

bool SlackConnector::relevant(Pass &pass, Visit &v, const QString &key, const Group &messages)
{
    const QString &owner = m_workspace.userID;
    const bool tracked = v.tracked.contains(key);
    double relevanceFloor = v.visitFloor;
    if (tracked) {
        const QString k = v.threadCursorKey(key);
        relevanceFloor = pass.windowStart;
        if (pass.cursor.parentReads && pass.cursor.parentReads->contains(k))
            relevanceFloor = std::max(pass.windowStart, pass.cursor.parentReads->value(k));
    }
    const bool ownerInvolved = tracked || std::any_of(messages.begin(), messages.end(),
                                                      [&](const GroupMessage &m) { return m.user == owner; });
    const bool otherParty = std::any_of(messages.begin(), messages.end(), [&](const GroupMessage &m) {
        return m.user && *m.user != owner && counts(m) && m.time.value_or(0) > relevanceFloor &&
               (v.direct || ownerInvolved || m.mentionsOwner);
    });
    const bool ownerMessage =
        std::any_of(messages.begin(), messages.end(),
                    [&](const GroupMessage &m) {
                        return counts(m) && m.user == owner && m.time.value_or(0) > relevanceFloor;
                    }) &&
        m_knownConversations.contains(threadID(v, key));
    if (v.readThisPass.contains(key) || tracked) {
        double newest = relevanceFloor;
        for (const GroupMessage &m : messages)
            if (m.time)
                newest = std::max(newest, *m.time);
        ensure(pass.cursor.parentReads).insert(v.threadCursorKey(key), newest);
    }
    return otherParty || ownerMessage;
}

QCoro::Task<void> SlackConnector::produce(Pass &pass, Visit &v, QString key, Group group)
{
    const QString &owner = m_workspace.userID;
    const Group &messages = group; // read only: iterating never copies the shared list
    QList<Entry> entries;
    // In a group each entry keeps its own author: the thread is named after one member only. The
    // other authors, in the order they first wrote, are the thread's participants.
    QStringList authors;
    for (const GroupMessage &message : messages) {
        if (!counts(message) || !message.user || !message.time)
            continue;
        const QString &user = *message.user;
        const bool mine = user == owner;
        Entry entry;
        entry.at = dateOf(*message.time);
        entry.who = mine ? Entry::Who::me : Entry::Who::them;
        // The warm-up has made every name known; the awaits remain for a name that is not.
        if (auto known = knownName(user))
            entry.name = readableName(user, *std::move(known));
        else
            entry.name = readableName(user, co_await name(user, pass.token));
        const Attached &attached = message.attached;
        if (!attached.files.isEmpty()) {
            entry.text = attached.files;
        } else if (attached.shared) {
            QString shared;
            if (auto known = knownPlain(*attached.shared))
                shared = *std::move(known);
            else
                shared = co_await plain(*attached.shared, pass.token);
            const QString label =
                attached.sharedFrom.isEmpty()
                    ? QStringLiteral("[shared] ")
                    : QString(QStringLiteral("[shared from ") % attached.sharedFrom % QStringLiteral("] "));
            entry.text = label + shared;
        } else if (auto known = knownPlain(message.text)) {
            entry.text = *std::move(known);
        } else {
            entry.text = co_await plain(message.text, pass.token);
        }
        entry.handles = mine;
        if (v.isGroup) {
            entry.handle = handleOf(user);
            if (!mine && !authors.contains(*entry.handle))
                authors.append(*entry.handle);
        }
        entries.append(std::move(entry));
    }
    if (entries.isEmpty())
        co_return;

    const auto peer = peerOf(pass, v, group);
    if (!peer || *peer == owner)
        co_return;
    ensure(pass.cursor.peers).insert(v.id, *peer);

    ThreadCtx thread;
    thread.id = threadID(v, key);
    thread.source = Source::slack;
    thread.subject = v.subject;
    thread.handle = handleOf(*peer);
    thread.line = m_workspace.name;
    thread.lineId = m_workspace.id;
    thread.isGroup = v.isGroup;
    thread.openURL = messageLink(m_workspace.id, v.id, messages.last().ts);
    thread.entries = std::move(entries);
    thread.participants = std::move(authors);
    if (auto known = knownName(*peer))
        thread.contact = readableName(*peer, *std::move(known));
    else
        thread.contact = readableName(*peer, co_await name(*peer, pass.token));
    v.threads.append(std::move(thread));
}

} // namespace Corvick
