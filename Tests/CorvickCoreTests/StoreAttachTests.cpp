// Attaching collected threads to jobs and answering the attachment question.
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreAttach.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "LedgerTestSupport.hpp"

#include <gtest/gtest.h>

namespace StoreAttachTestsFile {
namespace {

using namespace Corvick;

using LedgerTest::kT0;

// Jobs that share a tenant (phone:5551234567), who now writes in the thread "t".
class StoreAttach : public LedgerTest::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        Conversation c;
        c.id = QStringLiteral("t");
        c.participantIDs = {QStringLiteral("phone:5551234567")};
        store->setConversations({c});
    }

    static Loop job(QString id, QString subject, QStringList conversations = {QStringLiteral("elsewhere")})
    {
        Loop loop;
        loop.id = std::move(id);
        loop.title = QStringLiteral("Title of ") + loop.id;
        loop.subjectText = std::move(subject);
        loop.createdAt = loop.updatedAt = loop.lastInboundAt = kT0;
        loop.evaluatedAt = kT0;
        loop.conversationIDs = std::move(conversations);
        loop.parties =
            QList<LoopParty>{Parties::make(std::nullopt, QStringLiteral("phone:5551234567"), QStringLiteral("Tenant"),
                                           std::nullopt, LoopParty::LinkedBy::sender, 0.9, false)};
        return loop;
    }

    static ThreadCtx thread(const QString &text)
    {
        ThreadCtx t;
        t.id = QStringLiteral("t");
        t.handle = QStringLiteral("+15551234567");
        Entry e;
        e.at = kT0.addSecs(600);
        e.text = text;
        t.entries = {e};
        return t;
    }

    const Loop &loop(const QString &id) const { return store->loops().at(*store->index(id)); }
};

