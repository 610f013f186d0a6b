// Advancing waits: one nudge per wait once its time has come, carried by a next-check routine that
// covers the party when there is one.
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Waits/WaitAdvance.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "WaitTestSupport.hpp"

#include <QRegularExpression>

namespace WaitAdvanceTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

class WaitAdvance : public Fixture
{
public:
    // S1 asks the tenant (nudge Wednesday 09:00); with `vendor`, S2 asks the vendor as well (nudge
    // Wednesday 11:05).
    void startWaits(bool vendor = false)
    {
        addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("Can you come Tuesday?"))});
        insertWaitIfNeeded(*store, QStringLiteral("S1"), kAsked, kZone);
        if (vendor) {
            Step ask = sentStep(QStringLiteral("S2"), QStringLiteral("What time works?"), kVendorEmail);
            ask.channel = Channel::email;
            ask.conversationID = QStringLiteral("gone");
            addSteps({ask});
            insertWaitIfNeeded(*store, QStringLiteral("S2"), kAsked, kZone);
        }
        store->editAllLoops([](QList<Loop> &loops) { loops[0].nextCheckAt = local(2, 25, 9); });
    }

    [[nodiscard]] QList<Step> nudges() const
    {
        QList<Step> found;
        for (const Step &s : store->steps())
            if (s.id.startsWith(QStringLiteral("nudge:")))
                found.append(s);
        return found;
    }
};

const QString kDefaultBody = QStringLiteral("Hi Tina, do you have an update on my question?");

