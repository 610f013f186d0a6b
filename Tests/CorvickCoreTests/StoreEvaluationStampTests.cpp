// Jobs saved before jobs were evaluated come back from the database with the evaluation they would
// have had, stamped exactly as an evaluation stamps them; later jobs are left as they were saved.
#include "CorvickCore/Store/StoreParties.hpp"
#include "StoreTestSupport.hpp"

#include "CorvickCore/Store/StoreEvaluationStamp.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "TestSupport/TestSupport.hpp"

namespace StoreEvaluationStampTestsFile {
namespace {

using namespace Corvick;
using namespace StoreTest;

class StoreEvaluationStampTest : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("data")); }

    static const Loop &job(const Store &store, const char *id)
    {
        return store.loops().at(*store.index(QString::fromUtf8(id)));
    }
    static const Step &stepOf(const Store &store, const char *id)
    {
        return *std::find_if(store.steps().cbegin(), store.steps().cend(),
                             [&](const Step &s) { return s.id == QLatin1String(id); });
    }
    // "c1" active at 50 (version 4) and "c2" quiet since 0 (version 2), with one participant.
    static void addConversations(Store &store)
    {
        store.setEndpoints({endpoint(QStringLiteral("+15550001111"))});
        Conversation active = conversation(QStringLiteral("c1"), {store.endpoints().first().id});
        active.lastActivityAt = at(50);
        active.activityVersion = 4;
        Conversation quiet = conversation(QStringLiteral("c2"), {store.endpoints().first().id});
        quiet.lastActivityAt = at(0);
        quiet.activityVersion = 2;
        store.setConversations({active, quiet});
    }
    // A wait of the job still watching, with the draft that nudges its party.
    static Step watchingWait(const char *id, const char *loopID, const char *nudgeID)
    {
        Step wait = step(QString::fromUtf8(id), QString::fromUtf8(loopID), QStringLiteral("watching"));
        wait.kind = StepKind::wait;
        wait.wait = StepWait{};
        wait.wait->askedAt = at(3);
        wait.wait->nudgeAt = at(90);
        wait.wait->nudgeStepID = QString::fromUtf8(nudgeID);
        return wait;
    }
    QString storedJob(const char *id)
    {
        SQLite db = raw(home());
        return *db.rows("SELECT data FROM loops WHERE id=?", {SQLArg(QString::fromUtf8(id))}).first().first().string();
    }

    // "old" predates evaluation: done, with a watching wait and its nudge draft, an open draft and
    // a conversation active after the job last changed. "guided" has an empty guidance list and
    // "judged" an evaluation of its own: neither is stamped.
    void seed()
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        addConversations(store);
        Loop old = loop(QStringLiteral("old"), {QStringLiteral("c1"), QStringLiteral("c2")});
        old.state = LoopState::done;
        Loop guided = loop(QStringLiteral("guided"), {QStringLiteral("c1")});
        guided.guidance = QList<LoopGuidance>{};
        Loop judged = loop(QStringLiteral("judged"), {QStringLiteral("c1")});
        judged.evaluatedAt = at(7);
        store.setLoops({old, guided, judged});
        const Step wait = watchingWait("wait", "old", "nudge");
        store.setSteps({wait, step(QStringLiteral("nudge"), QStringLiteral("old")),
                        step(QStringLiteral("draft"), QStringLiteral("old"), QStringLiteral("failed")),
                        step(QStringLiteral("sent"), QStringLiteral("old"), QStringLiteral("sent")),
                        step(QStringLiteral("guidedDraft"), QStringLiteral("guided"))});
        ASSERT_TRUE(store.save());
    }
};

TEST_F(StoreEvaluationStampTest, AnOldJobIsStampedAsAnEvaluationWouldStampIt)
{
    seed();
    ASSERT_FALSE(storedJob("old").contains(QLatin1String("evaluatedAt")));
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        const Loop &old = job(store, "old");
        // The later of its last change and its conversations' latest activity.
        EXPECT_EQ(old.evaluatedAt, at(50));
        EXPECT_EQ(old.evaluatedVersions, (QMap<QString, qint64>{{QStringLiteral("c1"), 4}, {QStringLiteral("c2"), 2}}));
        EXPECT_EQ(stepOf(store, "wait").status, QStringLiteral("cancelled"));
        EXPECT_EQ(stepOf(store, "nudge").status, QStringLiteral("stale"));
        EXPECT_EQ(stepOf(store, "draft").partyVersions, old.evaluatedVersions);
        EXPECT_EQ(stepOf(store, "draft").partyActivityAt, StoreParties::partyActivity(store, old));
        EXPECT_FALSE(stepOf(store, "nudge").partyVersions);
        EXPECT_FALSE(stepOf(store, "sent").partyVersions);
        EXPECT_FALSE(job(store, "guided").evaluatedAt);
        EXPECT_FALSE(stepOf(store, "guidedDraft").partyVersions);
        EXPECT_EQ(job(store, "judged").evaluatedAt, at(7));

        // Evaluating again at the same time changes nothing: the load wrote what an evaluation writes.
        const QList<Loop> loops = store.loops();
        const QList<Step> steps = store.steps();
        finishEvaluation(store, QStringLiteral("old"), at(50));
        EXPECT_EQ(StoreJson::json(store.loops()), StoreJson::json(loops));
        EXPECT_EQ(StoreJson::json(store.steps()), StoreJson::json(steps));
    }
    // The opening saved the stamp, so the row now carries it and is never stamped again.
    EXPECT_TRUE(storedJob("old").contains(QLatin1String("\"evaluatedAt\"")));
    EXPECT_FALSE(storedJob("guided").contains(QLatin1String("\"evaluatedAt\"")));
}

