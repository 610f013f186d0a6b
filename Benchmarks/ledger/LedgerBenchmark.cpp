// Ledger benchmark on a large data folder (10,000 open jobs, 40,000 steps, 2,000 conversations,
// 200,000 ledger messages, the store benchmark's shape, with a tenant party on every job):
// (a) Store::ledger for every open job, beside the message-index look-ups that ledger needs;
// (b) Store::observe of 1,000 new threads, beside inserting their messages into the index.
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "Support/BestTime.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Corvick;

namespace {

// The counts divide evenly: 200,000 messages over 2,000 conversations is 100 in each, and 10,000
// jobs over them is 5 per conversation. The modulo arithmetic in generate relies on these
// proportions, so changing one count also changes how much ledger each job has.
constexpr int kJobs = 10'000;
constexpr int kStepsPerJob = 4;
constexpr int kConversations = 2'000;
constexpr int kMessages = 200'000;
constexpr int kNewThreads = 1'000;
constexpr int kEntriesPerThread = 5;
constexpr int kRepeats = 5;

// Times count seconds from one fixed UTC instant rather than from the clock, so each run generates
// the same timestamps and the order of messages follows their numbers.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

// Zero-padded to seven digits, so phone(42) is "+15550000042". Different numbers below ten million
// give different handles of equal length.
QString phone(int n)
{
    return QStringLiteral("+1555%1").arg(n, 7, 10, QLatin1Char('0'));
}

// Builds the data in memory and saves it once at the end. The endpoint and conversation lists are
// filled in step, so index c means the same phone in both, and jobs and messages find their
// conversation by that index.
void generate(Store &store)
{
    QList<Endpoint> endpoints;
    QList<Conversation> conversations;
    for (int c = 0; c < kConversations; ++c) {
        const Endpoint endpoint(std::nullopt, Endpoint::Kind::phone, phone(c));
        endpoints.append(endpoint);
        Conversation conversation;
        conversation.id = QStringLiteral("quo:line:%1").arg(c);
        conversation.channel = Source::quo;
        conversation.participantIDs = {endpoint.id};
        conversation.activityVersion = 1;
        conversation.lastActivityAt = at(c);
        conversations.append(conversation);
    }
    QList<Loop> loops;
    QList<Step> steps;
    for (int j = 0; j < kJobs; ++j) {
        // Jobs go round the conversations: jobs 3, 2003, 4003, 6003 and 8003 all belong to
        // conversation 3.
        const int c = j % kConversations;
        Loop loop;
        loop.id = QStringLiteral("L%1").arg(j);
        loop.title = QStringLiteral("Leaking tap at unit %1").arg(j);
        loop.lastMessage = QStringLiteral("Any update on the tap?");
        loop.contact = QStringLiteral("Tenant %1").arg(c);
        loop.handle = phone(c);
        loop.conversationIDs = {conversations[c].id};
        // The party holds the endpoint of the next conversation, not the job's own, so it points
        // at a different thread. The modulo wraps the last one: conversation 1999 takes endpoint
        // 0.
        loop.parties = QList<LoopParty>{Parties::make(std::nullopt, endpoints[(c + 1) % kConversations].id,
                                                      QStringLiteral("Neighbour"), Relationship::Role::tenant,
                                                      LoopParty::LinkedBy::sender, 0.9, true)};
        // Job j starts at second j, on the same scale as the messages. In its own conversation job
        // 0 has all 100 messages from its start on, while job 9,999 has 96, the first being
        // message 9,999.
        loop.lastInboundAt = loop.createdAt = loop.updatedAt = at(j);
        loops.append(loop);
        for (int s = 0; s < kStepsPerJob; ++s) {
            Step step;
            step.id = QStringLiteral("S%1-%2").arg(j).arg(s);
            step.loopID = loop.id;
            StepLifecycle::plan(step, StepStatus::pending);
            step.to = loop.handle;
            step.body = QStringLiteral("Hi, the plumber can come by on Thursday morning. Does that work for you?");
            // Matches the activityVersion of 1 given to the conversation above; change the two
            // together.
            step.partyVersions = QMap<QString, qint64>{{conversations[c].id, 1}};
            steps.append(step);
        }
    }
    for (int m = 0; m < kMessages; ++m) {
        LedgerMessage message;
        message.conversationID = conversations[m % kConversations].id;
        message.at = at(m);
        // As 2,000 is not a multiple of 3, the direction varies within a conversation:
        // conversation 0 gets messages 0, 2000 and 4000, which are outbound, inbound and inbound.
        message.direction = m % 3 == 0 ? LedgerMessage::Direction::outbound : LedgerMessage::Direction::inbound;
        message.name = QStringLiteral("Tenant");
        message.handle = phone(m % kConversations);
        message.text = m % 7 == 0
                           ? QStringLiteral("ok, thanks %1").arg(m)
                           : QStringLiteral("Message %1 about the leaking tap and when someone can come.").arg(m);
        message.source = Source::quo;
        // The identifier is derived from the conversation, time, direction and text, so it has to
        // come after those fields are filled.
        message.id = LedgerMessage::identifier(message.conversationID, message.at, message.direction, std::nullopt,
                                               message.text);
        store.messageIndex().insert(message);
    }
    store.setEndpoints(endpoints);
    store.setConversations(conversations);
    store.setLoops(loops);
    store.setSteps(steps);
    if (!store.save())
        qFatal("generation failed: %s", qPrintable(store.lastError().value_or(QString())));
}

template <typename Work> double bestSeconds(Work work)
{
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Ids and phone numbers start beyond the generated ones, so no thread matches a stored
// conversation. Entry times do too: thread 0 takes seconds 200,000 to 200,004 and thread 999 ends
// at 204,999, after the last generated message at 199,999. Entries alternate, beginning and ending
// with the other side.
QList<ThreadCtx> newThreads()
{
    QList<ThreadCtx> threads;
    for (int t = 0; t < kNewThreads; ++t) {
        ThreadCtx thread;
        thread.id = QStringLiteral("quo:line:new%1").arg(t);
        thread.source = Source::quo;
        thread.handle = phone(kConversations + t);
        thread.participants = {thread.handle};
        for (int e = 0; e < kEntriesPerThread; ++e) {
            Entry entry;
            entry.at = at(kMessages + t * kEntriesPerThread + e);
            entry.who = e % 2 ? Entry::Who::me : Entry::Who::them;
            entry.text = QStringLiteral("New thread %1, message %2 about the gate.").arg(t).arg(e);
            thread.entries.append(entry);
        }
        threads.append(thread);
    }
    return threads;
}

// Both times are totals in seconds for the same number of calls, so the ratio needs no division by
// calls. With 0.05 s against 0.04 s over 10,000 calls it prints 5.00, 4.00 and 1.25.
void report(const char *what, double seconds, double floorSeconds, int calls)
{
    std::printf("%-44s %9.2f us/call   floor %9.2f us/call   ratio %.2f\n", what, seconds / calls * 1e6,
                floorSeconds / calls * 1e6, seconds / floorSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    {
        Store store(folder.path());
        generate(store);
    }
    // A second store opened on the folder, after the generating one has gone out of scope, so the
    // measurements run on loaded data.
    Store store(folder.path());
    if (store.readOnly() || store.loops().size() != kJobs)
        qFatal("the generated folder did not load");

    // (a) The ledger of every open job, and the look-ups it makes: the same conversations and start.
    const QList<Loop> loops = store.loops();
    // Worked out before timing, so the floor pays for the look-ups but not for choosing
    // conversations. Entry i belongs to loops[i]; the floor below depends on that order.
    std::vector<QSet<QString>> selections;
    for (const Loop &loop : loops) {
        QSet<QString> ids;
        for (const Conversation &conversation : StoreParties::partyConversations(store, loop))
            ids.insert(conversation.id);
        selections.push_back(ids);
    }
    qsizetype kept = 0;
    qsizetype looked = 0;
    const auto [ledgerMs, lookupsMs] = CorvickBench::bestInTurns(
        kRepeats,
        [&] {
            // Cleared on each repeat, so the printed count is that of one pass and not the sum of
            // them all.
            kept = 0;
            for (const Loop &loop : loops)
                if (loop.status == Loop::Status::open)
                    kept += StoreLedger::ledger(store, loop).size();
        },
        [&] {
            looked = 0;
            for (qsizetype i = 0; i < loops.size(); ++i)
                looked += store.messageIndex().messages(selections[i], loops[i].createdAt).size();
        });
    // The timings arrive in milliseconds, while report takes seconds.
    const double ledger = ledgerMs / 1e3;
    const double lookups = lookupsMs / 1e3;
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(looked);
    std::printf("ledger: %d jobs, %lld messages looked up, %lld kept\n", kJobs, qlonglong(looked), qlonglong(kept));
    report("Store::ledger, every open job", ledger, lookups, kJobs);

    // (b) Observing 1,000 new threads, each time into a fresh copy of the loaded state.
    const QList<ThreadCtx> threads = newThreads();
    const MessageIndex index = store.messageIndex();
    const QList<Endpoint> endpoints = store.endpoints();
    const QList<Conversation> conversations = store.conversations();
    const QList<Step> steps = store.steps();
    // Puts back what was loaded. Without it, a later round would meet threads already recorded by
    // an earlier one and time a different case.
    auto reset = [&] {
        store.messageIndex() = index;
        store.setEndpoints(endpoints);
        store.setConversations(conversations);
        store.setSteps(steps);
    };
    double observe = 1e30;
    double inserts = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        reset();
        QElapsedTimer timer;
        timer.start();
        for (const ThreadCtx &thread : threads)
            benchmark::DoNotOptimize(store.observe(thread));
        observe = std::min(observe, double(timer.nsecsElapsed()) / 1e9);
        // The observed messages must leave the index before the floor inserts the same ones. The
        // timer restarts afterwards, so restoring is not counted.
        reset();
        timer.restart();
        for (const ThreadCtx &thread : threads)
            for (const Entry &entry : thread.entries)
                benchmark::DoNotOptimize(store.messageIndex().insert(LedgerMessage::fromThread(thread, entry)));
        inserts = std::min(inserts, double(timer.nsecsElapsed()) / 1e9);
    }
    // Both figures are per thread, so one floor call covers five inserts along with converting the
    // entries to messages.
    report("Store::observe, 1,000 new threads", observe, inserts, kNewThreads);
    return 0;
}
