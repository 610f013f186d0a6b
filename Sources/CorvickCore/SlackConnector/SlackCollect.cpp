// One collection pass of a Slack workspace: the conversation listing and its rotation, each
// conversation's history page, the threads the owner takes part in and their replies, and the
// message groups turned into collected threads. Everything the next pass needs is in the cursor.
#include "CorvickCore/SlackConnector/SlackCollectParts.hpp"

namespace Corvick {

using namespace SlackCollectParts;

// Runs one collection pass over a Slack workspace and returns the threads found together with the
// cursor for the next pass. collect wraps pass with the bookkeeping for its start and end; pass
// opens the connection, lists the conversations, orders them, visits them one by one and closes.
// The steps share a Pass, whose fields each step fills for those after it, so their order is
// fixed. A Visit holds one conversation's work and a copy of the cursor to roll back to.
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
        // Deferred and inaccessible errors come back in `caught`, beside an empty page, so the
        // caller decides what they mean for its step. Any other kind leaves as an exception.
        if (!handled(error))
            throw;
        answer.caught.kind = error.kind();
    }
    co_return answer;
}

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
        // Held instead of passed straight on, so that endPass runs after a failed pass as well as
        // a finished one.
        thrown = std::current_exception();
    }
    endPass(m_api, m_status, thrown, Deferral::fails);
    // `result` is empty after a failure, so this line relies on endPass throwing when it is handed
    // an exception.
    co_return std::move(*result);
}

QCoro::Task<Collection> SlackConnector::pass(std::optional<QString> cursorText)
{
    Pass pass;
    pass.mention = QStringLiteral("<@") + m_workspace.userID + QLatin1Char('>');
    // Read once, so the window and the seven-day floor are measured from the same moment.
    pass.now = m_clock->now();
    // The lookback is in hours and may be fractional: 1.5 becomes 5,400,000 milliseconds. Without
    // one, the window starts at m_since.
    const QDateTime windowStart =
        m_lookbackHours ? pass.now.addMSecs(-qint64(std::llround(*m_lookbackHours * 3600.0 * 1000.0))) : m_since;
    pass.windowStart = secondsOf(windowStart);
    // The later of the two times: a 30-day window gives a floor seven days back, a 24-hour window
    // gives the window's own start.
    pass.sevenDayFloor = std::max(pass.windowStart, secondsOf(pass.now) - sevenDays);

    co_await openPass(pass, std::move(cursorText));
    co_await listConversations(pass);
    // Fixed before the first visit, because a visit can move the cursor's positions that this
    // order is worked out from.
    const QList<Stop> order = visitOrder(pass);
    // A skipped conversation does not end the loop; only stopPass does. closePass still runs then,
    // so the threads of earlier visits are returned.
    for (const Stop &stop : order)
        if (co_await visit(pass, stop.conversation, stop.isChannel) == VisitEnd::stopPass)
            break;
    co_return closePass(pass);
}

QCoro::Task<void> SlackConnector::openPass(Pass &pass, std::optional<QString> cursorText)
{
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
    // A keyring that can't be reached has already left with its own error, so only a token that
    // could not be had for another reason asks the owner to reconnect.
    if (!haveToken)
        throw SourceConnectorError::reconnect(QStringLiteral("Slack"));

    // Comes before the cursor and the listing, so a token that Slack refuses ends the pass before
    // anything is read with it.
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
}

QCoro::Task<void> SlackConnector::listConversations(Pass &pass)
{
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
        // A channel listed without a name leaves the entry from an earlier pass in place; a
        // renamed one overwrites it.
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
        // Sorting by identifier keeps a stored channel position independent of the order in which
        // Slack lists them. Positions are sorted rather than objects, so each id is extracted
        // once; a missing id counts as empty text and sorts first.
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
    // Must follow the sort, since these positions are indexes into the sorted list and
    // historyFailed stores them as nextChannel.
    pass.channelAt = positions(pass.channels);
    pass.directAt = positions(pass.directs);
}