TEST_F(StoreEvaluationStampTest, AReadOnlyStoreStampsNothing)
{
    seed();
    raw(home()).exec("UPDATE steps SET data='{' WHERE id='sent'");
    Store store(home());
    ASSERT_TRUE(store.readOnly());
    EXPECT_FALSE(job(store, "old").evaluatedAt);
    EXPECT_EQ(stepOf(store, "wait").status, QStringLiteral("watching"));
}

TEST_F(StoreEvaluationStampTest, AReopenedImportedJobGetsItsStamps)
{
    ASSERT_TRUE(CorvickTest::writeFile(
        path("data/flags.json"),
        R"([{"id": "F1", "source": "imessage", "contact": "Ann", "handle": "+15550100100", "isGroup": false,
             "openURL": "", "title": "Gutter", "why": "asks", "reply": "Tuesday works", "urgency": "normal",
             "lastInboundAt": "2026-03-01T10:00:00Z", "lastMessage": "hi", "createdAt": "2026-03-01T10:00:00Z",
             "updatedAt": "2026-03-01T10:05:00Z", "status": "open"}])"));
    {
        Store imported(home());
        ASSERT_EQ(imported.loops().size(), 1);
        EXPECT_FALSE(imported.loops().first().evaluatedAt);
    }
    Store store(home());
    ASSERT_FALSE(store.readOnly());
    const Loop &flag = store.loops().first();
    QDateTime expected = flag.updatedAt;
    for (const QDateTime &time : StoreParties::partyActivity(store, flag))
        expected = std::max(expected, time);
    EXPECT_EQ(flag.evaluatedAt, expected);
    EXPECT_EQ(flag.evaluatedVersions, StoreParties::partyVersions(store, flag));
    ASSERT_EQ(store.steps().size(), 1);
    EXPECT_EQ(store.steps().first().partyVersions, StoreParties::partyVersions(store, flag));
    EXPECT_EQ(store.steps().first().partyActivityAt, StoreParties::partyActivity(store, flag));
}

// Stamping many jobs at once leaves what stamping them one at a time leaves, in list order: "a"
// ends its wait, whose nudge is a draft of "b", before "b" is stamped; "c" ends a wait nudging its
// own draft; "gone" is unknown and "b" is listed twice.
TEST_F(StoreEvaluationStampTest, ManyJobsAreStampedAsOneAtATime)
{
    const auto fill = [](Store &store) {
        addConversations(store);
        Loop a = loop(QStringLiteral("a"), {QStringLiteral("c1")});
        a.state = LoopState::done;
        Loop c = loop(QStringLiteral("c"), {QStringLiteral("c2")});
        c.state = LoopState::done;
        store.setLoops({a, loop(QStringLiteral("b"), {QStringLiteral("c2")}), c});
        store.setSteps({step(QStringLiteral("bNudged"), QStringLiteral("b")), watchingWait("aWait", "a", "bNudged"),
                        step(QStringLiteral("bDraft"), QStringLiteral("b"), QStringLiteral("failed")),
                        watchingWait("cWait", "c", "cDraft"), step(QStringLiteral("cDraft"), QStringLiteral("c")),
                        step(QStringLiteral("cOther"), QStringLiteral("c"))});
    };
    const auto latest = [](const Loop &loop, const QMap<QString, QDateTime> &activity) {
        QDateTime time = loop.updatedAt;
        for (const QDateTime &t : activity)
            time = std::max(time, t);
        return time;
    };
    const QList<QString> ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("gone"), QStringLiteral("c"),
                             QStringLiteral("b")};
    Store together(path(QStringLiteral("together")));
    Store oneByOne(path(QStringLiteral("oneByOne")));
    fill(together);
    fill(oneByOne);

    EvaluationStamp::finishEach(together, ids, latest);
    for (const QString &id : ids) {
        if (const std::optional<qsizetype> index = oneByOne.index(id)) {
            const Loop &loop = oneByOne.loops().at(*index);
            EvaluationStamp::finish(oneByOne, id, latest(loop, StoreParties::partyActivity(oneByOne, loop)));
        }
    }

    EXPECT_EQ(StoreJson::json(together.loops()), StoreJson::json(oneByOne.loops()));
    EXPECT_EQ(StoreJson::json(together.steps()), StoreJson::json(oneByOne.steps()));
    EXPECT_EQ(job(together, "a").evaluatedAt, at(50));
    EXPECT_EQ(job(together, "b").evaluatedVersions, (QMap<QString, qint64>{{QStringLiteral("c2"), 2}}));
    EXPECT_EQ(stepOf(together, "bNudged").status, QStringLiteral("stale"));
    EXPECT_FALSE(stepOf(together, "bNudged").partyVersions);
    EXPECT_EQ(stepOf(together, "bDraft").partyVersions, job(together, "b").evaluatedVersions);
    EXPECT_EQ(stepOf(together, "cWait").status, QStringLiteral("cancelled"));
    EXPECT_EQ(stepOf(together, "cDraft").status, QStringLiteral("stale"));
    EXPECT_FALSE(stepOf(together, "cDraft").partyVersions);
    EXPECT_EQ(stepOf(together, "cOther").partyActivityAt, StoreParties::partyActivity(together, job(together, "c")));
}

} // namespace
} // namespace StoreEvaluationStampTestsFile
