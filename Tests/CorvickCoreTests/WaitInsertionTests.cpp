// Wait insertion after a send: when a wait starts, for whom, and how the plan is tied to it.
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "WaitTestSupport.hpp"

namespace WaitInsertionTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

using WaitInsertion = Fixture;

void insert(Store &store, const QString &id)
{
    insertWaitIfNeeded(store, id, kAsked, kZone);
}

TEST_F(WaitInsertion, AnAskingTextToAConfirmedTenantStartsAWatchingWait)
{
    addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("Can you come\nTuesday?"))});
    insert(*store, QStringLiteral("S1"));
    insert(*store, QStringLiteral("S1"));

    ASSERT_EQ(count(QStringLiteral("wait:S1")), 1);
    const Step &wait = *step(QStringLiteral("wait:S1"));
    EXPECT_EQ(wait.kind, StepKind::wait);
    EXPECT_EQ(wait.status, QStringLiteral("watching"));
    EXPECT_EQ(wait.title, QStringLiteral("Wait for Tina's reply"));
    EXPECT_EQ(wait.dependsOn, QStringList{QStringLiteral("S1")});
    EXPECT_EQ(wait.to, kTenantPhone);
    EXPECT_EQ(wait.loopID, QStringLiteral("L1"));
    EXPECT_EQ(wait.createdAt, kAsked);
    EXPECT_EQ(wait.why, QStringLiteral("An answer is needed"));
    EXPECT_EQ(wait.by, QStringLiteral("Corvick"));
    EXPECT_TRUE(wait.channel == Channel::none && wait.sender.isEmpty() && wait.body.isEmpty() &&
                wait.subject.isEmpty());
    EXPECT_TRUE(wait.destinations.isEmpty());
    EXPECT_FALSE(wait.conversationID || wait.partyVersions || wait.routineID || wait.newRecipient);
    ASSERT_TRUE(wait.wait);
    EXPECT_EQ(wait.wait->partyID, tenantParty);
    EXPECT_EQ(wait.wait->name, QStringLiteral("Tina Tenant"));
    EXPECT_EQ(wait.wait->asked, QStringLiteral("Can you come Tuesday?"));
    EXPECT_EQ(wait.wait->askedAt, kAsked);
    EXPECT_EQ(wait.wait->nudgeAt, local(2, 25, 9));
    EXPECT_EQ(wait.wait->askStepID, QStringLiteral("S1"));
    EXPECT_EQ(wait.wait->channels, QStringLiteral("texts"));
    EXPECT_FALSE(wait.wait->resolvedAt || wait.wait->nudgeStepID);
    EXPECT_EQ(store->steps().last().id, QStringLiteral("wait:S1"));

    EXPECT_EQ(job().state, LoopState::waitingOnThem);
    EXPECT_EQ(job().nextCheckAt, local(2, 25, 9));
    EXPECT_TRUE(job().reply.isEmpty());
}

TEST_F(WaitInsertion, NothingStartsWhenAConditionFails)
{
    const struct
    {
        const char *name;
        std::function<void(Fixture &)> arrange;
        QString stepID;
    } cases[] = {
        {"not done yet",
         [](Fixture &f) {
             f.addSteps({[] {
                 auto s = sentStep(QStringLiteral("S1"), QStringLiteral("When?"));
                 s.status = QStringLiteral("pending");
                 return s;
             }()});
         },
         QStringLiteral("S1")},
        {"unknown step", [](Fixture &) {}, QStringLiteral("S1")},
        {"no job",
         [](Fixture &f) {
             f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("When?"), kTenantPhone, QStringLiteral("L9"))});
         },
         QStringLiteral("S1")},
        {"done job",
         [](Fixture &f) {
             f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("When?"))});
             f.store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::done; });
         },
         QStringLiteral("S1")},
        {"a nudge",
         [](Fixture &f) { f.addSteps({sentStep(QStringLiteral("nudge:wait:S0:X"), QStringLiteral("Any update?"))}); },
         QStringLiteral("nudge:wait:S0:X")},
        {"thanks with nothing depending",
         [](Fixture &f) { f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("Thanks!"))}); },
         QStringLiteral("S1")},
        {"thanks with only done or stale dependents",
         [](Fixture &f) {
             f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("Thanks!")),
                         dependent(QStringLiteral("D1"), {QStringLiteral("S1")}, QStringLiteral("sent")),
                         dependent(QStringLiteral("D2"), {QStringLiteral("S1")}, QStringLiteral("stale")),
                         dependent(QStringLiteral("D3"), {QStringLiteral("S10")}, QStringLiteral("pending")), [] {
                             auto w = dependent(QStringLiteral("W"), {QStringLiteral("S1")}, QStringLiteral("resolved"),
                                                StepKind::wait);
                             return w;
                         }()});
         },
         QStringLiteral("S1")},
        {"recipient matches no confirmed party",
         [](Fixture &f) {
             f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("When?"), QStringLiteral("+1 555 000 3333"))});
         },
         QStringLiteral("S1")},
        {"party not confirmed",
         [](Fixture &f) {
             f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("When?"))});
             f.store->editAllLoops([](QList<Loop> &loops) { (*loops[0].parties)[0].confirmed = false; });
         },
         QStringLiteral("S1")},
        {"party removed",
         [](Fixture &f) {
             f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("When?"))});
             f.store->editAllLoops([](QList<Loop> &loops) { (*loops[0].parties)[0].removed = true; });
         },
         QStringLiteral("S1")},
        {"read-only store",
         [](Fixture &f) {
             f.addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("When?"))});
             f.store->block(QStringLiteral("Test"));
         },
         QStringLiteral("S1")},
    };
    for (const auto &c : cases) {
        SetUp();
        c.arrange(*this);
        const QList<Step> before = store->steps();
        const QJsonObject jobBefore = job().toJson();
        insert(*store, c.stepID);
        EXPECT_EQ(store->steps().size(), before.size()) << c.name;
        EXPECT_EQ(job().toJson(), jobBefore) << c.name;
        store.reset();
    }
}

