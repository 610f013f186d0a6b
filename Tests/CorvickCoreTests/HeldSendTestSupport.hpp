// The held-send tests' world: the gateway's small world (job L1, draft S1 to Ann) with setup done,
// a manual clock, the store's own policy of a step, and the routine "r1" that may send S1 on its
// own after a 30-second undo hold.
#pragma once

#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "PolicyKit/TrustLadder.hpp"

#include "GatewayTestSupport.hpp"

inline void PrintTo(const std::optional<QString> &text, std::ostream *out)
{
    if (text)
        PrintTo(*text, out);
    else
        *out << "(none)";
}

namespace HeldSendTest {

using GatewayWorld::kAnn;

// The owner's zone in every held-send test: both daylight-saving changes fall in it.
inline const QTimeZone kNewYork("America/New_York");
using StoreTest::at;

inline PolicyKit::Routine autoRoutine(QString version = QStringLiteral("v1"))
{
    using namespace PolicyKit;
    return Routine(QStringLiteral("r1"), std::move(version), QStringLiteral("Running late"), RoutineTrigger{},
                   std::nullopt, {QStringLiteral("Reply: On my way")}, {ActionClass::Draft, ActionClass::Send},
                   {RecipientClass(QStringLiteral("unknown"))}, Routine::Status::Active, {});
}

// Another job like L1 on its own conversation: job "L<n>", conversation "c<n>" and draft "S<n>"
// answering `phone`, who wrote in it.
inline void plantJob(Corvick::Store &store, int n, const QString &phone)
{
    using namespace Corvick;
    const QString suffix = QString::number(n);
    const Endpoint party(std::nullopt, Endpoint::Kind::phone, phone);
    Conversation conversation = store.conversations().first();
    conversation.id = QStringLiteral("c") + suffix;
    conversation.participantIDs = {party.id};
    Loop loop = store.loops().first();
    loop.id = QStringLiteral("L") + suffix;
    loop.conversationIDs = {conversation.id};
    loop.handle = phone;
    loop.handler = QStringLiteral("you");
    Step step = store.steps().first();
    step.id = QStringLiteral("S") + suffix;
    step.loopID = loop.id;
    step.to = phone;
    step.destinations = {party.id};
    step.conversationID = conversation.id;
    step.routineID.reset();
    step.partyVersions = QMap<QString, qint64>{{conversation.id, conversation.activityVersion}};
    step.partyActivityAt = QMap<QString, QDateTime>{{conversation.id, *conversation.lastActivityAt}};
    LedgerMessage message;
    message.conversationID = conversation.id;
    message.at = *conversation.lastActivityAt;
    message.name = QStringLiteral("Party ") + suffix;
    message.handle = phone;
    message.text = loop.lastMessage;
    message.source = Source::quo;
    message.id = LedgerMessage::identifier(conversation.id, message.at, message.direction, std::nullopt, message.text);
    store.editEndpoints([&](QList<Endpoint> &endpoints) { endpoints.append(party); });
    store.editConversations([&](QList<Conversation> &conversations) { conversations.append(conversation); });
    store.editAllLoops([&](QList<Loop> &loops) { loops.append(loop); });
    store.editAllSteps([&](QList<Step> &steps) { steps.append(step); });
    store.messageIndex().insert(message);
}

class HeldSendFixture : public CorvickTest::TempDirTest
{
public:
    Corvick::ManualClock clock{at(10)};
    std::unique_ptr<Corvick::Store> store;
    std::unique_ptr<Corvick::Gateway> gateway;
    std::shared_ptr<GatewayTest::RecordingSender> sender = std::make_shared<GatewayTest::RecordingSender>();
    const QString s1 = QStringLiteral("S1");

