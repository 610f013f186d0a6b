// A conversation's visit in a Slack pass: its history page, the threads the owner takes part in
// and the replies due for reading.
#include "CorvickCore/SlackConnector/SlackCollectParts.hpp"

namespace Corvick {

using namespace SlackCollectParts;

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

    // The latest page's messages count with the page's for the threads followed: a reply in a
    // thread never shows in the history after its parent, only the parent's "latest_reply" does.
    if (pass.cursor.channels.contains(v.id) && !pass.cursor.parents.value(v.id).isEmpty()) {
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
            // The owner is one of the two people of a one-to-one conversation: every thread there
            // is the owner's, and a client may well answer inside one.
            bool involved = v.oneToOne || byOwner || message.text.contains(mention);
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

    // A few idle threads are re-read in rotation. A one-to-one conversation has none: its latest
    // page lists every thread the owner's messages may start, so a new reply is always seen due,
    // and re-reading the owner's every message would spend the requests the channels need.
    const QStringList savedParents = v.checkpoint.parents.value(v.id);
    QStringList candidates;
    for (const QString &ts : std::as_const(v.trackedInOrder))
        if (!v.oneToOne && !v.queue.contains(ts) && (savedParents.contains(ts) || v.recentParents.contains(ts)))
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

} // namespace Corvick
