// The held-send tests' world: the gateway's small world (job L1, draft S1 to Ann) with setup done,
// a manual clock, the store's own policy of a step, and the routine "r1" that may send S1 on its
// own after a 30-second undo hold.
#pragma once

#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "PolicyKit/TrustLadder.hpp"

#include "GatewayTestSupport.hpp"

namespace HeldSendTest {

using GatewayWorld::kAnn;
using StoreTest::at;

inline PolicyKit::Routine autoRoutine(QString version = QStringLiteral("v1"))
{
    using namespace PolicyKit;
    return Routine(QStringLiteral("r1"), std::move(version), QStringLiteral("Running late"), RoutineTrigger{},
                   std::nullopt, {QStringLiteral("Reply: On my way")}, {ActionClass::Draft, ActionClass::Send},
                   {RecipientClass(QStringLiteral("unknown"))}, Routine::Status::Active, {});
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
    void open()
    {
        using namespace Corvick;
        gateway.reset();
        store.reset();
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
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
        store->editLoops([](QList<Corvick::Loop> &loops) { loops.first().handler = QStringLiteral("routine:r1"); });
        editStep([](Corvick::Step &s) { s.routineID = QStringLiteral("r1"); });
        const TrustKey key(QStringLiteral("r1"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
        store->trustLadder().promote(key, QStringLiteral("v1"), TrustLevel::Auto, Duration::seconds(30));
        ASSERT_TRUE(store->save());
    }
    Corvick::Step step(const QString &id = QStringLiteral("S1")) const
    {
        return store->steps().at(*store->approvalIndex(id));
    }
    void editStep(const std::function<void(Corvick::Step &)> &edit, const QString &id = QStringLiteral("S1"))
    {
        store->editSteps([&](QList<Corvick::Step> &steps) { edit(steps[*store->approvalIndex(id)]); });
    }
    Corvick::Loop job() const { return store->loops().at(*store->index(QStringLiteral("L1"))); }
    const Corvick::HeldSend &held(qsizetype i = 0) const { return store->heldSends().at(i); }
    // Every later save fails, as on a full disk.
    void refuseSaves()
    {
        store->database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    void allowSaves() { store->database()->exec("DROP TRIGGER refuse"); }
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
