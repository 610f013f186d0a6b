// The pieces a Slack collection pass shares between its steps (SlackCollect.cpp: the pass and a
// conversation's visit; SlackHistory.cpp: the history page, the threads followed and their
// replies; SlackGroups.cpp: the message groups held and taken up; SlackThreads.cpp: a group made
// a collected thread). Private to those files.
#pragma once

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

namespace SlackCollectParts {
using Kind = SourceConnectorError::Kind;

constexpr int pageLimit = 200;
constexpr int maxTracked = 200;
constexpr int maxReads = 4;
constexpr int maxRotationReads = 3;
constexpr double sevenDays = 604800;

inline bool isTrue(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

inline std::optional<QString> stringField(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A Slack timestamp read as seconds: decimal text only (no blanks, letters or special values).
inline std::optional<double> timeValue(const QString &text)
{
    return ConnectorKit::parseDecimal(text);
}

inline std::optional<QString> threadKey(const QJsonObject &message)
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

inline QStringList sortedUtf8(QStringList list)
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

inline QDateTime dateOf(double seconds)
{
    static const QTimeZone utc = QTimeZone::utc(); // made once: each call builds the zone anew
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), utc);
}

inline double secondsOf(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// The link that opens a message in the Slack app: slack://channel?team=…&id=…&message=….
inline QString messageLink(const QString &team, const QString &id, const QString &ts)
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

inline bool handled(const SourceConnectorError &error)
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

} // namespace SlackCollectParts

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
    // Its files (a file shared with a few words keeps both), or for a message without text the
    // message it shares.
    SlackCollectParts::Attached attached;
};

namespace SlackCollectParts {
// Whether `text` holds "<@", and whether it holds `mention` (which starts so), in one look at each "<".
inline std::pair<bool, bool> mentionMarks(const QString &text, const QString &mention)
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
inline QString filesText(const QJsonObject &message)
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
inline void readShare(const QJsonObject &message, Attached &into)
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

// What a message carries beside its words: its files; without words, else the message it shares.
inline Attached attachedOf(const QJsonObject &message, bool hasWords = false)
{
    Attached attached;
    attached.files = filesText(message);
    if (attached.files.isEmpty() && !hasWords)
        readShare(message, attached);
    return attached;
}
} // namespace SlackCollectParts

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
    SlackCollectParts::Caught caught;
};

namespace SlackCollectParts {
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
} // namespace SlackCollectParts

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
    SlackCollectParts::Caught assemblyStop;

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

} // namespace Corvick
