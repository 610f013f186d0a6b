// Resolving and ending waits: which message answers a wait, what each kind of answer does to the
// plan and the job, cancelling the waits of an ended job, and stamping a job as evaluated.
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"
#include "WaitTestSupport.hpp"

namespace WaitResolutionTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

class WaitResolution : public Fixture
{
public:
    // S1 asks the tenant; the draft D1 waited on it and is now the "later" copy after:D1 behind wait:S1.
    void startWait(const QDateTime &at = kAsked)
    {
        Step draft = dependent(QStringLiteral("D1"), {QStringLiteral("S1")}, QStringLiteral("pending"));
        draft.routineID = QStringLiteral("R");
        draft.runID = QStringLiteral("run");
        draft.error = QStringLiteral("Failed before");
        addSteps({sentStep(QStringLiteral("S1"), QStringLiteral("Can you come Tuesday for the garage door?")), draft});
        insertWaitIfNeeded(*store, QStringLiteral("S1"), at, kZone);
        ASSERT_EQ(step(QStringLiteral("wait:S1"))->status, QStringLiteral("watching"));
        ASSERT_EQ(step(QStringLiteral("after:D1"))->status, QStringLiteral("later"));
    }

    // Records a nudge of wait:S1, as the advancing of waits would.
    void setNudge(const QString &nudgeID)
    {
        store->editAllSteps([&](QList<Step> &steps) {
            for (Step &s : steps)
                if (s.id == QStringLiteral("wait:S1"))
                    s.wait->nudgeStepID = nudgeID;
        });
    }

    // The tenant's reply `seconds` after the question, filed and read back through the ledger.
    AnsweredWait reply(qint64 seconds, const QString &text)
    {
        observe(QStringLiteral("tenant"), kTenantPhone, {{kAsked.addSecs(seconds), text}});
        const auto answered = waitAnswer(*store, QStringLiteral("L1"));
        EXPECT_TRUE(answered);
        return answered.value_or(AnsweredWait{});
    }
};

const QString kYes = QStringLiteral("Yes, garage door Tuesday\nworks");

TEST_F(WaitResolution, WaitAnswerTakesTheFirstWatchingWaitAndItsEarliestReply)
{
    startWait();
    addSteps({sentStep(QStringLiteral("S2"), QStringLiteral("Garage door quote please?"), kVendorPhone)});
    insertWaitIfNeeded(*store, QStringLiteral("S2"), kAsked, kZone);
    EXPECT_FALSE(waitAnswer(*store, QStringLiteral("L1")));

    observe(QStringLiteral("vendor"), kVendorPhone,
            {{kAsked.addSecs(600), QStringLiteral("Garage door quote is $400")},
             {kAsked.addSecs(1200), QStringLiteral("Garage door: or $350 cash")}});
    observe(QStringLiteral("tenant"), kTenantPhone,
            {{kAsked.addSecs(1500), QStringLiteral("Garage door: I will check")}}, true);
    // Only the vendor answered so far: the tenant's wait comes first but has no answer.
    auto answered = waitAnswer(*store, QStringLiteral("L1"));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->step.id, QStringLiteral("wait:S2"));
    EXPECT_EQ(answered->message.text, QStringLiteral("Garage door quote is $400"));

    observe(QStringLiteral("tenant"), kTenantPhone, {{kAsked.addSecs(1800), kYes}});
    answered = waitAnswer(*store, QStringLiteral("L1"));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->step.id, QStringLiteral("wait:S1"));
    EXPECT_EQ(answered->message.text, kYes);
    EXPECT_EQ(answered->message.partyID, tenantParty);

    EXPECT_FALSE(waitAnswer(*store, QStringLiteral("L9")));
    store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::done; });
    EXPECT_FALSE(waitAnswer(*store, QStringLiteral("L1")));
}

