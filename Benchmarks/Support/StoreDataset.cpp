// The shared data folder of the store's benchmarks.
#include "Support/StoreDataset.hpp"

#include "CorvickCore/Ledger/StepLifecycle.hpp"

#include <cstdio>

using namespace Corvick;

namespace StoreDataset {

// Fills a store's folder with records computed from their index and hands back a store opened on
// it. Times count from one fixed second, so they do not depend on the day of the run. open() calls
// generate(), which writes through a store of its own; that one is destroyed on return, before the
// second opens the same folder with the caller's clock. A folder that opens read-only, or a save
// that fails, ends the program.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

void generate(const QString &home, const Size &size, const std::function<void(Records &)> &adjust)
{
    Store store(home);
    if (store.readOnly())
        qFatal("cannot open %s", qPrintable(home));
    Records records;
    for (int c = 0; c < size.conversations; ++c) {
        // The index is padded to seven digits, 42 becoming 0000042. The jobs below build their
        // handle the same way, so it equals the number of their conversation's endpoint.
        const Endpoint endpoint(std::nullopt, Endpoint::Kind::phone,
                                QStringLiteral("+1555%1").arg(c, 7, 10, QLatin1Char('0')));
        records.endpoints.append(endpoint);
        Conversation conversation;
        conversation.id = QStringLiteral("quo:line:%1").arg(c);
        conversation.channel = Source::quo;
        conversation.participantIDs = {endpoint.id};
        conversation.lastActivityAt = at(c);
        records.conversations.append(conversation);
    }
    for (int j = 0; j < size.jobs; ++j) {
        Loop loop;
        loop.id = QStringLiteral("L%1").arg(j);
        loop.title = QStringLiteral("Leaking tap at unit %1").arg(j);
        loop.why = QStringLiteral("The tenant wrote about a leak and asked when someone can come by.");
        loop.action = QStringLiteral("Book the plumber");
        loop.doneCondition = QStringLiteral("Plumber booked");
        loop.lastMessage = QStringLiteral("Any update on the tap?");
        loop.contact = QStringLiteral("Tenant %1").arg(j);
        // Jobs go round the conversations: with 1,000 of them, job 1,042 belongs to conversation
        // 42. The remainder needs at least one conversation whenever there are jobs or messages.
        loop.handle = QStringLiteral("+1555%1").arg(j % size.conversations, 7, 10, QLatin1Char('0'));
        loop.conversationIDs = {records.conversations[j % size.conversations].id};
        loop.lastInboundAt = at(j);
        loop.createdAt = at(j);
        loop.updatedAt = at(j + 1);
        records.loops.append(loop);
        for (int s = 0; s < size.stepsPerJob; ++s) {
            Step step;
            step.id = QStringLiteral("S%1-%2").arg(j).arg(s);
            step.loopID = loop.id;
            StepLifecycle::plan(step, StepStatus::pending);
            step.channel = Channel::text;
            step.to = loop.handle;
            step.body = QStringLiteral("Hi, the plumber can come by on Thursday morning. Does that work for you?");
            step.why = QStringLiteral("Reply to the tenant");
            step.conversationID = loop.conversationIDs.first();
            // Gives each step its own second across all jobs: with three steps per job, step 1 of
            // job 2 falls at 2 * 3 + 1 = 7.
            step.createdAt = at(j * size.stepsPerJob + s);
            records.steps.append(step);
        }
    }
    for (int m = 0; m < size.messages; ++m) {
        LedgerMessage message;
        message.conversationID = records.conversations[m % size.conversations].id;
        message.at = at(m);
        message.direction = m % 3 == 0 ? LedgerMessage::Direction::outbound : LedgerMessage::Direction::inbound;
        message.name = QStringLiteral("Tenant");
        message.handle = QStringLiteral("+15550001111");
        message.text = QStringLiteral("Message number %1 about the leaking tap and when someone can come.").arg(m);
        message.source = Source::quo;
        // Derived from the fields set above, so it has to come after them.
        message.id = LedgerMessage::identifier(message.conversationID, message.at, message.direction, std::nullopt,
                                               message.text);
        // Messages go straight into the index and not into `records`, so `adjust` does not see
        // them.
        store.messageIndex().insert(message);
    }
    // The last point at which a benchmark can change the records, since they are handed to the
    // store right after. An empty function leaves them as generated.
    if (adjust)
        adjust(records);
    store.setEndpoints(records.endpoints);
    store.setConversations(records.conversations);
    store.setLoops(records.loops);
    store.setSteps(records.steps);
    if (!store.save())
        qFatal("generation failed: %s", qPrintable(store.lastError().value_or(QString())));
}

std::unique_ptr<Store> open(const QString &home, const Size &size, const std::function<void(Records &)> &adjust,
                            Clock &clock)
{
    std::printf("generating the store benchmark's folder…\n");
    // Shows the notice before the long generation even when the output is buffered, as in a pipe.
    std::fflush(stdout);
    generate(home, size, adjust);
    auto store = std::make_unique<Store>(home, clock);
    if (store->readOnly())
        qFatal("cannot open %s", qPrintable(home));
    return store;
}

} // namespace StoreDataset