TEST_F(StoreAttach, AttachTiesTheThreadOnceAndAsksOnceWhenAmbiguous)
{
    store->setLoops({job(QStringLiteral("G"), QStringLiteral("Garage door"))});
    const auto answer = Corvick::StoreAttach::attach(*store, thread(QStringLiteral("garage door stuck")));
    EXPECT_EQ(answer, LoopMatcher::Match::attach(QStringLiteral("G")));
    EXPECT_EQ(loop(QStringLiteral("G")).conversationIDs,
              (QStringList{QStringLiteral("elsewhere"), QStringLiteral("t")}));
    EXPECT_EQ(loop(QStringLiteral("G")).triggers, QStringList{QStringLiteral("t")});
    EXPECT_FALSE(loop(QStringLiteral("G")).evaluatedAt);

    // Holding the conversation already: no candidate, nothing changes.
    store->editAllLoops([](QList<Loop> &loops) { loops[0].evaluatedAt = kT0; });
    EXPECT_EQ(Corvick::StoreAttach::attach(*store, thread(QStringLiteral("garage door stuck"))),
              LoopMatcher::Match::none());
    EXPECT_EQ(loop(QStringLiteral("G")).evaluatedAt, kT0);

    store->setLoops({job(QStringLiteral("A"), QStringLiteral("Garage door")),
                     job(QStringLiteral("B"), QStringLiteral("Door lock"))});
    const auto ambiguous = Corvick::StoreAttach::attach(*store, thread(QStringLiteral("the door")));
    EXPECT_EQ(ambiguous, LoopMatcher::Match::ambiguous({QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_EQ(store->steps().size(), 1);
    const Step &question = store->steps().first();
    EXPECT_EQ(question.id, QStringLiteral("attach:t"));
    EXPECT_EQ(question.loopID, QStringLiteral("A"));
    EXPECT_EQ(question.kind, StepKind::question);
    EXPECT_EQ(question.body, QStringLiteral("Is this about Title of A?"));
    EXPECT_EQ(question.why, QStringLiteral("A,B"));
    EXPECT_EQ(question.subject, QStringLiteral("t"));
    EXPECT_EQ(question.by, QStringLiteral("Corvick"));
    EXPECT_EQ(question.status, QStringLiteral("pending"));
    EXPECT_EQ(question.createdAt, clock.now());
    EXPECT_TRUE(question.to.isEmpty() && question.channel == Channel::none && question.dependsOn.isEmpty());

    store->editAllSteps([](QList<Step> &steps) { steps[0].status = QStringLiteral("answered"); });
    Corvick::StoreAttach::attach(*store, thread(QStringLiteral("the door")));
    EXPECT_EQ(store->steps().size(), 1);
}

TEST_F(StoreAttach, ChoosingAJobTakesTheConversationAndClosesDuplicates)
{
    Loop duplicate = job(QStringLiteral("D"), QStringLiteral("door"), {QStringLiteral("t")});
    Loop sharing = job(QStringLiteral("S"), QStringLiteral("door"), {QStringLiteral("t"), QStringLiteral("x")});
    store->setLoops({job(QStringLiteral("A"), QStringLiteral("Garage door")),
                     job(QStringLiteral("B"), QStringLiteral("Door lock")), duplicate, sharing});
    Corvick::StoreAttach::attach(*store, thread(QStringLiteral("the door")));
    store->editAllSteps([](QList<Step> &steps) {
        steps.append(LedgerTest::step(QStringLiteral("d1"), QStringLiteral("D"), QStringLiteral("pending")));
        steps.append(LedgerTest::step(QStringLiteral("d2"), QStringLiteral("D"), QStringLiteral("sent")));
        steps.append(
            LedgerTest::step(QStringLiteral("d3"), QStringLiteral("D"), QStringLiteral("failed"), StepKind::question));
    });
    store->state().triaged.insert(QStringLiteral("t"), kT0);

    Corvick::StoreAttach::answerAttachment(*store, QStringLiteral("attach:t"), QStringLiteral("B"));
    EXPECT_EQ(loop(QStringLiteral("B")).conversationIDs,
              (QStringList{QStringLiteral("elsewhere"), QStringLiteral("t")}));
    EXPECT_TRUE(loop(QStringLiteral("B")).triggers.isEmpty());
    EXPECT_FALSE(loop(QStringLiteral("B")).evaluatedAt);
    EXPECT_EQ(loop(QStringLiteral("A")).declinedConversationIDs, QStringList{QStringLiteral("t")});
    EXPECT_EQ(loop(QStringLiteral("D")).state, LoopState::done);
    EXPECT_EQ(loop(QStringLiteral("D")).status, Loop::Status::done);
    EXPECT_EQ(loop(QStringLiteral("S")).status, Loop::Status::open);
    QStringList moved;
    for (const Step &step : store->steps())
        moved.append(step.id + QLatin1Char('=') + step.loopID.value_or(QString()) + QLatin1Char(':') + step.status);
    EXPECT_EQ(moved, (QStringList{QStringLiteral("attach:t=A:answered"), QStringLiteral("d1=B:stale"),
                                  QStringLiteral("d2=B:sent"), QStringLiteral("d3=B:failed")}));
    EXPECT_TRUE(store->state().triaged.contains(QStringLiteral("t")));
}

TEST_F(StoreAttach, ChoosingNoneDeclinesEveryListedJobAndRetriages)
{
    store->setLoops({job(QStringLiteral("A"), QStringLiteral("Garage door")),
                     job(QStringLiteral("B"), QStringLiteral("Door lock")),
                     job(QStringLiteral("D"), QStringLiteral("door"), {QStringLiteral("t")})});
    Corvick::StoreAttach::attach(*store, thread(QStringLiteral("the door")));
    store->state().triaged.insert(QStringLiteral("t"), kT0);
    Corvick::StoreAttach::answerAttachment(*store, QStringLiteral("attach:t"), std::nullopt);
    EXPECT_EQ(loop(QStringLiteral("A")).declinedConversationIDs, QStringList{QStringLiteral("t")});
    EXPECT_EQ(loop(QStringLiteral("B")).declinedConversationIDs, QStringList{QStringLiteral("t")});
    EXPECT_EQ(loop(QStringLiteral("D")).status, Loop::Status::open);
    EXPECT_FALSE(store->state().triaged.contains(QStringLiteral("t")));
    EXPECT_EQ(store->steps().first().status, QStringLiteral("answered"));
    // Saved: a fresh store over the same folder reads the answer back.
    store.reset();
    Store reopened(path(), clock);
    ASSERT_EQ(reopened.steps().size(), 1);
    EXPECT_EQ(reopened.steps().first().status, QStringLiteral("answered"));
}

TEST_F(StoreAttach, RefusedAnswersChangeNothing)
{
    store->setLoops({job(QStringLiteral("A"), QStringLiteral("Garage door")),
                     job(QStringLiteral("B"), QStringLiteral("Door lock")),
                     job(QStringLiteral("C"), QStringLiteral("Roof"))});
    Corvick::StoreAttach::attach(*store, thread(QStringLiteral("the door")));
    const QList<Loop> loops = store->loops();

    // A job outside the listed ones would leave the thread with no job and out of triage.
    EXPECT_THROW(Corvick::StoreAttach::answerAttachment(*store, QStringLiteral("attach:t"), QStringLiteral("C")),
                 CorvickError);
    EXPECT_THROW(Corvick::StoreAttach::answerAttachment(*store, QStringLiteral("attach:t"), QStringLiteral("gone")),
                 CorvickError);
    // Unknown steps, steps of another kind or prefix are ignored.
    store->editAllSteps([](QList<Step> &steps) {
        steps.append(LedgerTest::step(QStringLiteral("attach:x"), QStringLiteral("A"), QStringLiteral("pending")));
        steps.append(
            LedgerTest::step(QStringLiteral("q"), QStringLiteral("A"), QStringLiteral("pending"), StepKind::question));
    });
    for (const char *stepID : {"nope", "attach:x", "q"})
        Corvick::StoreAttach::answerAttachment(*store, QString::fromLatin1(stepID), QStringLiteral("A"));
    for (qsizetype i = 0; i < loops.size(); ++i) {
        EXPECT_EQ(store->loops()[i].conversationIDs, loops[i].conversationIDs);
        EXPECT_EQ(store->loops()[i].declinedConversationIDs, loops[i].declinedConversationIDs);
    }
    EXPECT_EQ(store->steps().first().status, QStringLiteral("pending"));

    store->block(QStringLiteral("Test: read-only."));
    Corvick::StoreAttach::answerAttachment(*store, QStringLiteral("attach:t"), QStringLiteral("A"));
    EXPECT_EQ(store->steps().first().status, QStringLiteral("pending"));
    EXPECT_EQ(loop(QStringLiteral("A")).conversationIDs, loops[0].conversationIDs);
}

} // namespace
} // namespace StoreAttachTestsFile
