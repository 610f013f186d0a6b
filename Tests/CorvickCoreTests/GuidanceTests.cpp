// The owner's guidance on a job: the record kept, drafts settled, the state the kind calls for,
// waits held at the next check, and the save.
#include "CorvickCore/Evidence/Guidance.hpp"
#include "WaitTestSupport.hpp"

namespace GuidanceTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

const QDateTime kNow = kAsked.addSecs(3600);

class Guidance : public Fixture
{
public:
    static Step draft(const QString &id, const QString &status, StepKind kind = StepKind::draft)
    {
        Step step = sentStep(id, QStringLiteral("Can you come Friday?"));
        step.status = status;
        step.kind = kind;
        return step;
    }

    void give(GuideKind kind, std::optional<QString> stepID = std::nullopt, bool replan = true,
              const QString &loopID = QStringLiteral("L1"))
    {
        guide(*store, loopID, std::move(stepID), kind, QStringLiteral("Called her myself"), replan, kNow, kZone);
    }

    [[nodiscard]] QString status(const QString &id) const { return step(id) ? step(id)->status : QString(); }

    // The job as the database holds it.
    [[nodiscard]] QString savedJob() const
    {
        return StoreTest::cell(*store, "SELECT data FROM loops WHERE id = 'L1'").string().value_or(QString());
    }

    void arrangeJob()
    {
        store->editAllLoops([](QList<Loop> &loops) {
            loops[0].evaluatedAt = kAsked;
            loops[0].pendingGuidanceID = QStringLiteral("EARLIER");
            loops[0].action = QStringLiteral("Book the plumber");
        });
    }
};

TEST_F(Guidance, AlreadyDoneOnADraftSettlesItAndWithdrawsTheOthers)
{
    arrangeJob();
    Step otherJob = draft(QStringLiteral("X1"), QStringLiteral("pending"));
    otherJob.loopID = QStringLiteral("L2");
    addSteps(
        {draft(QStringLiteral("D1"), QStringLiteral("pending")), draft(QStringLiteral("D2"), QStringLiteral("pending")),
         draft(QStringLiteral("D3"), QStringLiteral("failed")), draft(QStringLiteral("D4"), QStringLiteral("stale")),
         draft(QStringLiteral("D5"), QStringLiteral("doneByYou")),
         draft(QStringLiteral("Q1"), QStringLiteral("pending"), StepKind::question), otherJob});

    give(GuideKind::alreadyDone, QStringLiteral("D1"));

    const Step &done = *step(QStringLiteral("D1"));
    EXPECT_EQ(done.status, QStringLiteral("doneByYou"));
    EXPECT_EQ(done.evidenceNote, QStringLiteral("Called her myself"));
    EXPECT_EQ(done.decidedAt, kNow);
    EXPECT_EQ(status(QStringLiteral("D2")), QStringLiteral("stale"));
    EXPECT_EQ(status(QStringLiteral("D3")), QStringLiteral("stale"));
    EXPECT_EQ(status(QStringLiteral("D4")), QStringLiteral("stale"));
    EXPECT_EQ(status(QStringLiteral("D5")), QStringLiteral("doneByYou"));
    EXPECT_FALSE(step(QStringLiteral("D5"))->decidedAt);
    EXPECT_EQ(status(QStringLiteral("Q1")), QStringLiteral("pending"));
    EXPECT_EQ(status(QStringLiteral("X1")), QStringLiteral("pending"));

    ASSERT_TRUE(job().guidance);
    ASSERT_EQ(job().guidance->size(), 1);
    const LoopGuidance &record = job().guidance->first();
    EXPECT_EQ(record.id.size(), 36);
    EXPECT_EQ(record.text, QStringLiteral("Called her myself"));
    EXPECT_EQ(record.kind, GuideKind::alreadyDone);
    EXPECT_EQ(record.stepID, QStringLiteral("D1"));
    EXPECT_EQ(record.at, kNow);
    EXPECT_FALSE(job().pendingGuidanceID);
    EXPECT_EQ(job().updatedAt, kNow);
    EXPECT_TRUE(job().reply.isEmpty());
    EXPECT_FALSE(job().evaluatedAt);
    // The draft asked the tenant something: a wait starts from now. The wait moves the job on to
    // waiting on the tenant, after the guidance put it in "needsYou".
    ASSERT_TRUE(step(QStringLiteral("wait:D1")));
    EXPECT_EQ(step(QStringLiteral("wait:D1"))->createdAt, kNow);
    EXPECT_TRUE(savedJob().contains(record.id));
}