TEST_F(WaitResolution, AReplyCountsFromTheNextWholeSecondBeforeAndAfterASave)
{
    startWait(kAsked.addMSecs(600));
    observe(QStringLiteral("tenant"), kTenantPhone, {{kAsked.addMSecs(900), QStringLiteral("Garage door: hm")}});
    EXPECT_FALSE(waitAnswer(*store, QStringLiteral("L1")));
    ASSERT_TRUE(store->save());
    store.reset();
    store = std::make_unique<Store>(path(QStringLiteral("home%1").arg(folders - 1)), clock);
    EXPECT_FALSE(waitAnswer(*store, QStringLiteral("L1")));

    const AnsweredWait answered = reply(1, QStringLiteral("Garage door: yes"));
    EXPECT_EQ(answered.message.text, QStringLiteral("Garage door: yes"));
    store->save();
    store.reset();
    store = std::make_unique<Store>(path(QStringLiteral("home%1").arg(folders - 1)), clock);
    const auto again = waitAnswer(*store, QStringLiteral("L1"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message.id, answered.message.id);
}

TEST_F(WaitResolution, AYesOrANoFillsTheOneWaitingStep)
{
    for (const WaitAnswer::Kind kind : {WaitAnswer::Kind::yes, WaitAnswer::Kind::no}) {
        SetUp();
        startWait();
        const Step nudge = dependent(QStringLiteral("nudge:wait:S1:N"), {}, QStringLiteral("pending"));
        addSteps({nudge});
        setNudge(QStringLiteral("nudge:wait:S1:N"));
        const AnsweredWait answered = reply(3600, kYes);
        clock.set(kAsked.addSecs(4000));
        resolveWait(*store, QStringLiteral("L1"),
                    WaitAnswer{kind, QStringLiteral("  Great, see you Tuesday at 10. "),
                               QStringLiteral("Confirm Tuesday"), std::nullopt},
                    answered.step, answered.message);

        const Step &wait = *step(QStringLiteral("wait:S1"));
        EXPECT_EQ(wait.status, QStringLiteral("resolved"));
        EXPECT_EQ(wait.wait->resolvedAt, kAsked.addSecs(3600));
        EXPECT_EQ(wait.wait->answerMessageID, answered.message.id);
        EXPECT_EQ(wait.wait->answerQuote, QStringLiteral("Yes, garage door Tuesday works"));
        EXPECT_EQ(step(QStringLiteral("nudge:wait:S1:N"))->status, QStringLiteral("stale"));

        const Step &filled = *step(QStringLiteral("after:D1"));
        EXPECT_EQ(filled.status, QStringLiteral("pending"));
        EXPECT_EQ(filled.body, QStringLiteral("  Great, see you Tuesday at 10. "));
        EXPECT_EQ(filled.title, QStringLiteral("Confirm Tuesday"));
        EXPECT_EQ(filled.createdAt, kAsked.addSecs(4000));
        EXPECT_EQ(filled.by, QStringLiteral("Corvick"));
        EXPECT_FALSE(filled.routineID || filled.runID || filled.error);
        const Conversation &tenant = store->conversations().at(0);
        EXPECT_EQ(filled.conversationVersion, tenant.activityVersion);
        EXPECT_EQ(filled.partyVersions, StoreParties::partyVersions(*store, job()));
        EXPECT_EQ(filled.partyActivityAt, StoreParties::partyActivity(*store, job()));
        EXPECT_EQ(filled.dependsOn, QStringList{QStringLiteral("wait:S1")});

        EXPECT_EQ(job().state, LoopState::readyForYou);
        EXPECT_TRUE(job().reply.isEmpty());
        EXPECT_FALSE(job().nextCheckAt);
        EXPECT_EQ(job().evaluatedAt, kAsked.addSecs(4000));
        EXPECT_EQ(job().evaluatedVersions, StoreParties::partyVersions(*store, job()));
    }
}

TEST_F(WaitResolution, AQuestionBackDraftsTheOwnersReply)
{
    startWait();
    // A nudge that already went out stays sent.
    addSteps({dependent(QStringLiteral("nudge:wait:S1:N"), {}, QStringLiteral("sent"))});
    setNudge(QStringLiteral("nudge:wait:S1:N"));
    const AnsweredWait answered = reply(3600, QStringLiteral("Garage door: which entrance?"));
    resolveWait(*store, QStringLiteral("L1"),
                WaitAnswer{WaitAnswer::Kind::question, std::nullopt, std::nullopt, QStringLiteral("The side gate.")},
                answered.step, answered.message);

    const Step &asking = *step(QStringLiteral("S1"));
    const Step &reply = *step(QStringLiteral("reply:wait:S1"));
    EXPECT_EQ(reply.status, QStringLiteral("pending"));
    EXPECT_EQ(reply.title, QStringLiteral("Reply to Tina"));
    EXPECT_EQ(reply.body, QStringLiteral("The side gate."));
    EXPECT_EQ(reply.dependsOn, QStringList{QStringLiteral("wait:S1")});
    EXPECT_EQ(reply.channel, asking.channel);
    EXPECT_EQ(reply.to, asking.to);
    EXPECT_EQ(reply.destinations, asking.destinations);
    EXPECT_EQ(reply.sender, asking.sender);
    EXPECT_EQ(reply.conversationID, asking.conversationID);
    EXPECT_EQ(reply.conversationVersion, store->conversations().at(0).activityVersion);
    EXPECT_EQ(reply.revision, 1);
    EXPECT_EQ(reply.by, QStringLiteral("Corvick"));
    EXPECT_EQ(reply.createdAt, kAsked);
    EXPECT_TRUE(reply.partyVersions);
    EXPECT_EQ(step(QStringLiteral("after:D1"))->dependsOn, QStringList{QStringLiteral("reply:wait:S1")});
    EXPECT_EQ(step(QStringLiteral("after:D1"))->status, QStringLiteral("later"));
    EXPECT_EQ(job().state, LoopState::readyForYou);
    EXPECT_EQ(step(QStringLiteral("nudge:wait:S1:N"))->status, QStringLiteral("sent"));
}

TEST_F(WaitResolution, AnythingElseAsksTheOwner)
{
    const auto yes = [](const char *body) {
        return std::optional<WaitAnswer>(
            WaitAnswer{WaitAnswer::Kind::yes, QString::fromUtf8(body), std::nullopt, std::nullopt});
    };
    const auto question = [](const char *reply) {
        return std::optional<WaitAnswer>(
            WaitAnswer{WaitAnswer::Kind::question, std::nullopt, std::nullopt, QString::fromUtf8(reply)});
    };
    const struct
    {
        const char *name;
        std::optional<WaitAnswer> answer;
        std::function<void(WaitResolution &)> arrange;
    } cases[] = {
        {"no answer", std::nullopt, nullptr},
        {"unclear", WaitAnswer{}, nullptr},
        {"yes with a blank body", yes(" \n\t "), nullptr},
        {"no without a body", WaitAnswer{WaitAnswer::Kind::no, std::nullopt, QStringLiteral("T"), std::nullopt},
         nullptr},
        {"yes with two waiting steps", yes("Fine"),
         [](WaitResolution &f) {
             f.addSteps({dependent(QStringLiteral("D2"), {QStringLiteral("wait:S1")}, QStringLiteral("later"))});
         }},
        {"question with an empty reply", question(""), nullptr},
        {"question whose asking step is gone", question("The side gate."),
         [](WaitResolution &f) { f.store->editAllSteps([](QList<Step> &steps) { steps.removeAt(0); }); }},
    };
    for (const auto &c : cases) {
        SetUp();
        startWait();
        if (c.arrange)
            c.arrange(*this);
        const AnsweredWait answered = reply(3600, kYes);
        const qsizetype before = store->steps().size();
        resolveWait(*store, QStringLiteral("L1"), c.answer, answered.step, answered.message);

        EXPECT_EQ(step(QStringLiteral("wait:S1"))->status, QStringLiteral("resolved")) << c.name;
        ASSERT_EQ(store->steps().size(), before + 1) << c.name;
        const Step &clarify = store->steps().last();
        EXPECT_EQ(clarify.id, QStringLiteral("clarify:wait:S1")) << c.name;
        EXPECT_EQ(clarify.kind, StepKind::question);
        EXPECT_EQ(clarify.subject, QStringLiteral("What should happen next?"));
        EXPECT_EQ(clarify.body, QStringLiteral("Tina Tenant replied: \u201CYes, garage door Tuesday works\u201D. What "
                                               "should happen next?"));
        EXPECT_EQ(clarify.why, QStringLiteral("Your answer is needed"));
        EXPECT_EQ(clarify.status, QStringLiteral("pending"));
        EXPECT_EQ(clarify.loopID, QStringLiteral("L1"));
        EXPECT_TRUE(clarify.to.isEmpty() && clarify.channel == Channel::none && clarify.dependsOn.isEmpty());
        EXPECT_FALSE(clarify.conversationID || clarify.title || clarify.wait);
        // Made without party versions; the evaluation that follows stamps it like every open step.
        EXPECT_EQ(clarify.partyVersions, StoreParties::partyVersions(*store, job()));
        for (const Step &s : store->steps())
            if (s.dependsOn.contains(QStringLiteral("wait:S1")) && s.kind != StepKind::wait) {
                EXPECT_EQ(s.status, QStringLiteral("later")) << c.name << " " << s.id.toStdString();
            }
        EXPECT_EQ(job().state, LoopState::needsInput) << c.name;
        EXPECT_TRUE(job().reply.isEmpty());
        EXPECT_FALSE(job().nextCheckAt);
    }
}

TEST_F(WaitResolution, AMessageThatDoesNotAnswerChangesNothing)
{
    const struct
    {
        const char *name;
        std::function<void(WaitResolution &, AnsweredWait &)> spoil;
    } cases[] = {
        {"another party", [](WaitResolution &f, AnsweredWait &a) { a.message.partyID = f.vendorParty; }},
        {"no party", [](WaitResolution &, AnsweredWait &a) { a.message.partyID.reset(); }},
        {"the question's own second", [](WaitResolution &, AnsweredWait &a) { a.message.at = kAsked.addMSecs(999); }},
        {"unknown job",
         [](WaitResolution &f, AnsweredWait &) {
             f.store->editAllLoops([](QList<Loop> &loops) { loops[0].id = QStringLiteral("L2"); });
         }},
        {"wait already ended",
         [](WaitResolution &f, AnsweredWait &) {
             f.store->editAllSteps([](QList<Step> &steps) { steps.last().status = QStringLiteral("cancelled"); });
         }},
        {"wait record gone",
         [](WaitResolution &f, AnsweredWait &) {
             f.store->editAllSteps([](QList<Step> &steps) { steps.last().wait.reset(); });
         }},
        {"read-only store", [](WaitResolution &f, AnsweredWait &) { f.store->block(QStringLiteral("Test")); }},
    };
    for (const auto &c : cases) {
        SetUp();
        startWait();
        AnsweredWait answered = reply(3600, kYes);
        c.spoil(*this, answered);
        const QList<Step> before = store->steps();
        resolveWait(*store, QStringLiteral("L1"), WaitAnswer{WaitAnswer::Kind::yes, kYes, std::nullopt, std::nullopt},
                    answered.step, answered.message);
        ASSERT_EQ(store->steps().size(), before.size()) << c.name;
        for (qsizetype i = 0; i < before.size(); ++i)
            EXPECT_EQ(store->steps().at(i).toJson(), before.at(i).toJson()) << c.name;
    }
}

TEST_F(WaitResolution, EndingWaitsCancelsWatchingOnesAndStalesTheirOpenNudges)
{
    startWait();
    Step resolved = dependent(QStringLiteral("wait:S0"), {}, QStringLiteral("resolved"), StepKind::wait);
    Step otherJob =
        dependent(QStringLiteral("wait:X"), {}, QStringLiteral("watching"), StepKind::wait, QStringLiteral("L2"));
    Step sentNudgeWait = dependent(QStringLiteral("wait:S3"), {}, QStringLiteral("watching"), StepKind::wait);
    sentNudgeWait.wait = step(QStringLiteral("wait:S1"))->wait;
    sentNudgeWait.wait->nudgeStepID = QStringLiteral("nudge:sent");
    addSteps({resolved, otherJob, sentNudgeWait, dependent(QStringLiteral("nudge:open"), {}, QStringLiteral("failed")),
              dependent(QStringLiteral("nudge:sent"), {}, QStringLiteral("sent"))});
    setNudge(QStringLiteral("nudge:open"));
    const QJsonObject jobBefore = job().toJson();

    EXPECT_EQ(watchingWaits(*store, QStringLiteral("L1")).size(), 2);
    endWaits(*store, QStringLiteral("L1"));
    EXPECT_EQ(step(QStringLiteral("wait:S1"))->status, QStringLiteral("cancelled"));
    EXPECT_EQ(step(QStringLiteral("wait:S3"))->status, QStringLiteral("cancelled"));
    EXPECT_EQ(step(QStringLiteral("wait:S0"))->status, QStringLiteral("resolved"));
    EXPECT_EQ(step(QStringLiteral("wait:X"))->status, QStringLiteral("watching"));
    EXPECT_EQ(step(QStringLiteral("nudge:open"))->status, QStringLiteral("stale"));
    EXPECT_EQ(step(QStringLiteral("nudge:sent"))->status, QStringLiteral("sent"));
    EXPECT_EQ(job().toJson(), jobBefore);
    EXPECT_TRUE(watchingWaits(*store, QStringLiteral("L1")).isEmpty());

    // A job identifier no job has still lists its watching waits; a read-only store ends nothing.
    const QList<Step> orphaned = watchingWaits(*store, QStringLiteral("L2"));
    ASSERT_EQ(orphaned.size(), 1);
    EXPECT_EQ(orphaned.first().id, QStringLiteral("wait:X"));
    store->block(QStringLiteral("Test"));
    endWaits(*store, QStringLiteral("L2"));
    EXPECT_EQ(step(QStringLiteral("wait:X"))->status, QStringLiteral("watching"));
}

TEST_F(WaitResolution, FinishingAnEvaluationStampsOpenDraftsAndEndsADoneJobsWaits)
{
    startWait();
    addSteps({dependent(QStringLiteral("P"), {}, QStringLiteral("pending")),
              dependent(QStringLiteral("F"), {}, QStringLiteral("failed"), StepKind::question),
              dependent(QStringLiteral("Q"), {}, QStringLiteral("sent")),
              dependent(QStringLiteral("O"), {}, QStringLiteral("pending"), StepKind::draft, QStringLiteral("L2"))});
    EXPECT_EQ(watchingWaits(*store, QStringLiteral("L1")).size(), 1);
    store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::done; });
    EXPECT_TRUE(watchingWaits(*store, QStringLiteral("L1")).isEmpty()) << "a done job watches nothing";

    const QDateTime at = kAsked.addSecs(7200);
    finishEvaluation(*store, QStringLiteral("L1"), at);
    const QMap<QString, qint64> versions = StoreParties::partyVersions(*store, job());
    ASSERT_FALSE(versions.isEmpty());
    EXPECT_EQ(job().evaluatedAt, at);
    EXPECT_EQ(job().evaluatedVersions, versions);
    EXPECT_EQ(step(QStringLiteral("wait:S1"))->status, QStringLiteral("cancelled"));
    EXPECT_FALSE(step(QStringLiteral("wait:S1"))->partyVersions);
    for (const char *id : {"P", "F"}) {
        EXPECT_EQ(step(QString::fromUtf8(id))->partyVersions, versions) << id;
        EXPECT_EQ(step(QString::fromUtf8(id))->partyActivityAt, StoreParties::partyActivity(*store, job())) << id;
    }
    for (const char *id : {"Q", "O", "after:D1"})
        EXPECT_FALSE(step(QString::fromUtf8(id))->partyVersions) << id;

    finishEvaluation(*store, QStringLiteral("L9"), at); // no job: nothing to stamp, nothing thrown
}

} // namespace
} // namespace WaitResolutionTestsFile
