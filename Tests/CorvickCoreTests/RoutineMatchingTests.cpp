// Routine matching and the gateway policy of a step: whole-word patterns, recipient classes,
// triggers, seeded canned replies (once per inbound message, across a reload too) and which
// routine governs a step.
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "CorvickCore/Routines/RoutineMatching.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include "GatewayTestSupport.hpp"

namespace RoutineMatchingTestsFile {
namespace {

using namespace Corvick;
using namespace GatewayTest;
using namespace PolicyKit;
using StoreTest::at;

Routine routine(const QString &id, RoutineTrigger trigger, QList<RecipientClass> classes = {"unknown"},
                Routine::Status status = Routine::Status::Active)
{
    return Routine(id, QStringLiteral("v-") + id, QStringLiteral("Routine ") + id, std::move(trigger), std::nullopt,
                   {QStringLiteral("Be brief."), QStringLiteral("Reply: On my way")},
                   {ActionClass::Draft, ActionClass::Send}, std::move(classes), status, {});
}

RoutineTrigger sourceTrigger(const QString &source, const QString &pattern)
{
    return RoutineTrigger{RoutineTrigger::Source{source, pattern}};
}

class RoutineMatchingTest : public CorvickTest::TempDirTest
{
public:
    ManualClock clock{at(10)};
    std::unique_ptr<Store> store;

