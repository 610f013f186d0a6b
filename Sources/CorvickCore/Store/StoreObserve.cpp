// Observing a collected thread: its messages into the ledger, its participants into endpoints, and
// its conversation's activity version, fingerprint and latest times brought up to date.
#include "CorvickCore/Store/Store.hpp"

#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/StoredTime.hpp"

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

namespace {

bool isInbound(const Entry &entry)
{
    return entry.who != Entry::Who::me;
}

// One line per inbound entry at the latest inbound time: seconds, who, name and text.
QString activityFingerprint(const ThreadCtx &thread, const std::optional<QDateTime> &latest)
{
    if (!latest)
        return {};
    QStringList lines;
    for (const Entry &entry : thread.entries)
        if (isInbound(entry) && entry.at == *latest)
            lines.append(Text::numberText(double(entry.at.toMSecsSinceEpoch()) / 1000.0) + QLatin1Char('|') +
                         (entry.who == Entry::Who::call ? QStringLiteral("call") : QStringLiteral("them")) +
                         QLatin1Char('|') + entry.name.value_or(QString()) + QLatin1Char('|') + entry.text);
    return lines.join(QLatin1Char('\n'));
}

// The `at` of the last inbound entry in the thread's order, not the largest.
std::optional<QDateTime> latestInbound(const ThreadCtx &thread)
{
    for (auto it = thread.entries.crbegin(); it != thread.entries.crend(); ++it)
        if (isInbound(*it))
            return it->at;
    return std::nullopt;
}

QString accountOf(const ThreadCtx &thread)
{
    return ownAccount(thread.source, thread.line, thread.lineId, QString());
}

} // namespace

namespace {

QString formKey(Endpoint::Kind kind, const QString &normalized)
{
    return QString::number(int(kind)) + QLatin1Char(':') + normalized;
}

} // namespace

QString Store::endpointFor(const QString &participant)
{
    if (!m_endpointLookup) {
        EndpointLookup lookup;
        lookup.byForm.reserve(endpoints().size());
        lookup.ids.reserve(endpoints().size());
        for (const Endpoint &endpoint : endpoints()) {
            // The first endpoint of a form answers for it, as a walk of the list would find.
            const QString form = formKey(endpoint.kind, endpoint.normalizedValue());
            if (!lookup.byForm.contains(form))
                lookup.byForm.insert(form, endpoint.id);
            lookup.ids.insert(endpoint.id);
        }
        m_endpointLookup = std::move(lookup);
    }
    Endpoint::Kind kind = Endpoint::kindFor(participant);
    // An address without an "@" that is not written as a phone number (a mail sender such as
    // "MAILER-DAEMON" or "p20032") is no phone number: as one it would share a phone key with every
    // other such address, or with a text short code.
    if (kind == Endpoint::Kind::phone && !readsAsPhoneNumber(participant.trimmed()))
        kind = Endpoint::Kind::handle;
    const QString form = formKey(kind, Parties::normalizedAs(kind, participant));
    if (const auto found = m_endpointLookup->byForm.constFind(form); found != m_endpointLookup->byForm.cend())
        return *found;
    // Handles keep their letter case when compared but not in their key: reuse the endpoint that
    // already holds the key, so that endpoint identifiers stay unique.
    const QString key = Endpoint::key(kind, participant);
    if (m_endpointLookup->ids.contains(key))
        return key;
    const Endpoint created(key, kind, participant, Endpoint::Resolution::unresolved);
    // The addition drops the lookup; it is still right once the new endpoint is in it.
    std::optional<EndpointLookup> lookup = std::move(m_endpointLookup);
    editEndpoints([&](QList<Endpoint> &endpoints) { endpoints.append(created); });
    lookup->byForm.insert(formKey(kind, created.normalizedValue()), key);
    lookup->ids.insert(key);
    m_endpointLookup = std::move(lookup);
    return key;
}

std::optional<QDateTime> Store::latestOwnReply(const ThreadCtx &thread) const
{
    for (auto it = thread.entries.crbegin(); it != thread.entries.crend(); ++it)
        if (it->who == Entry::Who::me && !isAcceptedSend(LedgerMessage::fromThread(thread, *it)))
            return StoredTime::storedInstant(it->at);
    return std::nullopt;
}

