// Recording and matching, context resolution and triage: which threads go to triage, what a
// complete cycle writes back, notifications, the first-run notice and the set-aside rule.
#include "EngineFakes.hpp"

#include "CorvickCore/Alerts/JobStoreActions.hpp"

#include <QCoreApplication>
#include <atomic>
#include <future>

namespace EngineTriageTestsFile {
namespace {

using namespace EngineTest;

class EngineTriage : public EngineFixture
{
public:
    void SetUp() override
    {
        EngineFixture::SetUp();
        prepare();
    }
    // Messages alone, read once up to row 10.
    void prepare()
    {
        writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}});
        store->state().initialized = true;
        store->state().imessageRowID = 10;
    }
    void collect(QList<ThreadCtx> threads, qint64 maxRowID = 20) { messages->result = {std::move(threads), maxRowID}; }
    // Triage proposes one job per thread, named after it, except for the threads it leaves out.
    void proposeJobs(QSet<QString> leftOut = {})
    {
        triage->answer = [leftOut](const QList<ThreadCtx> &threads) {
            TriageResults results;
            for (const ThreadCtx &thread : threads) {
                if (!leftOut.contains(thread.id))
                    results.insert(thread.id, {proposal(QStringLiteral("job-") + thread.id)});
            }
            return results;
        };
    }
};

TEST_F(EngineTriage, VipLabelsUseTheIndexKeys)
{
    writeConfig(
        {{"imessage", true},
         {"quo", false},
         {"mail", false},
         {"calendar", false},
         {"vips", QJsonArray{QJsonObject{{"name", "Dana"},
                                         {"note", "landlord"},
                                         {"handles", QJsonArray{"Dana@Example.com", "(555) 010-2000"}}},
                             QJsonObject{{"name", "Odd"}, {"note", ""}, {"handles", QJsonArray{"odd-handle"}}}}}});
    ThreadCtx mail = thread(QStringLiteral("t1"), QStringLiteral("DANA@example.COM"));
    ThreadCtx phone = thread(QStringLiteral("t2"), QStringLiteral("+1 555-010-2000"));
    ThreadCtx group = thread(QStringLiteral("t3"), QStringLiteral("+15550102000"));
    group.isGroup = true;
    group.vip = QStringLiteral("from the source");
    ThreadCtx other = thread(QStringLiteral("t4"), QStringLiteral("odd-handle"));
    ThreadCtx stranger = thread(QStringLiteral("t5"), QStringLiteral("123"));
    stranger.vip = QStringLiteral("stale");
    collect({mail, phone, group, other, stranger});
    QMap<QString, std::optional<QString>> seen;
    triage->answer = [&seen](const QList<ThreadCtx> &threads) {
        TriageResults results;
        for (const ThreadCtx &thread : threads) {
            seen.insert(thread.id, thread.vip);
            results.insert(thread.id, {});
        }
        return results;
    };
    runCycle(*makeEngine());
    EXPECT_EQ(seen.value("t1"), QStringLiteral("Dana: landlord"));
    EXPECT_EQ(seen.value("t2"), QStringLiteral("Dana: landlord"));
    EXPECT_EQ(seen.value("t3"), QStringLiteral("from the source")) << "group threads keep the source's label";
    EXPECT_EQ(seen.value("t4"), QStringLiteral("Odd")) << "a handle with neither @ nor 10 digits is its own key";
    EXPECT_EQ(seen.value("t5"), std::nullopt);
}