TEST_F(Guidance, AlreadyDoneNamingAStep)
{
    struct Case
    {
        const char *name;
        QString status;
        StepKind kind;
        QString loopID;
        QString expected;
    };
    const Case cases[] = {
        // What the system sent or handed over stays on record as such.
        {"a sent draft", QStringLiteral("sent"), StepKind::draft, QStringLiteral("L1"), QStringLiteral("sent")},
        {"an opened draft", QStringLiteral("opened"), StepKind::draft, QStringLiteral("L1"), QStringLiteral("opened")},
        {"a question", QStringLiteral("pending"), StepKind::question, QStringLiteral("L1"),
         QStringLiteral("doneByYou")},
        {"a stale draft", QStringLiteral("stale"), StepKind::draft, QStringLiteral("L1"), QStringLiteral("doneByYou")},
        {"a step of another job", QStringLiteral("pending"), StepKind::question, QStringLiteral("L2"),
         QStringLiteral("pending")},
    };
    for (const Case &c : cases) {
        SetUp();
        Step named = draft(QStringLiteral("N1"), c.status, c.kind);
        named.loopID = c.loopID;
        named.body = QStringLiteral("The plumber comes Friday.");
        addSteps({named, draft(QStringLiteral("D2"), QStringLiteral("pending"))});
        store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::waitingOnThem; });

        give(GuideKind::alreadyDone, QStringLiteral("N1"));

        EXPECT_EQ(status(QStringLiteral("N1")), c.expected) << c.name;
        EXPECT_EQ(step(QStringLiteral("N1"))->decidedAt.has_value(), c.expected != c.status) << c.name;
        EXPECT_EQ(status(QStringLiteral("D2")), QStringLiteral("stale")) << c.name;
        EXPECT_EQ(job().state, LoopState::needsYou) << c.name;
        ASSERT_TRUE(job().guidance) << c.name;
    }
}

TEST_F(Guidance, AlreadyDoneWithoutAStepRecordsTheNextActionAsDone)
{
    arrangeJob();
    addSteps({draft(QStringLiteral("D1"), QStringLiteral("pending")),
              draft(QStringLiteral("D2"), QStringLiteral("failed"))});

    give(GuideKind::alreadyDone);

    EXPECT_EQ(status(QStringLiteral("D1")), QStringLiteral("stale"));
    EXPECT_EQ(status(QStringLiteral("D2")), QStringLiteral("stale"));
    ASSERT_EQ(store->steps().size(), 3);
    const Step &result = store->steps().last();
    EXPECT_EQ(result.kind, StepKind::result);
    EXPECT_EQ(result.revision, 1);
    EXPECT_EQ(result.id.size(), 36);
    EXPECT_EQ(result.subject, QStringLiteral("Book the plumber"));
    EXPECT_EQ(result.body, QStringLiteral("Called her myself"));
    EXPECT_EQ(result.why, QStringLiteral("Your guidance"));
    EXPECT_EQ(result.by, QStringLiteral("You"));
    EXPECT_EQ(result.status, QStringLiteral("doneByYou"));
    EXPECT_EQ(result.loopID, QStringLiteral("L1"));
    EXPECT_EQ(result.createdAt, kNow);
    EXPECT_TRUE(result.sender.isEmpty() && result.channel == Channel::none && result.to.isEmpty());
    EXPECT_FALSE(result.evidenceNote || result.decidedAt || result.conversationID || result.title);
    EXPECT_EQ(job().state, LoopState::needsYou);
    EXPECT_FALSE(job().guidance->first().stepID);
}