TEST_F(WaitInsertion, OpenDraftsArePutOffBehindTheWaitAndOtherDependentsRewired)
{
    Step pending =
        dependent(QStringLiteral("D1"), {QStringLiteral("S10"), QStringLiteral("S1")}, QStringLiteral("pending"));
    Step titled = dependent(QStringLiteral("D2"), {QStringLiteral("S1")}, QStringLiteral("failed"));
    titled.title = QStringLiteral("Confirm the slot");
    Step laterResult =
        dependent(QStringLiteral("R1"), {QStringLiteral("S1")}, QStringLiteral("later"), StepKind::result);
    laterResult.body = QStringLiteral("Old findings");
    Step pendingResult =
        dependent(QStringLiteral("R2"), {QStringLiteral("S1")}, QStringLiteral("pending"), StepKind::result);
    Step onDraft = dependent(QStringLiteral("Q1"), {QStringLiteral("D1"), QStringLiteral("D10")},
                             QStringLiteral("pending"), StepKind::question, QStringLiteral("L2"));
    Step otherJob = dependent(QStringLiteral("X1"), {QStringLiteral("S1")}, QStringLiteral("pending"), StepKind::draft,
                              QStringLiteral("L2"));
    addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("Thanks!")), pending, titled, laterResult, pendingResult,
              onDraft, otherJob});
    insert(*store, QStringLiteral("S1"));

    ASSERT_TRUE(step(QStringLiteral("wait:S1")));
    EXPECT_EQ(step(QStringLiteral("D1"))->status, QStringLiteral("stale"));
    const Step &copy = *step(QStringLiteral("after:D1"));
    EXPECT_EQ(copy.status, QStringLiteral("later"));
    EXPECT_TRUE(copy.body.isEmpty());
    EXPECT_EQ(copy.dependsOn, (QStringList{QStringLiteral("S10"), QStringLiteral("wait:S1")}));
    EXPECT_EQ(copy.title, QStringLiteral("Text ") + kTenantPhone);
    EXPECT_EQ(copy.channel, pending.channel);
    EXPECT_EQ(copy.to, pending.to);
    EXPECT_EQ(copy.conversationID, pending.conversationID);
    EXPECT_EQ(step(QStringLiteral("after:D2"))->title, QStringLiteral("Confirm the slot"));
    EXPECT_EQ(step(QStringLiteral("D2"))->status, QStringLiteral("stale"));

    EXPECT_EQ(step(QStringLiteral("R1"))->dependsOn, QStringList{QStringLiteral("wait:S1")});
    EXPECT_TRUE(step(QStringLiteral("R1"))->body.isEmpty());
    EXPECT_EQ(step(QStringLiteral("R2"))->dependsOn, QStringList{QStringLiteral("wait:S1")});
    EXPECT_EQ(step(QStringLiteral("R2"))->status, QStringLiteral("pending"));
    EXPECT_EQ(step(QStringLiteral("R2"))->body, QStringLiteral("Great, see you then"));
    // Steps of any job that waited on the put-off draft wait on its copy; only whole identifiers.
    EXPECT_EQ(step(QStringLiteral("Q1"))->dependsOn, (QStringList{QStringLiteral("after:D1"), QStringLiteral("D10")}));
    // A dependent of another job makes the wait needed but is not rewired.
    EXPECT_EQ(step(QStringLiteral("X1"))->dependsOn, QStringList{QStringLiteral("S1")});
    EXPECT_EQ(step(QStringLiteral("X1"))->status, QStringLiteral("pending"));
    // The copies come before the wait.
    EXPECT_EQ(store->steps().last().id, QStringLiteral("wait:S1"));
}

