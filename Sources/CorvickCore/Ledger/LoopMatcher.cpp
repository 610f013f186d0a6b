// Thread-to-job matching.
#include "CorvickCore/Ledger/LoopMatcher.hpp"

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Ledger/LoopSubject.hpp"

namespace Corvick::LoopMatcher {

namespace {

bool isCandidate(const Loop &loop, const ThreadCtx &thread, const QList<Conversation> &conversations,
                 const QList<Endpoint> &endpoints, const ProjectIndex &projects)
{
    if (loop.status != Loop::Status::open || loop.conversationIDs.contains(thread.id))
        return false;
    if (loop.activeParties().isEmpty())
        return false;
    if (loop.declinedConversationIDs && loop.declinedConversationIDs->contains(thread.id))
        return false;
    for (const Conversation &conversation : LoopLedger::conversations(loop, conversations, endpoints, projects))
        if (conversation.id == thread.id)
            return true;
    return false;
}

QString recentText(const ThreadCtx &thread, const QDateTime &since)
{
    QStringList texts;
    for (const Entry &entry : thread.entries)
        if (entry.at >= since)
            texts.append(entry.text);
    return texts.join(QLatin1Char('\n'));
}

} // namespace

Match match(const ThreadCtx &thread, const QList<Loop> &loops, const QList<Conversation> &conversations,
            const MessageLookup &lookup, const QList<Endpoint> &endpoints, const ProjectIndex &projects)
{
    QList<const Loop *> candidates;
    for (const Loop &loop : loops)
        if (isCandidate(loop, thread, conversations, endpoints, projects))
            candidates.append(&loop);

    QStringList matched;
    for (const Loop *loop : candidates) {
        const QString recent = recentText(thread, loop->createdAt);
        const LoopSubject::Matter matter(*loop, projects);
        if (matter.different(recent))
            continue;
        if (matter.matches(recent)) {
            matched.append(loop->id);
            continue;
        }
        const QList<LedgerMessage> ledger = LoopLedger::build(*loop, conversations, lookup, endpoints, projects);
        for (const LedgerMessage &message : ledger) {
            if (message.conversationID == thread.id) {
                matched.append(loop->id);
                break;
            }
        }
    }
    if (matched.size() == 1)
        return Match::attach(matched.first());
    if (matched.size() > 1)
        return Match::ambiguous(matched);

    QStringList possible;
    const QString transcript = thread.transcript();
    for (const Loop *loop : candidates)
        if (!LoopSubject::different(transcript, *loop))
            possible.append(loop->id);
    if (possible.isEmpty())
        return Match::none();
    return Match::ambiguous(possible);
}

Match match(const ThreadCtx &thread, const QList<Loop> &loops, const QList<Conversation> &conversations,
            const QList<LedgerMessage> &messages, const QList<Endpoint> &endpoints, const ProjectIndex &projects)
{
    return match(thread, loops, conversations, LoopLedger::listLookup(messages), endpoints, projects);
}

} // namespace Corvick::LoopMatcher
