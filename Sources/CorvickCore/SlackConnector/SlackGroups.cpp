// The message groups a Slack pass holds between passes, and taking them up into threads.
#include "CorvickCore/SlackConnector/SlackCollectParts.hpp"

namespace Corvick {

using namespace SlackCollectParts;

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
        if (m.text.isEmpty() || message.contains(QLatin1String("files")))
            m.attached = attachedOf(message, !m.text.isEmpty());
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
        if (held.message->text.isEmpty() || message.files)
            held.message->attached = attachedOf(held.raw.object(), !held.message->text.isEmpty());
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

} // namespace Corvick