TEST_F(WaitInsertion, ADraftWaitingOnTwoSentStepsGetsOneCopy)
{
    addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("Can you do Tuesday?")),
              sentStep(QStringLiteral("S2"), QStringLiteral("And is the gate code still 1234?")),
              dependent(QStringLiteral("D"), {QStringLiteral("S1"), QStringLiteral("S2")}, QStringLiteral("pending"))});
    insert(*store, QStringLiteral("S1"));
    EXPECT_EQ(step(QStringLiteral("after:D"))->dependsOn,
              (QStringList{QStringLiteral("wait:S1"), QStringLiteral("S2")}));
    insert(*store, QStringLiteral("S2"));

    EXPECT_EQ(count(QStringLiteral("after:D")), 1);
    const Step &copy = *step(QStringLiteral("after:D"));
    EXPECT_EQ(copy.dependsOn, (QStringList{QStringLiteral("wait:S1"), QStringLiteral("wait:S2")}));
    EXPECT_EQ(copy.status, QStringLiteral("later"));
    EXPECT_EQ(step(QStringLiteral("D"))->status, QStringLiteral("stale"));
    EXPECT_EQ(step(QStringLiteral("D"))->dependsOn, (QStringList{QStringLiteral("S1"), QStringLiteral("S2")}));
    EXPECT_TRUE(step(QStringLiteral("wait:S2")));
}

TEST_F(WaitInsertion, PartyAndChannelsFollowTheRecipient)
{
    const struct
    {
        const char *name;
        QString to;
        Channel channel;
        // Drops the tenant's endpoint or person link, so only the other path can match.
        std::function<void(LoopParty &tenant)> edit;
        const char *party;
        const char *channels;
        QDateTime nudgeAt;
    } cases[] = {
        {"vendor by person, phone and e-mail", kVendorPhone, Channel::text, nullptr, "vendor", "texts and email",
         local(2, 25, 11, 5)},
        {"vendor by person, e-mail address", kVendorEmail, Channel::email, nullptr, "vendor", "texts and email",
         local(2, 25, 11, 5)},
        {"tenant by endpoint only", kTenantPhone, Channel::text, [](LoopParty &p) { p.personID.reset(); }, "tenant",
         "texts", local(2, 25, 9)},
        {"tenant by person only, e-mail channel", QStringLiteral("(555) 000-1111"), Channel::email,
         [](LoopParty &p) { p.endpointID.reset(); }, "tenant", "email", local(2, 25, 9)},
        {"tenant without a role", kTenantPhone, Channel::text, [](LoopParty &p) { p.role.reset(); }, "tenant", "texts",
         local(2, 25, 9)},
    };
    for (const auto &c : cases) {
        SetUp();
        if (c.edit)
            store->editAllLoops([&](QList<Loop> &loops) { c.edit((*loops[0].parties)[0]); });
        Step sent = sentStep(QStringLiteral("S1"), QStringLiteral("What time works?"), c.to);
        sent.channel = c.channel;
        addSteps({sent});
        insert(*store, QStringLiteral("S1"));
        const Step *wait = step(QStringLiteral("wait:S1"));
        ASSERT_TRUE(wait && wait->wait) << c.name;
        EXPECT_EQ(wait->wait->partyID, QString::fromUtf8(c.party) == "vendor" ? vendorParty : tenantParty) << c.name;
        EXPECT_EQ(wait->wait->channels, QString::fromUtf8(c.channels)) << c.name;
        EXPECT_EQ(wait->wait->nudgeAt, c.nudgeAt) << c.name;
        EXPECT_EQ(wait->title, QString::fromUtf8(c.party) == "vendor" ? QStringLiteral("Wait for Westside's times")
                                                                      : QStringLiteral("Wait for Tina's times"))
            << c.name;
        store.reset();
    }
}

} // namespace
} // namespace WaitInsertionTestsFile