Conversation Store::observe(const ThreadCtx &thread)
{
    // Its own conversation edits keep the drafts-by-conversation map: the check below covers them.
    struct Observing
    {
        bool &flag;
        explicit Observing(bool &f)
            : flag(f)
        {
            flag = true;
        }
        ~Observing() { flag = false; }
        Observing(const Observing &) = delete;
        Observing &operator=(const Observing &) = delete;
    } observing(m_observing);

    // An item read again with other words (an edited text, a call whose voicemail or summary came
    // in since) is news in the conversation, though no later message came.
    bool wordsChanged = false;
    if (!thread.isSnapshot)
        for (const Entry &entry : thread.entries) {
            const LedgerMessage message = LedgerMessage::fromThread(thread, entry);
            if (message.sourceKey) {
                const std::optional<QString> before = messageIndex().keyedText(thread.id, *message.sourceKey);
                wordsChanged = wordsChanged || (before && *before != message.text);
            }
            messageIndex().insert(message);
        }

    QStringList participants;
    for (const QString &participant : thread.participants.isEmpty() ? QStringList{thread.handle} : thread.participants)
        if (!Text::isBlank(participant))
            participants.append(participant);

    QStringList participantIDs;
    for (const QString &participant : participants) {
        const QString id = endpointFor(participant);
        if (!participantIDs.contains(id))
            participantIDs.append(id);
    }

    // The fingerprint names the messages at the reader's exact time; the conversation keeps and
    // compares that time as a save keeps it.
    const std::optional<QDateTime> exactLatest = latestInbound(thread);
    const QString fingerprint = activityFingerprint(thread, exactLatest);
    const std::optional<QDateTime> latest =
        exactLatest ? std::optional(StoredTime::storedInstant(*exactLatest)) : std::nullopt;

    std::optional<qsizetype> index;
    for (qsizetype i = 0; i < conversations().size() && !index; ++i)
        if (conversations().at(i).id == thread.id)
            index = i;
    if (!index) {
        Conversation conversation;
        conversation.id = thread.id;
        conversation.channel = thread.source;
        conversation.isGroup = thread.isGroup;
        conversation.account = accountOf(thread);
        conversation.participantIDs = participantIDs;
        conversation.activityVersion = 1;
        conversation.lastActivityFingerprint = fingerprint;
        conversation.lastActivityAt = latest;
        if (!thread.isSnapshot)
            conversation.lastOutboundAt = latestOwnReply(thread);
        editConversations([&](QList<Conversation> &conversations) { conversations.append(conversation); });
        invalidatePartyDrafts(thread.id);
        return conversation;
    }

    Conversation conversation = conversations().at(*index);
    if (!thread.isSnapshot && latest) {
        const QDateTime stored = conversation.lastActivityAt.value_or(Fmt::distantPast());
        const bool newer = *latest > stored;
        const bool sameTimeOtherMessages = conversation.lastActivityAt && *conversation.lastActivityAt == *latest &&
                                           conversation.lastActivityFingerprint &&
                                           *conversation.lastActivityFingerprint != fingerprint;
        if (newer || sameTimeOtherMessages) {
            conversation.activityVersion += 1;
            conversation.lastActivityAt = latest;
            wordsChanged = false;
        }
        if (*latest >= conversation.lastActivityAt.value_or(Fmt::distantPast()))
            conversation.lastActivityFingerprint = fingerprint;
    }
    if (wordsChanged)
        conversation.activityVersion += 1;
    // A group thread that names only its handle does not replace the members already known.
    if (!(thread.participants.isEmpty() && thread.isGroup))
        conversation.participantIDs = participantIDs;
    if (!thread.isSnapshot && !thread.entries.isEmpty())
        if (const auto reply = latestOwnReply(thread))
            conversation.lastOutboundAt = std::max(*reply, conversation.lastOutboundAt.value_or(Fmt::distantPast()));
    editConversations([&](QList<Conversation> &conversations) { conversations[*index] = conversation; });
    invalidatePartyDrafts(thread.id);
    return conversation;
}

} // namespace Corvick