TEST_F(Guidance, StatePendingGuidanceAndStampByKind)
{
    struct Case
    {
        GuideKind kind;
        bool replan;
        LoopState state;
        bool pending;
        std::optional<QDateTime> evaluatedAt;
    };
    const Case cases[] = {
        {GuideKind::wrongPerson, true, LoopState::readyForYou, false, std::nullopt},
        {GuideKind::different, true, LoopState::needsYou, true, std::nullopt},
        {GuideKind::freeText, true, LoopState::needsYou, true, std::nullopt},
        {GuideKind::freeText, false, LoopState::needsYou, true, kAsked},
        // Waiting is a judgement of its own: the job is stamped as evaluated now.
        {GuideKind::wait, true, LoopState::waitingOnThem, false, kNow},
    };
    for (const Case &c : cases) {
        SetUp();
        arrangeJob();
        addSteps({draft(QStringLiteral("D1"), QStringLiteral("pending"))});
        give(c.kind, QStringLiteral("D1"), c.replan);

        const QString name = toWord(c.kind) + (c.replan ? QStringLiteral(" replan") : QString());
        EXPECT_EQ(status(QStringLiteral("D1")), QStringLiteral("stale")) << name.toStdString();
        EXPECT_EQ(job().state, c.state) << name.toStdString();
        EXPECT_EQ(job().pendingGuidanceID.has_value(), c.pending) << name.toStdString();
        if (c.pending) {
            EXPECT_EQ(job().pendingGuidanceID, job().guidance->last().id) << name.toStdString();
        }
        EXPECT_EQ(job().evaluatedAt, c.evaluatedAt) << name.toStdString();
        EXPECT_TRUE(job().reply.isEmpty()) << name.toStdString();
        EXPECT_EQ(job().action, c.kind == GuideKind::wait ? QStringLiteral("Waiting until the next check")
                                                          : QStringLiteral("Book the plumber"))
            << name.toStdString();
    }
}

TEST_F(Guidance, WaitHoldsTheWatchingWaitsAtTheNextCheck)
{
    auto watching = [](const QString &id, const std::optional<QString> &nudgeID) {
        Step wait = draft(id, QStringLiteral("watching"), StepKind::wait);
        StepWait record;
        record.askedAt = kAsked;
        record.nudgeAt = kAsked.addSecs(60);
        record.nudgeStepID = nudgeID;
        wait.wait = record;
        return wait;
    };
    Step ended = watching(QStringLiteral("W3"), QStringLiteral("N3"));
    ended.status = QStringLiteral("resolved");
    Step sentNudge = draft(QStringLiteral("N2"), QStringLiteral("sent"));
    sentNudge.loopID = QStringLiteral("L2");
    addSteps({watching(QStringLiteral("W1"), QStringLiteral("N1")),
              watching(QStringLiteral("W2"), QStringLiteral("N2")), ended,
              draft(QStringLiteral("N1"), QStringLiteral("pending")), sentNudge,
              draft(QStringLiteral("N3"), QStringLiteral("later"))});

    give(GuideKind::wait);

    const QDateTime nextCheck = *job().nextCheckAt;
    EXPECT_GT(nextCheck, kNow);
    EXPECT_EQ(step(QStringLiteral("W1"))->wait->nudgeAt, nextCheck);
    EXPECT_FALSE(step(QStringLiteral("W1"))->wait->nudgeStepID);
    EXPECT_EQ(status(QStringLiteral("N1")), QStringLiteral("stale"));
    // A nudge already sent keeps its link.
    EXPECT_EQ(step(QStringLiteral("W2"))->wait->nudgeAt, nextCheck);
    EXPECT_EQ(step(QStringLiteral("W2"))->wait->nudgeStepID, QStringLiteral("N2"));
    EXPECT_EQ(status(QStringLiteral("N2")), QStringLiteral("sent"));
    // A wait no longer watching is left alone.
    EXPECT_EQ(step(QStringLiteral("W3"))->wait->nudgeAt, kAsked.addSecs(60));
    EXPECT_EQ(status(QStringLiteral("N3")), QStringLiteral("later"));
    EXPECT_TRUE(savedJob().contains(QStringLiteral("Waiting until the next check")));
}

TEST_F(Guidance, NothingIsRecordedOnAReadOnlyStoreOrForAnUnknownJob)
{
    addSteps({draft(QStringLiteral("D1"), QStringLiteral("pending"))});
    give(GuideKind::freeText, std::nullopt, true, QStringLiteral("nope"));
    store->block(QStringLiteral("locked"));
    give(GuideKind::alreadyDone, QStringLiteral("D1"));
    EXPECT_FALSE(job().guidance);
    EXPECT_EQ(status(QStringLiteral("D1")), QStringLiteral("pending"));
    EXPECT_EQ(store->steps().size(), 1);
}

} // namespace
} // namespace GuidanceTestsFile