TEST_F(EngineTriage, ChoosingThreadsAndReviewSnapshots)
{
    // Seen before and unchanged: recorded, not triaged.
    ThreadCtx seen = thread(QStringLiteral("imsg:seen"), QStringLiteral("seen"), {100});
    store->observe(seen);
    store->state().triaged.insert(seen.id, at(100));
    // Due jobs: one brings a thread, one gets a snapshot, one waits on a reply, one is a calendar job.
    auto due = [this](const QString &id, QStringList conversations, Source source = Source::imessage) {
        Loop loop = job(id, std::move(conversations), source);
        loop.dueAt = clock.now().addSecs(-60);
        loop.transcript = QStringLiteral("transcript of ") + id;
        return loop;
    };
    store->setLoops({due(QStringLiteral("L-seen"), {"imsg:seen"}), due(QStringLiteral("L-snap"), {"imsg:snap", "x"}),
                     due(QStringLiteral("L-snap2"), {"imsg:snap"}), due(QStringLiteral("L-waiting"), {"imsg:w"}),
                     due(QStringLiteral("L-cal"), {"cal:1"}, Source::calendar), due(QStringLiteral("L-none"), {})});
    triage->watching = {QStringLiteral("L-waiting")};
    ThreadCtx fresh = thread(QStringLiteral("imsg:new"), QStringLiteral("new"), {200});
    collect({seen, fresh});
    QList<ThreadCtx> sent;
    triage->answer = [&sent](const QList<ThreadCtx> &threads) {
        // The cycle's triage is the first call; re-evaluations of the due jobs follow it.
        if (sent.isEmpty())
            sent = threads;
        TriageResults results;
        for (const ThreadCtx &thread : threads)
            results.insert(thread.id, {});
        return results;
    };
    auto engine = makeEngine();
    runCycle(*engine);
    QStringList ids;
    for (const ThreadCtx &thread : sent)
        ids.append(thread.id);
    EXPECT_EQ(ids, (QStringList{"imsg:seen", "imsg:new", "imsg:snap"}));
    ASSERT_EQ(sent.size(), 3);
    const ThreadCtx &snapshot = sent[2];
    EXPECT_TRUE(snapshot.isSnapshot);
    EXPECT_EQ(snapshot.snapshotTranscript, QStringLiteral("transcript of L-snap"));
    ASSERT_EQ(snapshot.entries.size(), 1);
    EXPECT_EQ(snapshot.entries[0].at, at(0));
    EXPECT_EQ(triage->finished, ids) << "each triaged thread finishes its timed reviews";
    // The due jobs' second looks start once the check's save ended and may outlast it: they end
    // before the next cycle, which alone is watched below.
    CorvickTest::runTask(engine->outstandingWorkDone());

    // Next cycle, with no job due: the unchanged thread is recorded but not triaged.
    store->setLoops({});
    collect({seen});
    sent.clear();
    runCycle(*engine);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(EngineTriage, ResultsAreAppliedNotifiedAndStamped)
{
    collect({thread(QStringLiteral("a"), QStringLiteral("ha"), {100, 150}),
             thread(QStringLiteral("b"), QStringLiteral("hb"), {}),
             thread(QStringLiteral("c"), QStringLiteral("hc"), {300})});
    store->state().triaged.insert(QStringLiteral("b"), at(1));
    triage->answer = [](const QList<ThreadCtx> &) {
        return TriageResults{{"a", {proposal("job-a"), proposal("job-a")}}, {"b", {}}, {"c", {proposal("gone-1")}}};
    };
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(triage->applied, (QStringList{"a->job-a", "a->job-a", "c->gone-1"}));
    EXPECT_EQ(notifier.posted, (QStringList{"job-a", "job-a"})) << "posted once per result; a vanished job not at all";
    EXPECT_EQ(store->loops().at(*store->index("job-a")).lastNotifiedAt, clock.now());
    EXPECT_EQ(store->state().triaged.value("a"), at(150));
    EXPECT_FALSE(store->state().triaged.contains("b")) << "a triaged thread without entries loses its key";
    EXPECT_EQ(store->state().imessageRowID, 20);
    EXPECT_TRUE(logText().contains(u"checked 3 threads, triaged 3, open loops 1"));
}

// Only news that asks something of the owner is told: the owner's own send read back leaves the
// job waiting on them (no notice), and a job the check finds done takes its notices back.
TEST_F(EngineTriage, OnlyAJobThatAsksSomethingOfTheOwnerIsTold)
{
    const struct
    {
        const char *id;
        LoopState state;
        bool done;
    } jobs[] = {{"asks", LoopState::needsYou, false},
                {"waits", LoopState::waitingOnThem, false},
                {"over", LoopState::done, true}};
    QList<Loop> loops;
    QList<ThreadCtx> threads;
    for (const auto &j : jobs) {
        Loop loop = job(QString::fromLatin1(j.id), {QString::fromLatin1(j.id)});
        loop.state = j.state;
        if (j.done)
            loop.status = Loop::Status::done;
        loop.evaluatedAt = at(0);
        loops.append(loop);
        threads.append(thread(QString::fromLatin1(j.id), QStringLiteral("h") + QString::fromLatin1(j.id), {100}));
    }
    store->setLoops(loops);
    collect(threads);
    triage->answer = [](const QList<ThreadCtx> &asked) {
        TriageResults results;
        for (const ThreadCtx &thread : asked)
            results.insert(thread.id, {proposal(thread.id)});
        return results;
    };
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(notifier.posted, QStringList{"asks"});
    EXPECT_EQ(notifier.removed, (QStringList{"over", "over-agent"}));
    for (const auto &j : jobs)
        EXPECT_EQ(store->loops().at(*store->index(QString::fromLatin1(j.id))).lastNotifiedAt, clock.now()) << j.id;
}

// One check reads Maria's new text on Messages and, on the phone line the owner answers her from,
// his own reply read back. The job still asks something of him after both, yet only her words are
// news: one notice, from her thread, left in place. A thread he opened and they answered is news.
TEST_F(EngineTriage, TheOwnersOwnMessageReadBackTellsHimNothing)
{
    Loop maria = job(QStringLiteral("maria"), {QStringLiteral("imsg"), QStringLiteral("quo")});
    maria.state = LoopState::readyForYou;
    maria.evaluatedAt = at(0);
    store->setLoops({maria});
    ThreadCtx hers = thread(QStringLiteral("imsg"), QStringLiteral("+15553334444"), {100, 200});
    ThreadCtx mine = thread(QStringLiteral("quo"), QStringLiteral("+15553334444"), {100, 150});
    mine.entries.last().who = Entry::Who::me;
    ThreadCtx answered = thread(QStringLiteral("quo2"), QStringLiteral("+15553335555"), {100, 150});
    answered.entries.first().who = Entry::Who::me; // the owner wrote first; they answered
    collect({hers, mine, answered});
    triage->answer = [](const QList<ThreadCtx> &) {
        return TriageResults{{"imsg", {proposal("maria")}}, {"quo", {proposal("maria")}}, {"quo2", {proposal("bo")}}};
    };
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(triage->applied, (QStringList{"imsg->maria", "quo->maria", "quo2->bo"}));
    EXPECT_EQ(notifier.posted, (QStringList{"maria", "bo"}));
    EXPECT_EQ(store->loops().at(*store->index("maria")).lastNotifiedAt, clock.now());
}

TEST_F(EngineTriage, LeftOutThreadKeepsTheCursorsAndOnlyStampsMerge)
{
    collect({thread(QStringLiteral("a"), QStringLiteral("ha")), thread(QStringLiteral("b"), QStringLiteral("hb")),
             thread(QStringLiteral("c"), QStringLiteral("hc"))});
    proposeJobs({QStringLiteral("b")});
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(store->state().imessageRowID, 10);
    EXPECT_TRUE(store->state().triaged.contains("a"));
    EXPECT_FALSE(store->state().triaged.contains("b"));
    EXPECT_TRUE(store->state().triaged.contains("c"));
    EXPECT_EQ(triage->finished, (QStringList{"a", "c"}));
    EXPECT_FALSE(store->lastError());
}

// A reader's time with a fraction of a second, seen again by a new process after a save: the
// conversation has nothing new and the thread's triaged stamp still covers it.
TEST_F(EngineTriage, FractionalTimesAreTriagedOnceAcrossProcesses)
{
    ThreadCtx fractional = thread(QStringLiteral("f"), QStringLiteral("hf"));
    fractional.entries[0].at = at(100).addMSecs(437);
    collect({fractional});
    // Triaged as needing nothing, so only the recording step can send it to triage again.
    triage->answer = [](const QList<ThreadCtx> &threads) {
        TriageResults results;
        for (const ThreadCtx &thread : threads)
            results.insert(thread.id, {});
        return results;
    };
    for (int i = 0; i < 2; ++i) {
        if (i > 0)
            openStore();
        auto engine = makeEngine();
        runCycle(*engine);
    }
    EXPECT_EQ(triage->runs, QList<QStringList>{QStringList{QStringLiteral("f")}});
    ASSERT_EQ(store->conversations().size(), 1);
    EXPECT_EQ(store->conversations()[0].activityVersion, 1);
    EXPECT_EQ(store->state().triaged.value(QStringLiteral("f")), at(100));
}

// In one running engine, and across processes (each check a new store and engine, as one-check
// runs are): the count is kept where the next process reads it.
TEST_F(EngineTriage, ThreadLeftOutThreeCyclesInARowIsSetAside)
{
    for (const bool newProcessEachCheck : {false, true}) {
        SCOPED_TRACE(newProcessEachCheck ? "a new process for each check" : "one engine");
        if (newProcessEachCheck) {
            useFreshHome(QStringLiteral("separate"));
            prepare();
            ASSERT_TRUE(store->save());
        }
        collect(
            {thread(QStringLiteral("a"), QStringLiteral("ha")), thread(QStringLiteral("stuck"), QStringLiteral("hs"))});
        proposeJobs({QStringLiteral("stuck")});
        auto engine = makeEngine();
        const auto check = [&] {
            if (newProcessEachCheck) {
                engine.reset();
                openStore();
                engine = makeEngine();
            }
            runCycle(*engine);
            // Work the check started beside it ends before its results are read.
            CorvickTest::runTask(engine->outstandingWorkDone());
        };
        for (int i = 0; i < 2; ++i) {
            check();
            EXPECT_EQ(store->state().imessageRowID, 10);
        }
        check();
        EXPECT_EQ(store->state().imessageRowID, 20) << "the third cycle counts as complete";
        EXPECT_EQ(store->state().triaged.value("stuck"), at(100));
        EXPECT_EQ(store->lastError(), QStringLiteral("Claude: no result for stuck; set aside"));
        // The streak starts again after a set-aside.
        check();
        EXPECT_FALSE(store->lastError());
    }
}

TEST_F(EngineTriage, ContextFailureIsReportedAndSetAsideInTime)
{
    collect({thread(QStringLiteral("a"), QStringLiteral("ha")), thread(QStringLiteral("bad"), QStringLiteral("hb"))});
    context->failing = {QStringLiteral("bad")};
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(triage->runs.value(0), QStringList{"a"}) << "the failed thread is not triaged";
    EXPECT_EQ(store->lastError(), QStringLiteral("Context: memory unavailable"));
    EXPECT_EQ(store->state().imessageRowID, 10);
    runCycle(*engine);
    runCycle(*engine);
    EXPECT_EQ(store->state().imessageRowID, 20);
    EXPECT_EQ(store->lastError(), QStringLiteral("Context: memory unavailable"));
}

TEST_F(EngineTriage, ContextGoesThroughTheOpenJobElsePreview)
{
    Loop snoozed = job(QStringLiteral("L-snoozed"), {"held"});
    snoozed.snoozedUntil = clock.now().addDays(1);
    Loop done = job(QStringLiteral("L-done"), {"old"});
    done.status = Loop::Status::done;
    store->setLoops({snoozed, done, job(QStringLiteral("L-second"), {"held"})});
    collect(
        {thread(QStringLiteral("held"), QStringLiteral("h1")), thread(QStringLiteral("old"), QStringLiteral("h2"))});
    auto engine = makeEngine();
    engine->parts().triageRunner = [](QList<ThreadCtx> threads) {
        TriageResults results;
        for (const ThreadCtx &thread : threads)
            results.insert(thread.id, {});
        return results;
    };
    runCycle(*engine);
    // The cycle's resolutions; a re-evaluation of the open job may follow them.
    EXPECT_EQ(context->resolved.mid(0, 2), (QStringList{"held|L-snoozed", "old|"}));
    EXPECT_EQ(triage->evidence, QStringList{"L-snoozed"});
    EXPECT_TRUE(triage->runs.isEmpty()) << "the injected runner replaces triage";
}

TEST_F(EngineTriage, VaultOpensOnceAndAReloadDuringItsStartDropsIt)
{
    CorvickTest::writeFile(file(QStringLiteral("vault.json")), R"({"folders":["/notes"]})");
    auto engine = makeEngine();
    context->vault->whileStarting = [&engine] {
        // The owner saves the notes settings while the first reindex runs (main thread).
        QMetaObject::invokeMethod(
            engine.get(), [&engine] { engine->reloadVault(); }, Qt::BlockingQueuedConnection);
    };
    runCycle(*engine);
    EXPECT_EQ(context->vault->stops, 1);
    EXPECT_FALSE(engine->hasVault());
    context->vault->whileStarting = nullptr;
    runCycle(*engine);
    runCycle(*engine);
    EXPECT_EQ(context->opens, 2) << "opened again after the reload, then kept";
    EXPECT_TRUE(engine->hasVault());
}

TEST_F(EngineTriage, WriteBackKeepsOwnerEditsMadeMeanwhile)
{
    store->state().triaged.insert(QStringLiteral("answered"), at(50));
    store->state().eventsJudged = QMap<QString, bool>{{"E1", true}};
    collect({thread(QStringLiteral("a"), QStringLiteral("ha"))});
    triage->answer = [this](const QList<ThreadCtx> &threads) {
        // Meanwhile on the main thread: the owner answers an attachment question, which forgets a
        // triaged time, and the calendar step records a judged event.
        QMetaObject::invokeMethod(
            store.get(),
            [this] {
                store->state().triaged.remove(QStringLiteral("answered"));
                store->state().eventsJudged->insert(QStringLiteral("E2"), false);
            },
            Qt::BlockingQueuedConnection);
        TriageResults results;
        for (const ThreadCtx &thread : threads)
            results.insert(thread.id, {});
        return results;
    };
    runCycle(*makeEngine());
    EXPECT_FALSE(store->state().triaged.contains("answered"));
    EXPECT_TRUE(store->state().triaged.contains("a"));
    EXPECT_EQ(store->state().eventsJudged->size(), 2);
    EXPECT_EQ(store->state().imessageRowID, 20);
}

TEST_F(EngineTriage, FirstRunNoticeInsteadOfPerJobNotifications)
{
    struct Case
    {
        int open;
        QString body;
    };
    const QList<Case> cases = {{5, QStringLiteral("5 conversations from the last 48h need you.")},
                               {1, QStringLiteral("1 conversation from the last 48h need you.")}};
    int row = 0;
    for (const Case &c : cases) {
        useFreshHome(QStringLiteral("row") + QString::number(++row));
        notifier.added.clear();
        notifier.posted.clear();
        writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}});
        QList<ThreadCtx> threads;
        for (int i = 0; i < c.open; ++i)
            threads.append(thread(QStringLiteral("t") + QString::number(i), QStringLiteral("h")));
        Loop later = job(QStringLiteral("L-later"), {"z"});
        later.snoozedUntil = clock.now().addDays(2);
        store->setLoops({later});
        // What each change of the jobs in the check named.
        quint64 seen = store->loopsJournal().serial();
        QList<std::optional<QList<QString>>> changes;
        const QMetaObject::Connection watch = QObject::connect(&*store, &Store::loopsChanged, [&] {
            changes.append(store->loopsJournal().since(seen));
            seen = store->loopsJournal().serial();
        });
        collect(threads);
        proposeJobs();
        runCycle(*makeEngine());
        QObject::disconnect(watch);
        EXPECT_TRUE(notifier.posted.isEmpty());
        ASSERT_EQ(notifier.added.size(), 1);
        EXPECT_EQ(notifier.added[0], (NotificationRequest{"corvick-first-run", "Corvick is watching", c.body}));
        for (const Loop &loop : store->loops())
            EXPECT_EQ(loop.lastNotifiedAt.has_value(), loop.id != u"L-later") << loop.id.toStdString();
        // The stamp is one edit of the stamped jobs' rows, not of the whole list.
        QList<QString> stamped;
        for (const Loop &loop : store->loops())
            if (loop.lastNotifiedAt)
                stamped.append(loop.id);
        EXPECT_TRUE(changes.contains(std::optional(stamped)));
    }

    // An incomplete first run posts nothing and stamps nothing.
    useFreshHome(QStringLiteral("incomplete"));
    notifier.added.clear();
    writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}});
    collect({thread(QStringLiteral("t"), QStringLiteral("h")), thread(QStringLiteral("u"), QStringLiteral("h"))});
    proposeJobs({QStringLiteral("u")});
    runCycle(*makeEngine());
    EXPECT_TRUE(notifier.added.isEmpty());
    EXPECT_FALSE(store->state().initialized);
}

