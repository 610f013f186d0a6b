// A group of Slack messages made one collected thread: names, relevance and the thread itself.
#include "CorvickCore/SlackConnector/SlackCollectParts.hpp"

namespace Corvick {

using namespace SlackCollectParts;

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
        if (!attached.files.isEmpty() && !message.text.isEmpty()) {
            if (auto known = knownPlain(message.text))
                entry.text = *std::move(known);
            else
                entry.text = co_await plain(message.text, pass.token);
            entry.text += QLatin1Char('\n') + attached.files;
        } else if (!attached.files.isEmpty()) {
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
