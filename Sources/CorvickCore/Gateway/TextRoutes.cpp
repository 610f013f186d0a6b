// Moving texts Messages can't send here onto the phone line.
#include "CorvickCore/Gateway/TextRoutes.hpp"

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include <algorithm>

namespace Corvick::TextRoutes {

namespace {

// The phone line's identifier, as the threads read from it carry it; none before the first.
std::optional<QString> phoneLine(const Store &store)
{
    for (const Conversation &conversation : store.conversations())
        if (conversation.channel == Source::quo && !conversation.account.isEmpty())
            return conversation.account;
    return std::nullopt;
}

const Conversation *find(const Store &store, const QString &id)
{
    const auto found = std::find_if(store.conversations().cbegin(), store.conversations().cend(),
                                    [&](const Conversation &conversation) { return conversation.id == id; });
    return found == store.conversations().cend() ? nullptr : &*found;
}

} // namespace

bool moveOffMessages(Store &store, const QString &loopID, const QMap<QString, QString> &knownLines)
{
    if (store.readOnly() || !store.config().quo || !store.index(loopID))
        return false;
    std::optional<QString> line = phoneLine(store);
    if (!line && !knownLines.isEmpty())
        line = knownLines.firstKey();
    if (!line)
        return false;
    bool moved = false;
    for (const Step &step : StoreViews::steps(store, loopID)) {
        if (step.kind != StepKind::draft || !step.awaitsApproval() || !step.conversationID)
            continue;
        const Conversation *messages = find(store, *step.conversationID);
        if (!messages || messages->channel != Source::imessage || messages->isGroup ||
            messages->participantIDs.size() != 1 || Endpoint::kindFor(step.to) != Endpoint::Kind::phone)
            continue;
        // The line's thread is keyed by the number as the line writes it (E.164).
        const QString threadID = Conversation::phoneLineThreadID(*line, phoneLineNumber(step.to).value_or(step.to));
        if (!find(store, threadID)) {
            Conversation opened;
            opened.id = threadID;
            opened.channel = Source::quo;
            opened.account = *line;
            opened.participantIDs = messages->participantIDs;
            store.editConversations([&](QList<Conversation> &list) { list.append(opened); });
        }
        const qint64 version = find(store, threadID)->activityVersion;
        if (const std::optional<qsizetype> at = store.approvalIndex(step.id))
            store.editStep(*at, [&](Step &edited) {
                edited.conversationID = threadID;
                edited.conversationVersion = version;
                edited.sender = *line;
            });
        if (const std::optional<qsizetype> at = store.index(loopID))
            store.editLoop(*at, [&](Loop &loop) {
                if (!loop.conversationIDs.contains(threadID))
                    loop.conversationIDs.append(threadID);
                // Its texts go out on the line now: the card names the line, not its identifier.
                if (!loop.lineId) {
                    loop.lineId = *line;
                    if (const QString name = knownLines.value(*line); !name.isEmpty())
                        loop.line = name;
                }
            });
        moved = true;
    }
    return moved;
}

} // namespace Corvick::TextRoutes