TEST_F(WaitAdvance, TheFirstCycleAfterTheNudgeTimeDraftsOneNudge)
{
    startWaits();
    for (const QDateTime &early : {local(2, 24, 23), local(2, 25, 8, 59, 59)}) {
        advanceWaits(*store, early);
        EXPECT_TRUE(nudges().isEmpty());
    }
    const QJsonObject jobBefore = job().toJson();
    const QDateTime now = local(2, 25, 9);
    advanceWaits(*store, now);

    ASSERT_EQ(nudges().size(), 1);
    const Step nudge = nudges().first();
    const Step &asking = *step(QStringLiteral("S1"));
    static const QRegularExpression form(
        QStringLiteral("^nudge:wait:S1:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(form.match(nudge.id).hasMatch()) << nudge.id.toStdString();
    EXPECT_EQ(nudge.title, QStringLiteral("Nudge Tina"));
    EXPECT_EQ(nudge.body, kDefaultBody);
    EXPECT_EQ(nudge.status, QStringLiteral("pending"));
    EXPECT_TRUE(nudge.dependsOn.isEmpty());
    EXPECT_EQ(nudge.createdAt, now);
    EXPECT_EQ(nudge.revision, 1);
    EXPECT_EQ(nudge.by, QStringLiteral("Corvick"));
    EXPECT_EQ(nudge.kind, asking.kind);
    EXPECT_EQ(nudge.channel, asking.channel);
    EXPECT_EQ(nudge.to, asking.to);
    EXPECT_EQ(nudge.destinations, asking.destinations);
    EXPECT_EQ(nudge.sender, asking.sender);
    EXPECT_EQ(nudge.conversationID, asking.conversationID);
    EXPECT_EQ(nudge.why, asking.why);
    EXPECT_EQ(nudge.conversationVersion, store->conversations().at(0).activityVersion);
    EXPECT_EQ(nudge.routineTriggerKey, nudge.id);
    EXPECT_FALSE(nudge.routineID);
    EXPECT_EQ(nudge.partyVersions, StoreParties::partyVersions(*store, job()));
    EXPECT_EQ(nudge.partyActivityAt, StoreParties::partyActivity(*store, job()));

    const Step &wait = *step(QStringLiteral("wait:S1"));
    EXPECT_EQ(wait.status, QStringLiteral("watching"));
    EXPECT_EQ(wait.wait->nudgeStepID, nudge.id);
    EXPECT_FALSE(job().nextCheckAt);
    QJsonObject jobAfter = job().toJson();
    jobAfter.insert(QStringLiteral("nextCheckAt"), jobBefore.value(QStringLiteral("nextCheckAt")));
    EXPECT_EQ(jobAfter, jobBefore) << "only the next check changes";

    // One nudge per wait, whatever became of the first.
    for (const char *status : {"pending", "rejected", "stale"}) {
        store->editAllSteps([&](QList<Step> &steps) { steps.last().status = QString::fromUtf8(status); });
        advanceWaits(*store, now.addDays(3));
        EXPECT_EQ(nudges().size(), 1) << status;
    }
}

TEST_F(WaitAdvance, WaitsThatDoNotQualifyAreSkippedAndTheOthersStillNudged)
{
    const struct
    {
        const char *name;
        std::function<void(WaitAdvance &)> arrange;
        qsizetype nudges;
    } cases[] = {
        {"both due", nullptr, 2},
        // An answer to any wait of the job, not yet applied by triage, holds back the job's nudges.
        {"a reply in the ledger not yet applied",
         [](WaitAdvance &f) {
             f.observe(QStringLiteral("tenant"), kTenantPhone,
                       {{kAsked.addSecs(60), QStringLiteral("garage door ok")}});
         },
         0},
        {"asking step gone",
         [](WaitAdvance &f) { f.store->editAllSteps([](QList<Step> &steps) { steps.removeAt(0); }); }, 1},
        {"wait record gone",
         [](WaitAdvance &f) { f.store->editAllSteps([](QList<Step> &steps) { steps[1].wait.reset(); }); }, 1},
        {"done job",
         [](WaitAdvance &f) { f.store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::done; }); },
         0},
        {"job gone", [](WaitAdvance &f) { f.store->setLoops({}); }, 0},
        {"read-only store", [](WaitAdvance &f) { f.store->block(QStringLiteral("Test")); }, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        startWaits(true);
        if (c.arrange)
            c.arrange(*this);
        advanceWaits(*store, local(2, 25, 12));
        ASSERT_EQ(nudges().size(), c.nudges) << c.name;
        if (c.nudges == 1) {
            EXPECT_EQ(nudges().first().title, QStringLiteral("Nudge Westside")) << c.name;
            // The vendor was asked by e-mail in a conversation that no longer exists.
            EXPECT_EQ(nudges().first().channel, Channel::email);
            EXPECT_EQ(nudges().first().to, kVendorEmail);
            EXPECT_EQ(nudges().first().conversationID, QStringLiteral("gone"));
            EXPECT_EQ(nudges().first().conversationVersion, 0);
        }
    }
}

// The check cycle advances through one WaitAdvancer, which keeps the watching waits' positions
// between passes: waits added since the last pass, time passing over unchanged steps, and another
// store are all seen.
TEST_F(WaitAdvance, TheAdvancerKeepsUpWithTheStepsTheClockAndTheStore)
{
    WaitAdvancer advancer;
    advancer.advance(*store, local(2, 25, 12));
    startWaits(true);
    advancer.advance(*store, local(2, 25, 8, 59, 59));
    EXPECT_TRUE(nudges().isEmpty());
    advancer.advance(*store, local(2, 25, 9));
    ASSERT_EQ(nudges().size(), 1);
    EXPECT_EQ(nudges().first().title, QStringLiteral("Nudge Tina"));
    advancer.advance(*store, local(2, 25, 11, 5));
    ASSERT_EQ(nudges().size(), 2);
    EXPECT_EQ(nudges().last().title, QStringLiteral("Nudge Westside"));
    advancer.advance(*store, local(2, 25, 12));
    EXPECT_EQ(nudges().size(), 2) << "one nudge per wait";

    // A new store with fewer steps: nothing of the last one's positions is used.
    SetUp();
    startWaits();
    advancer.advance(*store, local(2, 25, 9));
    ASSERT_EQ(nudges().size(), 1);
    EXPECT_EQ(nudges().first().title, QStringLiteral("Nudge Tina"));
}

TEST_F(WaitAdvance, ANextCheckRoutineCoveringThePartyCarriesTheNudge)
{
    using Status = PolicyKit::Routine::Status;
    const auto source =
        PolicyKit::RoutineTrigger{PolicyKit::RoutineTrigger::Source{QStringLiteral("*"), QStringLiteral("x")}};
    const QStringList rules{QStringLiteral("Be brief"), QStringLiteral("reply: lower case"),
                            QStringLiteral("Reply:  Just checking in on this.")};
    const struct
    {
        const char *name;
        QList<PolicyKit::Routine> routines;
        bool roleless;
        const char *routineID;
        QString body;
        bool removed = false;
    } cases[] = {
        {"tenant routine",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, rules)},
         false,
         "R",
         QStringLiteral(" Just checking in on this.")},
        {"no canned reply",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, {QStringLiteral("Be brief")})},
         false,
         "R",
         kDefaultBody},
        {"vendor only", {routine(QStringLiteral("R"), nextCheck(), {"vendor"}, rules)}, false, nullptr, kDefaultBody},
        {"paused",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, rules, Status::Paused)},
         false,
         nullptr,
         kDefaultBody},
        {"another trigger", {routine(QStringLiteral("R"), source, {"tenant"}, rules)}, false, nullptr, kDefaultBody},
        {"another project",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, rules, Status::Active, QStringLiteral("P2"))},
         false,
         nullptr,
         kDefaultBody},
        {"this project, after a routine that does not apply",
         {routine(QStringLiteral("Q"), nextCheck(), {"family"}, rules),
          routine(QStringLiteral("R"), nextCheck(), {"owner", "tenant"}, rules, Status::Active, QStringLiteral("P1"))},
         false,
         "R",
         QStringLiteral(" Just checking in on this.")},
        {"a party without a role is unknown",
         {routine(QStringLiteral("R"), nextCheck(), {"unknown"}, rules)},
         true,
         "R",
         QStringLiteral(" Just checking in on this.")},
        // The wait's party was removed from the job: the nudge is still drafted, without a routine.
        {"party removed",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant", "unknown"}, rules)},
         false,
         nullptr,
         kDefaultBody,
         true},
        {"a party without a role is not a tenant",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, rules)},
         true,
         nullptr,
         kDefaultBody},
    };
    for (const auto &c : cases) {
        SetUp();
        startWaits();
        store->setRoutines(c.routines);
        if (c.roleless)
            store->editAllLoops([](QList<Loop> &loops) { (*loops[0].parties)[0].role.reset(); });
        if (c.removed)
            store->editAllLoops([](QList<Loop> &loops) { (*loops[0].parties)[0].removed = true; });
        advanceWaits(*store, local(2, 25, 9));
        ASSERT_EQ(nudges().size(), 1) << c.name;
        const Step nudge = nudges().first();
        EXPECT_EQ(nudge.body, c.body) << c.name;
        if (c.routineID) {
            EXPECT_EQ(nudge.routineID, QString::fromUtf8(c.routineID)) << c.name;
            EXPECT_EQ(job().handler, QStringLiteral("routine:") + QString::fromUtf8(c.routineID)) << c.name;
            EXPECT_EQ(job().triggers, QStringList{QStringLiteral("routine:") + QString::fromUtf8(c.routineID)});
        } else {
            EXPECT_FALSE(nudge.routineID) << c.name;
            EXPECT_EQ(job().handler, QStringLiteral("you")) << c.name;
            EXPECT_TRUE(job().triggers.isEmpty()) << c.name;
        }
    }
}

} // namespace
} // namespace WaitAdvanceTestsFile