QList<SlackConnector::Stop> SlackConnector::visitOrder(const Pass &pass)
{
    // Fits a stored position to a list that may have shrunk: 9 with five entries becomes 4. An
    // empty list gives 0.
    const auto startOf = [](std::optional<qint64> stored, qsizetype count) {
        // A negative stored position (never written by a pass) reads as 0.
        return qsizetype(std::min<qint64>(std::max<qint64>(0, stored.value_or(0)), std::max<qint64>(0, count - 1)));
    };
    const qsizetype channelStart = startOf(pass.cursor.nextChannel, pass.channels.size());
    const qsizetype directStart = startOf(pass.cursor.nextDirect, pass.directs.size());
    QList<Stop> order;
    // `d` and `c` count the entries already placed, not indexes; the start is added when an entry
    // is fetched.
    qsizetype d = 0;
    qsizetype c = 0;
    // Direct conversations get two places for every channel.
    while (d < pass.directs.size() || c < pass.channels.size()) {
        // With directs D0 to D2 starting at 0 and channels C0 and C1 starting at 1, the order is
        // D0, D1, C1, D2, C0. The remainder wraps round the end, so each entry is placed exactly
        // once. When one list runs out, the other goes on alone.
        for (int i = 0; i < 2 && d < pass.directs.size(); ++i, ++d)
            order.append({pass.directs[(directStart + d) % pass.directs.size()], false});
        if (c < pass.channels.size()) {
            order.append({pass.channels[(channelStart + c) % pass.channels.size()], true});
            ++c;
        }
    }
    return order;
}

Collection SlackConnector::closePass(Pass &pass)
{
    QList<ThreadCtx> threads;
    threads.reserve(std::accumulate(pass.visitThreads.cbegin(), pass.visitThreads.cend(), qsizetype(0),
                                    [](qsizetype sum, const QList<ThreadCtx> &list) { return sum + list.size(); }));
    for (QList<ThreadCtx> &list : pass.visitThreads)
        for (ThreadCtx &thread : list)
            threads.append(std::move(thread));
    pass.visitThreads.clear();
    for (const ThreadCtx &thread : std::as_const(threads))
        m_knownConversations.insert(thread.id);
    // Holds the keys of the threads still followed, in the "conversation:timestamp" form that
    // Visit::threadCursorKey builds. The two forms must stay alike, or the pruning below would
    // drop entries still in use.
    QSet<QString> live;
    for (auto it = pass.cursor.parents.cbegin(); it != pass.cursor.parents.cend(); ++it)
        for (const QString &ts : it.value())
            live.insert(it.key() + QLatin1Char(':') + ts);
    // Drops the entries of threads that are no longer among the cursor's parents, so these maps
    // don't grow from pass to pass.
    const auto prune = [&live](auto &map) {
        if (!map)
            return;
        // erase returns the next valid iterator, so the loop header must not advance by itself.
        for (auto it = map->begin(); it != map->end();)
            it = live.contains(it.key()) ? std::next(it) : map->erase(it);
    };
    prune(pass.cursor.parentActivity);
    prune(pass.cursor.parentReads);
    prune(pass.cursor.replyPages);
    prune(pass.cursor.replyFloors);
    m_status = ConnectorStatus::ready;
    // Encoded last, so that the saved cursor holds the pruned maps.
    return Collection{std::move(threads), QString::fromUtf8(pass.cursor.encode())};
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
    // Copied before any step touches the cursor, so that restore can undo all this visit did to
    // it.
    v.checkpoint = pass.cursor;
    v.direct = isTrue(conversation, QLatin1String("is_im")) || isTrue(conversation, QLatin1String("is_mpim"));
    v.oneToOne = isTrue(conversation, QLatin1String("is_im"));
    // Reads "#general" for a named channel and falls back to the identifier, as in "#C123", when
    // there is no name.
    v.subject = v.direct ? QStringLiteral("DM")
                         : QLatin1Char('#') + stringField(conversation, QLatin1String("name")).value_or(v.id);
    // True for channels and group messages; false for a direct conversation that is not marked
    // is_mpim.
    v.isGroup = isTrue(conversation, QLatin1String("is_mpim")) || !v.direct;
    // A conversation that the cursor doesn't know yet is read from the start of the window.
    v.readTime = pass.cursor.channels.value(v.id, pass.windowStart);

    // A value means that the visit is already over, either passed over or stopping the whole pass;
    // without one, the steps below go on.
    if (const std::optional<VisitEnd> stopped = co_await readHistory(pass, v))
        co_return *stopped;
    followThreads(pass, v);
    groupHistory(pass, v);
    rankTracked(pass, v);
    // dueReads picks the threads from what the steps above have gathered and ranked, then
    // readReplies fetches them.
    co_await readReplies(pass, v, dueReads(pass, v));
    carryOverGroups(pass, v);
    commitConversation(pass, v);
    const bool tookUp = co_await takeUpGroups(pass, v);
    // Checked before the groups are saved. The rollback also undoes what commitConversation wrote,
    // and returning here skips finishVisit, so the visit's threads are not handed to the pass. A
    // deferred stop does not take this branch: its groups are saved and the visit finishes.
    if (v.assemblyStop.inaccessible()) {
        v.restore(pass);
        co_return VisitEnd::skipped;
    }
    saveGroups(pass, v, tookUp);
    finishVisit(pass, v);
    co_return VisitEnd::done;
}

} // namespace Corvick