TEST_F(EngineTriage, TriageFailureStillRunsRoutinesAndCalendar)
{
    writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", true}});
    collect({thread(QStringLiteral("a"), QStringLiteral("ha"))});
    triage->error = QStringLiteral("claude exited 1");
    runCycle(*makeEngine());
    EXPECT_EQ(store->lastError(), QStringLiteral("Claude: claude exited 1"));
    EXPECT_EQ(gateway->routineMatches, 1);
    EXPECT_EQ(calendarChecks, 1);
    EXPECT_FALSE(freshness(QStringLiteral("calendar"))->lastError);
    EXPECT_EQ(store->state().imessageRowID, 10);
    EXPECT_FALSE(logText().contains(u"checked "));
}

// The owner closes or snoozes a job while the check's triage runs: the answer, computed on the job
// as it was, leaves it as the owner set it; a message written after the owner's action still
// reaches it in the next check. A job snoozed before the check began is woken as usual.
TEST_F(EngineTriage, AnswerComputedBeforeTheOwnersDecisionLeavesTheJobAlone)
{
    enum class Owner { closesDuringTriage, snoozesDuringTriage, snoozedBefore };
    const struct
    {
        const char *name;
        Owner owner;
        bool leftAlone;
    } cases[] = {
        {"closed while triage ran", Owner::closesDuringTriage, true},
        {"snoozed while triage ran", Owner::snoozesDuringTriage, true},
        {"snoozed before the check", Owner::snoozedBefore, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshHome(QString::fromLatin1(c.name).replace(u' ', u'-'));
        prepare();
        Loop ray = job(QStringLiteral("L-ray"), {QStringLiteral("imsg:ray")});
        ray.state = LoopState::needsYou;
        if (c.owner == Owner::snoozedBefore)
            ray.snoozedUntil = clock.now().addSecs(3600);
        store->setLoops({ray});
        collect({thread(QStringLiteral("imsg:ray"), QStringLiteral("+15550001111"), {100})});

        // The owner acts on the main thread while the check's answer is being computed; later calls
        // (the job's second look after the check) only answer.
        const Owner owner = c.owner;
        Store *shared = store.get();
        const QDateTime actedAt = clock.now();
        auto first = std::make_shared<std::atomic<bool>>(true);
        triage->answer = [owner, shared, actedAt, first](const QList<ThreadCtx> &threads) {
            TriageResults results;
            for (const ThreadCtx &thread : threads)
                results.insert(thread.id, {proposal(QStringLiteral("L-ray"))});
            if (!first->exchange(false))
                return results;
            std::promise<void> acted;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    const qsizetype index = *shared->index(QStringLiteral("L-ray"));
                    if (owner == Owner::closesDuringTriage)
                        JobStoreActions::resolve(*shared, nullptr, QStringLiteral("L-ray"),
                                                 QStringLiteral("Marked done"), actedAt);
                    else if (owner == Owner::snoozesDuringTriage)
                        JobStoreActions::snooze(*shared, nullptr, index, actedAt);
                    acted.set_value();
                },
                Qt::QueuedConnection);
            acted.get_future().wait();
            return results;
        };
        auto engine = makeEngine();
        runCycle(*engine);
        CorvickTest::runTask(engine->outstandingWorkDone());
        EXPECT_EQ(triage->applied, c.leftAlone ? QStringList() : QStringList{QStringLiteral("imsg:ray->L-ray")});
        EXPECT_EQ(notifier.posted.contains(QStringLiteral("L-ray")), !c.leftAlone);
        EXPECT_EQ(store->state().triaged.value(QStringLiteral("imsg:ray")), at(100))
            << "the thread counts as triaged, so the same messages do not come back";
        const Loop after = store->loops().at(*store->index(QStringLiteral("L-ray")));
        if (c.owner == Owner::closesDuringTriage) {
            EXPECT_EQ(after.status, Loop::Status::done);
        } else if (c.owner == Owner::snoozesDuringTriage) {
            EXPECT_EQ(after.snoozedUntil, actedAt.addSecs(3600));
        }
        if (!c.leftAlone)
            continue;

        // Ray writes after the owner's action: the next check's answer reaches the job.
        triage->applied.clear();
        triage->answer = [](const QList<ThreadCtx> &threads) {
            TriageResults results;
            for (const ThreadCtx &thread : threads)
                results.insert(thread.id, {proposal(QStringLiteral("L-ray"))});
            return results;
        };
        clock.advanceSeconds(600);
        collect({thread(QStringLiteral("imsg:ray"), QStringLiteral("+15550001111"), {100, 1300})}, 30);
        runCycle(*engine);
        CorvickTest::runTask(engine->outstandingWorkDone());
        EXPECT_EQ(triage->applied, QStringList{QStringLiteral("imsg:ray->L-ray")});
        notifier.posted.clear();
    }
}

} // namespace
} // namespace EngineTriageTestsFile