    void SetUp() override { reopen(); }
    void reopen()
    {
        store.reset();
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        if (store->loops().isEmpty()) {
            plantWorld(*store);
            store->setSteps({});
        }
    }
    QList<Step> seeded() const
    {
        QList<Step> steps;
        for (const Step &step : store->steps())
            if (step.by == u"Routine")
                steps.append(step);
        return steps;
    }
    const Loop &job() const { return store->loops().first(); }
};

TEST(RoutineWords, APhraseMatchesOnlyAsWholeWordsAndNeverAsPatternSyntax)
{
    struct Case
    {
        const char *pattern;
        const char *text;
        bool matches;
    };
    const Case cases[] = {
        {"rent", "Rent is due", true},
        {"rent", "I paid the rent.", true},
        {"rent", "the rental car", false},
        {"rent", "my parent", false},
        {"rent", "rent_due", false},
        {"   ", "   ", false},
        {"a+b", "a+b", true},
        {"a+b", "aab", false},
        {".*", "anything", false},
        {".*", "a .* b", true},
        {"\\Q(\\E", "x \\Q(\\E y", true},
        {"(", "x ( y", true},
        {"ärger", "So viel ÄRGER heute", true},
        {"caf\u00e9", "Cafe\u0301 at nine", true}, // NFC on both sides
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RoutineMatching::matchesWords(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.matches)
            << c.pattern << " in " << c.text;
    }
}

TEST_F(RoutineMatchingTest, RecipientClassesComeFromConfirmedPartiesAndProjectRoles)
{
    EXPECT_EQ(RoutineMatching::recipientClasses(*store, kAnn, job()), QList<RecipientClass>{"unknown"});

    Project project;
    project.id = QStringLiteral("pmg");
    Person person;
    person.id = QStringLiteral("p-ann");
    person.endpoints = {StoreTest::endpoint(QStringLiteral("(555) 000-1111"))};
    Relationship vendor;
    vendor.projectID = QStringLiteral("pmg");
    vendor.role = Relationship::Role::vendor;
    person.relationships = {vendor};
    project.people = {person};
    store->editableProjects().projects = {project};
    store->editAllLoops([](QList<Loop> &loops) {
        LoopParty party;
        party.personID = QStringLiteral("p-ann");
        party.role = Relationship::Role::tenant;
        party.confirmed = true;
        loops.first().parties = QList<LoopParty>{party};
        loops.first().projectID = QStringLiteral("pmg");
    });
    QList<RecipientClass> classes = RoutineMatching::recipientClasses(*store, kAnn, job());
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (QList<RecipientClass>{"tenant", "vendor"}));
    // Someone else in the same job is nobody known.
    EXPECT_EQ(RoutineMatching::recipientClasses(*store, QStringLiteral("+15557770000"), job()),
              QList<RecipientClass>{"unknown"});
}

TEST_F(RoutineMatchingTest, AMatchingRoutineIsAttachedAndSeedsItsReplyOncePerInboundMessage)
{
    store->setRoutines(
        {routine(QStringLiteral("paused"), sourceTrigger(QStringLiteral("*"), QStringLiteral("coming")), {"unknown"},
                 Routine::Status::Paused),
         routine(QStringLiteral("tenants"), sourceTrigger(QStringLiteral("*"), QStringLiteral("coming")), {"tenant"}),
         routine(QStringLiteral("mail"), sourceTrigger(QStringLiteral("mail"), QStringLiteral("coming"))),
         routine(QStringLiteral("late"), sourceTrigger(QStringLiteral("quo"), QStringLiteral("coming")))});
    // The inbound time carries a fraction the store does not keep.
    store->editAllLoops([](QList<Loop> &loops) { loops.first().lastInboundAt = at(4).addMSecs(250); });
    RoutineMatching::matchRoutines(*store, at(10));

    EXPECT_EQ(job().handler, QStringLiteral("routine:late"));
    EXPECT_EQ(job().triggers, QStringList{QStringLiteral("routine:late")});
    ASSERT_EQ(seeded().size(), 1);
    const Step reply = seeded().first();
    EXPECT_EQ(reply.body, QStringLiteral("On my way"));
    EXPECT_EQ(reply.status, QStringLiteral("pending"));
    EXPECT_EQ(reply.to, kAnn);
    EXPECT_EQ(reply.channel, Channel::text);
    EXPECT_EQ(reply.sender, kOwnerLine);
    EXPECT_EQ(reply.conversationVersion, 3);
    EXPECT_EQ(reply.routineTriggerKey, QStringLiteral("1780000004.0|Are you coming today?"));
    // The canned reply is the routine's own words.
    const GatewayPolicy policy = gatewayPolicy(*store, reply);
    EXPECT_EQ(policy.routine.id(), QStringLiteral("late"));
    ASSERT_TRUE(policy.provenance);
    EXPECT_EQ(policy.provenance->first().ref, QStringLiteral("routine:late@v-late"));

    // Sent, saved and reloaded: the same inbound message seeds nothing more.
    store->editAllSteps([](QList<Step> &steps) { steps.last().status = QStringLiteral("sent"); });
    ASSERT_TRUE(store->save());
    reopen();
    RoutineMatching::matchRoutines(*store, at(20));
    EXPECT_EQ(seeded().size(), 1);
    EXPECT_EQ(job().triggers, QStringList{QStringLiteral("routine:late")});

    // A new inbound message seeds a new reply.
    store->editAllLoops([](QList<Loop> &loops) {
        loops.first().lastInboundAt = at(15);
        loops.first().lastMessage = QStringLiteral("Still coming?");
    });
    RoutineMatching::matchRoutines(*store, at(20));
    EXPECT_EQ(seeded().size(), 2);

    // A done job is never matched.
    store->setSteps({});
    store->editAllLoops([](QList<Loop> &loops) { loops.first().status = Loop::Status::done; });
    RoutineMatching::matchRoutines(*store, at(30));
    EXPECT_TRUE(seeded().isEmpty());
}

// A routine's reply on a work app's conversation answers there: the gateway opens it in the app, as
// it does every reply of that conversation, where a text would be refused as another channel.
TEST_F(RoutineMatchingTest, ARoutinesReplyOnAWorkAppsJobGoesThroughTheGatewayOnThatApp)
{
    struct Case
    {
        Source source;
        Channel channel;
    };
    for (const Case c : {Case{Source::slack, Channel::slack}, Case{Source::basecamp, Channel::basecamp}}) {
        plantWorld(*store);
        store->setSteps({});
        const QString conversationID = toWord(c.channel) + QStringLiteral(":A1:C1");
        store->editConversations([&](QList<Conversation> &list) {
            list.first().id = conversationID;
            list.first().channel = c.source;
        });
        store->editAllLoops([&](QList<Loop> &loops) {
            loops.first().conversationIDs = {conversationID};
            loops.first().source = c.source;
        });
        store->setRoutines(
            {routine(QStringLiteral("late"), sourceTrigger(toWord(c.source), QStringLiteral("coming")))});
        RoutineMatching::matchRoutines(*store, at(10));
        ASSERT_EQ(seeded().size(), 1) << toWord(c.source).toStdString();
        const Step reply = seeded().first();
        EXPECT_EQ(reply.channel, c.channel);
        EXPECT_EQ(reply.conversationID, conversationID);

        Gateway gateway(*store);
        const auto sender = std::make_shared<RecordingSender>();
        Approval approval = StoreViews::approval(reply);
        approval.payloadHash = SendRequest{reply, QStringLiteral("draft"), std::nullopt, std::nullopt}.hash();
        CorvickTest::runTask(
            gateway.execute(SendAction::draft, {.stepID = reply.id, .approval = approval, .sender = sender}));
        ASSERT_EQ(sender->sent.size(), 1);
        EXPECT_EQ(sender->sent.first().step.channel, c.channel);
        EXPECT_EQ(store->steps().at(*store->approvalIndex(reply.id)).status, QStringLiteral("opened"));
    }
}

TEST_F(RoutineMatchingTest, ScheduleAndNextCheckTriggersMatchOnlyWhenDue)
{
    const QTimeZone zone(QByteArrayLiteral("America/New_York"));
    // 2026-06-01 is a Monday (weekday 2 counted from Sunday).
    const QDateTime nine(QDate(2026, 6, 1), QTime(9, 0), zone);
    store->setRoutines({routine(QStringLiteral("prep"), RoutineTrigger{RoutineTrigger::Schedule{2, 9, 0}})});
    store->editAllLoops([](QList<Loop> &loops) { loops.first().source = Source::calendar; });

    store->setLastCheck(nine.addSecs(-60));
    RoutineMatching::matchRoutines(*store, nine.addSecs(-30), zone);
    EXPECT_TRUE(job().triggers.isEmpty()); // before nine
    RoutineMatching::matchRoutines(*store, nine.addSecs(30), zone);
    EXPECT_EQ(job().triggers, QStringList{QStringLiteral("routine:prep")});

    store->editAllLoops([](QList<Loop> &loops) { loops.first().triggers.clear(); });
    store->setLastCheck(nine.addSecs(30));
    RoutineMatching::matchRoutines(*store, nine.addSecs(3600), zone);
    EXPECT_TRUE(job().triggers.isEmpty()); // checked since nine already
    RoutineMatching::matchRoutines(*store, nine.addDays(1).addSecs(3600), zone);
    EXPECT_TRUE(job().triggers.isEmpty()); // Tuesday

    store->setRoutines({routine(QStringLiteral("nudge"), RoutineTrigger{RoutineTrigger::NextCheck{}})});
    store->editAllLoops([](QList<Loop> &loops) {
        loops.first().state = LoopState::waitingOnThem;
        loops.first().nextCheckAt = at(50);
    });
    RoutineMatching::matchRoutines(*store, at(49));
    EXPECT_TRUE(job().triggers.isEmpty());
    RoutineMatching::matchRoutines(*store, at(50));
    EXPECT_EQ(job().triggers, QStringList{QStringLiteral("routine:nudge")});
}

TEST_F(RoutineMatchingTest, TheGatewayPolicyNamesTheGoverningRoutineOrFallsBackToManual)
{
    Routine governing = routine(QStringLiteral("r1"), RoutineTrigger{}, {"unknown"});
    governing.floors = {HardFloor::Legal};
    store->setRoutines({governing});
    plantWorld(*store);
    store->editAllLoops([](QList<Loop> &loops) { loops.first().handler = QStringLiteral("routine:r1"); });
    store->editAllSteps([](QList<Step> &steps) { steps.first().routineID = QStringLiteral("r1"); });
    const auto policyOf = [&](const std::function<void(Step &)> &change) {
        Step step = store->steps().first();
        change(step);
        return gatewayPolicy(*store, step);
    };

    ContextFrame frame;
    Slot<RequestType> payment;
    payment.value = RequestType::payment;
    frame.requestType = payment;
    store->frames().insert(QStringLiteral("L1"), frame);
    const GatewayPolicy governed = policyOf([](Step &) {});
    EXPECT_EQ(governed.routine.id(), QStringLiteral("r1"));
    EXPECT_EQ(governed.floors, (std::set<HardFloor>{HardFloor::Money, HardFloor::Legal}));
    EXPECT_FALSE(governed.revoked);
    EXPECT_TRUE(governed.provenance); // the draft says exactly the routine's "Reply: " text
    EXPECT_FALSE(policyOf([](Step &s) {
                     s.body = QStringLiteral("On my way");
                     s.runID = QStringLiteral("run-1");
                 }).provenance);
    EXPECT_FALSE(policyOf([](Step &s) { s.body = QStringLiteral("On my way "); }).provenance);

    // Each of these is judged as a manual send.
    const std::function<void(Step &)> manual[] = {
        [](Step &s) { s.loopID.reset(); }, [](Step &s) { s.routineID = QStringLiteral("other"); },
        [](Step &s) { s.newRecipient = true; }, // class "new", which the routine does not list
    };
    for (const auto &change : manual)
        EXPECT_EQ(policyOf(change).routine.id(), QStringLiteral("manual"));

    store->editRoutines([](QList<Routine> &routines) { routines.first().allowedActions = {ActionClass::Draft}; });
    EXPECT_TRUE(policyOf([](Step &) {}).revoked);
    store->editRoutines([](QList<Routine> &routines) { routines.first().status = Routine::Status::Paused; });
    EXPECT_EQ(policyOf([](Step &) {}).routine.id(), QStringLiteral("manual"));
}

} // namespace
} // namespace RoutineMatchingTestsFile