    void SetUp() override { open(); }
    // Opens (or reopens) the data folder `folder`, planting the world in a new one.
    void open(const QString &folder = QStringLiteral("data"))
    {
        using namespace Corvick;
        gateway.reset();
        store.reset();
        store = std::make_unique<Store>(path(folder), clock);
        if (store->steps().isEmpty()) {
            GatewayTest::plantWorld(*store);
            store->setSetupCompletedAt(at(0));
            ASSERT_TRUE(store->save());
        }
        gateway = std::make_unique<Gateway>(*store);
        gateway->policy = [this](const Step &step) { return gatewayPolicy(*store, step); };
    }
    // S1 is r1's canned reply on a job r1 handles, and r1 has earned automatic sends.
    void governByAutoRoutine()
    {
        using namespace PolicyKit;
        store->setRoutines({autoRoutine()});
        store->editAllLoops([](QList<Corvick::Loop> &loops) { loops.first().handler = QStringLiteral("routine:r1"); });
        editStep([](Corvick::Step &s) { s.routineID = QStringLiteral("r1"); });
        const TrustKey key(QStringLiteral("r1"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
        store->trustLadder().promote(key, QStringLiteral("v1"), TrustLevel::Auto, Duration::seconds(30));
        ASSERT_TRUE(store->save());
    }
    // Jobs L2 and L3 beside L1: S1 and S3 are r1's canned replies, S2 a manual draft; r1 and the
    // manual drafts are at batch level.
    void plantBatches()
    {
        using namespace Corvick;
        using namespace PolicyKit;
        plantJob(*store, 2, QStringLiteral("+15550002222"));
        plantJob(*store, 3, QStringLiteral("+15550003333"));
        store->setRoutines({autoRoutine()});
        store->editAllLoops([](QList<Loop> &loops) {
            for (Loop &loop : loops)
                if (loop.id != u"L2")
                    loop.handler = QStringLiteral("routine:r1");
        });
        store->editAllSteps([](QList<Step> &steps) {
            for (Step &step : steps)
                if (step.id != u"S2")
                    step.routineID = QStringLiteral("r1");
        });
        const RecipientClass unknown(QStringLiteral("unknown"));
        store->trustLadder().promote(TrustKey(QStringLiteral("r1"), ActionClass::Send, unknown), QStringLiteral("v1"),
                                     TrustLevel::Batch, std::nullopt);
        store->trustLadder().promote(TrustKey(QStringLiteral("manual"), ActionClass::Send, unknown),
                                     QStringLiteral("0"), TrustLevel::Batch, std::nullopt);
        ASSERT_TRUE(store->save());
    }
    Corvick::Step step(const QString &id = QStringLiteral("S1")) const
    {
        return store->steps().at(*store->approvalIndex(id));
    }
    void editStep(const std::function<void(Corvick::Step &)> &edit, const QString &id = QStringLiteral("S1"))
    {
        store->editAllSteps([&](QList<Corvick::Step> &steps) { edit(steps[*store->approvalIndex(id)]); });
    }
    Corvick::Loop job() const { return store->loops().at(*store->index(QStringLiteral("L1"))); }
    const Corvick::HeldSend &held(qsizetype i = 0) const { return store->heldSends().at(i); }
    // Every later save fails, as on a full disk. A save writes only what changed, so the refusal
    // covers the tables these tests change: the settings rows, the held sends and the steps.
    void refuseSaves()
    {
        store->database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        store->database()->exec(
            "CREATE TRIGGER refuse_held BEFORE INSERT ON held_sends BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        store->database()->exec(
            "CREATE TRIGGER refuse_held_rows BEFORE UPDATE ON held_sends BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        store->database()->exec(
            "CREATE TRIGGER refuse_steps BEFORE INSERT ON steps BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        store->database()->exec(
            "CREATE TRIGGER refuse_step_rows BEFORE UPDATE ON steps BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    void allowSaves()
    {
        store->database()->exec("DROP TRIGGER refuse");
        store->database()->exec("DROP TRIGGER refuse_held");
        store->database()->exec("DROP TRIGGER refuse_held_rows");
        store->database()->exec("DROP TRIGGER refuse_steps");
        store->database()->exec("DROP TRIGGER refuse_step_rows");
    }
    // The sentence a call fails with, or an empty text when it succeeds.
    static QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Corvick::Error &error) {
            return error.message();
        }
        return QString();
    }
};

} // namespace HeldSendTest
