// Agent jobs through the real harness and a fake `claude` tool: what each outcome leaves on the
// job, its run record, the log and the notices; starts that must not double up; a job deleted and
// an engine destroyed while the tool runs; the starts from composer tasks, typed tasks and chat.
#include "AlertsTestSupport.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include "CorvickCore/Alerts/AgentJobs.hpp"
#include "PolicyKit/Routine.hpp"

namespace EngineAgentJobsTestsFile {
namespace {

using namespace AlertsTest;

// One finished result step with no recipients and nothing to wait on, so a run that prints it ends
// as done with one step proposed. Tests that need an ordinary success share it.
const QByteArray kResultStep =
    R"({"completed":true,"summary":"Found the invoice","steps":[{"key":"a","kind":"result","to":[],"body":"Invoice 12 is paid","depends_on":[],"why":"asked"}]})";

// Adds one step builder to the fixture. The store, the recorded notices and the helpers that
// script the fake tool come from the shared test support.
class AgentJobTest : public AlertsFixture
{
public:
    // The step is bound to job J1, so a test that uses it has to add a job with that id. The
    // creation time is not set here; a test that depends on it sets it itself.
    static Step stepOf(const char *id, StepKind kind, const char *status)
    {
        Step step;
        step.id = QString::fromUtf8(id);
        step.loopID = QStringLiteral("J1");
        step.kind = kind;
        step.status = QString::fromUtf8(status);
        return step;
    }
};

TEST_F(AgentJobTest, ACompletedRunAddsItsStepsAndAsksForApproval)
{
    addJob(QStringLiteral("J1"));
    answerWith(kResultStep);
    auto engine = makeAlertsEngine();
    CorvickTest::runTask(engine->agentJob(QStringLiteral("J1"), QStringLiteral("claude")));

    const Loop loop = loopOf(QStringLiteral("J1"));
    EXPECT_EQ(loop.agentState, QStringLiteral("done"));
    // The job's output gains "Ready. " in front of the summary when the run completed and left a
    // step to approve. The run record below keeps the bare "Found the invoice", and so does the
    // notice.
    EXPECT_EQ(loop.agentOutput, QStringLiteral("Ready. Found the invoice"));
    EXPECT_EQ(loop.handler, QStringLiteral("claude"));
    EXPECT_EQ(loop.state, LoopState::readyForYou);
    const QList<Corvick::Run> runs = runsOf(QStringLiteral("J1"));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].state, QStringLiteral("done"));
    EXPECT_EQ(runs[0].summary, QStringLiteral("Found the invoice"));
    EXPECT_TRUE(runs[0].endedAt);
    EXPECT_FALSE(runs[0].events.isEmpty()); // the harness's events reached the run on the main thread
    const QList<Step> steps = StoreViews::steps(*store, QStringLiteral("J1"));
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0].body, QStringLiteral("Invoice 12 is paid"));
    // The proposed step carries the id of the run that made it, which ties a draft back to its run
    // record.
    EXPECT_EQ(steps[0].runID, runs[0].id);
    ASSERT_EQ(notices.notices.size(), 1);
    EXPECT_EQ(notices.notices[0].title, QStringLiteral("Claude needs your approval: Job J1"));
    EXPECT_EQ(notices.notices[0].body, QStringLiteral("Found the invoice"));
    EXPECT_EQ(notices.notices[0].identifier, QStringLiteral("J1-agent"));
    EXPECT_EQ(notices.notices[0].flagID, QStringLiteral("J1"));
    EXPECT_TRUE(logText().contains(QStringLiteral("claude finished J1: completed=true, 1 proposed")));
    // The id has to leave the active set when the run ends, because a job that is still active
    // refuses further starts.
    EXPECT_TRUE(engine->activeJobs().isEmpty());

    // Saved: a reopened store has the same record.
    engine.reset();
    // The engine is destroyed first because it was built over the store being replaced here. The
    // reads below then see what reached the disk, not what was still in memory.
    openStore();
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("done"));
    EXPECT_EQ(runsOf(QStringLiteral("J1")).value(0).state, QStringLiteral("done"));
}

TEST_F(AgentJobTest, AnUnfinishedRunKeepsTheBareSummaryAndEarlierDraftsTurnStale)
{
    addJob(QStringLiteral("J1"));
    // Two steps that differ only in id and status. A pending draft may be overtaken by a new run,
    // while a sent one records something that already went out and must keep its status.
    const Step earlier = stepOf("old", StepKind::result, "pending");
    Step sent = earlier;
    sent.id = QStringLiteral("sent");
    sent.status = QStringLiteral("sent");
    store->editAllSteps([&](QList<Step> &steps) { steps << earlier << sent; });
    // With an empty steps list, nothing new takes the place of the old draft, so it turns stale
    // because of the run itself. It also means there is nothing to approve, hence the "finished"
    // title below.
    answerWith(R"({"completed":false,"summary":"Still looking","steps":[]})");
    auto engine = makeAlertsEngine();
    CorvickTest::runTask(engine->agentJob(QStringLiteral("J1"), QStringLiteral("claude")));

    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentOutput, QStringLiteral("Still looking"));
    // The stale draft stays in the list and is still found by its id; only its status changes.
    // Dereferencing the index relies on that.
    EXPECT_EQ(store->steps().at(*store->approvalIndex(QStringLiteral("old"))).status, QStringLiteral("stale"));
    EXPECT_EQ(store->steps().at(*store->approvalIndex(QStringLiteral("sent"))).status, QStringLiteral("sent"));
    ASSERT_EQ(notices.notices.size(), 1);
    EXPECT_EQ(notices.notices[0].title, QStringLiteral("Claude finished: Job J1"));
}

TEST_F(AgentJobTest, FailuresLeaveTheJobNeedingInputWithTheWholeErrorAndACutNotice)
{
    // Longer than the 200 characters a notice may carry, so the last case shows the full text on
    // the job and a shortened one in the notice.
    const QString longSummary(300, QLatin1Char('x'));
    // The out field is what the fake tool prints and status is how it ends: "0" and "3" are exit
    // codes, while "term" makes the run report 15, the number of SIGTERM.
    struct Case
    {
        const char *name;
        QByteArray out;
        QByteArray status;
        QString error; // empty: any text, checked to be non-empty
    };
    // The first two cases print the same opening line and differ only in exit code, which
    // separates a failing tool from one that ends well without a result. The malformed case stops
    // in the middle of "true". The refused case is well-formed JSON, but two of its steps share
    // the key "a".
    const QList<Case> cases{
        {"the tool exits non-zero",
         R"({"type":"system","subtype":"init"})"
         "\n",
         "3",
         {}},
        {"no result printed",
         R"({"type":"system","subtype":"init"})"
         "\n",
         "0",
         {}},
        {"the time limit ends the tool",
         R"({"type":"system","subtype":"init"})"
         "\n",
         "term", QStringLiteral("claude exited 15")},
        {"malformed output", "{\"type\":\"result\",\"structured_output\":{\"completed\":tru\n", "0", {}},
        {"validation refuses",
         R"({"type":"result","structured_output":{"completed":true,"summary":"s","steps":[{"key":"a","kind":"result","to":[],"body":"x","depends_on":[],"why":""},{"key":"a","kind":"result","to":[],"body":"y","depends_on":[],"why":""}]}})"
         "\n",
         "0",
         {}},
        {"a long error", R"({"type":"result","is_error":true,"result":")" + longSummary.toUtf8() + "\"}\n", "0", {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store and the log are shared by all passes, so each case gets its own job, F1 to F6.
        // The id in the log line then shows which case wrote it.
        const QString id = QStringLiteral("F") + QString::number(++n);
        addJob(id);
        // Output and status are both written on each pass, before the run starts, so a case does
        // not inherit the answer of the one before it.
        answer(QStringLiteral("out"), c.out);
        answer(QStringLiteral("status"), c.status);
        // One recorder serves all the cases. Without this, the second pass would find two notices
        // where exactly one is expected.
        notices.notices.clear();
        auto engine = makeAlertsEngine();
        CorvickTest::runTask(engine->agentJob(id, QStringLiteral("claude")));

        const Loop loop = loopOf(id);
        EXPECT_EQ(loop.agentState, QStringLiteral("failed"));
        EXPECT_EQ(loop.state, LoopState::needsInput);
        // A fatal check, because the lines after it dereference the output.
        ASSERT_TRUE(loop.agentOutput);
        EXPECT_FALSE(loop.agentOutput->isEmpty());
        // Only the start is compared, since the message may go on after the exit code.
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(loop.agentOutput->startsWith(c.error)) << loop.agentOutput->toStdString();
        }
        // value(0) gives a default run when there is no record, so a missing record shows up as a
        // failed comparison and not as a read past the end of the list.
        const Corvick::Run run = runsOf(id).value(0);
        EXPECT_EQ(run.state, QStringLiteral("failed"));
        EXPECT_EQ(run.error, loop.agentOutput);
        EXPECT_TRUE(run.endedAt);
        ASSERT_EQ(notices.notices.size(), 1);
        EXPECT_EQ(notices.notices[0].title, QStringLiteral("Claude couldn't finish: Job ") + id);
        // The job and the run keep the whole error; only the notice is cut. The cut counts
        // graphemes, so it does not split a character made of several code units. For the plain
        // letters of the long case, both measures give 200.
        EXPECT_EQ(notices.notices[0].body, Text::graphemePrefix(*loop.agentOutput, 200));
        EXPECT_LE(notices.notices[0].body.size(), 200);
        EXPECT_TRUE(logText().contains(QStringLiteral("claude failed ") + id + QStringLiteral(": ")));
        EXPECT_TRUE(engine->activeJobs().isEmpty());
    }
}

TEST_F(AgentJobTest, ContextFailuresStopTheRunWithoutANotice)
{
    // The resolver throws: "Context: " in the last error, needsInput, failed.
    addJob(QStringLiteral("J1"), false);
    // The job was added without a ready frame, so the run has to ask the resolver, and this makes
    // that call throw.
    frames->error = QStringLiteral("memory unavailable");
    auto engine = makeAlertsEngine();
    CorvickTest::runTask(engine->agentJob(QStringLiteral("J1"), QStringLiteral("claude")));
    EXPECT_EQ(store->lastError(), QStringLiteral("Context: memory unavailable"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("failed"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).state, LoopState::needsInput);
    // The context is settled before a run record is made, so a failure here leaves the job marked
    // failed but no run behind.
    EXPECT_TRUE(runsOf(QStringLiteral("J1")).isEmpty());

    // The frame stays blocked: its gaps become questions, the job fails, the tool never runs.
    addJob(QStringLiteral("J2"), false);
    // With the error cleared the resolver answers normally, but the empty frame it returns still
    // blocks the job.
    frames->error.reset();
    frames->frame = ContextFrame{};
    CorvickTest::runTask(engine->agentJob(QStringLiteral("J2"), QStringLiteral("claude")));
    EXPECT_EQ(loopOf(QStringLiteral("J2")).agentState, QStringLiteral("failed"));
    EXPECT_TRUE(runsOf(QStringLiteral("J2")).isEmpty());
    // The fake tool leaves this file when it is started, so its absence shows that the tool was
    // not launched for either job.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tool/stdin"))));
    EXPECT_TRUE(notices.notices.isEmpty());
    // One call for J1, which threw, and one for J2, which returned the blocked frame. The count
    // must still be 2 after J3 has run.
    EXPECT_EQ(frames->calls, 2);

    // A held frame that does not block skips the resolver.
    addJob(QStringLiteral("J3"));
    answerWith(kResultStep);
    CorvickTest::runTask(engine->agentJob(QStringLiteral("J3"), QStringLiteral("claude")));
    EXPECT_EQ(frames->calls, 2);
    EXPECT_EQ(loopOf(QStringLiteral("J3")).agentState, QStringLiteral("done"));
}

TEST_F(AgentJobTest, TwoStartsInOneTurnRunOnceAndARunningJobIsNotStartedAgain)
{
    addJob(QStringLiteral("J1"));
    answerWith(kResultStep);
    // Keeps the tool from finishing until release(), so the starts below meet a job that is still
    // under way.
    hold();
    auto engine = makeAlertsEngine();
    engine->runAgent(QStringLiteral("J1"), QStringLiteral("claude"));
    // The refused starts ask for codex while the first asked for claude. If one of them got
    // through, it would show in the job's runner as well as in the number of runs. Both entry
    // points, the chat one and the direct one, have to respect the same guard.
    engine->chatStartAgent(QStringLiteral("J1"), QStringLiteral("codex"));
    engine->runAgent(QStringLiteral("J1"), QStringLiteral("codex"));
    EXPECT_EQ(engine->activeJobs(), QSet<QString>{QStringLiteral("J1")});
    // The run record exists while the tool is still held, so it is written at the start of a run
    // and not at its end.
    EXPECT_EQ(runsOf(QStringLiteral("J1")).size(), 1);
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentRunner, QStringLiteral("claude"));
    release();
    // runAgent returns before the run is over, so the test waits on the engine's outstanding work
    // before it looks at the result.
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_EQ(runsOf(QStringLiteral("J1")).size(), 1);
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("done"));
    EXPECT_TRUE(engine->activeJobs().isEmpty());
}

TEST_F(AgentJobTest, AJobDeletedDuringTheRunKeepsOnlyItsRunRecordInMemory)
{
    addJob(QStringLiteral("J1"));
    answerWith(kResultStep);
    hold();
    auto engine = makeAlertsEngine();
    engine->runAgent(QStringLiteral("J1"), QStringLiteral("claude"));
    // The job disappears while its tool is held. When the run ends, there is no job with that id
    // to update, so its result must be dropped without touching the list.
    store->editAllLoops([](QList<Loop> &loops) { loops.clear(); });
    release();
    CorvickTest::runTask(engine->outstandingWorkDone());
    // The run record still gets its final state, but the proposed step is not added and no notice
    // goes out, as both would point to a job that is gone.
    EXPECT_EQ(store->runs().value(0).state, QStringLiteral("done"));
    EXPECT_TRUE(store->steps().isEmpty());
    EXPECT_TRUE(notices.notices.isEmpty());
    EXPECT_TRUE(engine->activeJobs().isEmpty());
    engine.reset();
    openStore(); // nothing after the start was saved
    // The state is still "running" because no engine has been created over the reopened store.
    // Creating one is what marks such leftovers as failed.
    EXPECT_EQ(store->runs().value(0).state, QStringLiteral("running"));
}

TEST_F(AgentJobTest, AnEngineDestroyedDuringTheRunDropsEverythingAfter)
{
    addJob(QStringLiteral("J1"));
    answerWith(kResultStep);
    hold();
    auto engine = makeAlertsEngine();
    engine->runAgent(QStringLiteral("J1"), QStringLiteral("claude"));
    // Destroyed while the tool is held, so whatever the tool reports after the release has no
    // engine to go to.
    engine.reset();
    release();
    // No engine is left to ask for its outstanding work, so this gives late events the chance to
    // arrive before the checks that none did.
    settle();
    EXPECT_EQ(store->runs().value(0).state, QStringLiteral("running"));
    EXPECT_TRUE(store->runs().value(0).events.isEmpty());
    EXPECT_TRUE(notices.notices.isEmpty());

    // The next engine over the store marks the cut-short run failed and can start it again.
    auto next = makeAlertsEngine();
    // The repair happens while the new engine is being created, before anything asks it to start a
    // job.
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("failed"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentOutput, QStringLiteral("The agent run was interrupted."));
    EXPECT_EQ(store->runs().value(0).state, QStringLiteral("failed"));
    EXPECT_TRUE(store->runs().value(0).endedAt);
    QFile::remove(path(QStringLiteral("tool/gate")));
    // The start is accepted because the job is now failed and not running. Had the repair not
    // happened, the old "running" mark would block the job for good.
    CorvickTest::runTask(next->agentJob(QStringLiteral("J1"), QStringLiteral("claude")));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("done"));
}

TEST_F(AgentJobTest, GuardsRefuseSilently)
{
    addJob(QStringLiteral("J1"));
    store->setSetupCompletedAt(std::nullopt);
    // True makes this the windowed engine, which refuses to run jobs until setup is complete. The
    // command-line engine further down passes false.
    auto windowed = makeAlertsEngine(true);
    CorvickTest::runTask(windowed->agentJob(QStringLiteral("J1"), QStringLiteral("claude")));
    // An id without a job has to end just as quietly, with no exception and no run record.
    CorvickTest::runTask(windowed->agentJob(QStringLiteral("nope"), QStringLiteral("claude")));
    EXPECT_FALSE(loopOf(QStringLiteral("J1")).agentState);
    EXPECT_TRUE(store->runs().isEmpty());

    // The command line does not need setup, and posts nothing without a notifier.
    answerWith(kResultStep);
    Engine commandLine(*store, nullptr, false, alertParts());
    CorvickTest::runTask(commandLine.agentJob(QStringLiteral("J1"), QStringLiteral("claude")));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("done"));
    EXPECT_TRUE(notices.notices.isEmpty());
}

TEST_F(AgentJobTest, RunnersRoutinesAndTheContextText)
{
    using PolicyKit::Routine;
    // Active and tied to project P1. The actions are given as send, then draft, but the rules text
    // lists them as "draft, send", so its order does not follow the order given here.
    Routine active(QStringLiteral("R1"), QStringLiteral("v"), QStringLiteral("Rent"), PolicyKit::RoutineTrigger{},
                   QStringLiteral("P1"), {QStringLiteral("Be brief"), QStringLiteral("Cc Bo")},
                   {PolicyKit::ActionClass::Send, PolicyKit::ActionClass::Draft}, {}, Routine::Status::Active, {});
    // Has no project, so a mismatch there cannot be why its rules are left out. What remains is
    // its paused status.
    Routine paused(QStringLiteral("R2"), QStringLiteral("v"), QStringLiteral("Off"), PolicyKit::RoutineTrigger{},
                   std::nullopt, {QStringLiteral("x")}, {}, {}, Routine::Status::Paused, {});
    store->setRoutines({active, paused});
    // J1 matches the routine by handler and by project. J2 names the same routine but is not given
    // its project, and J3 names the paused one, so only J1 gets rules.
    addJob(QStringLiteral("J1"), true, [](Loop &loop) {
        loop.handler = QStringLiteral("routine:R1");
        loop.projectID = QStringLiteral("P1");
    });
    addJob(QStringLiteral("J2"), true, [](Loop &loop) { loop.handler = QStringLiteral("routine:R1"); });
    addJob(QStringLiteral("J3"), true, [](Loop &loop) { loop.handler = QStringLiteral("routine:R2"); });
    EXPECT_EQ(AgentJobs::routineRules(*store, loopOf(QStringLiteral("J1"))),
              QStringLiteral("\nApproved routine rules:\nBe brief\nCc Bo\nAllowed actions: draft, send"));
    EXPECT_EQ(AgentJobs::routineRules(*store, loopOf(QStringLiteral("J2"))), QString());
    EXPECT_EQ(AgentJobs::routineRules(*store, loopOf(QStringLiteral("J3"))), QString());
    // With no senders configured, the line is still written and simply ends after the colon.
    EXPECT_TRUE(AgentJobs::contextText(*store, loopOf(QStringLiteral("J1")), QStringLiteral("brief"), {}, {})
                    .endsWith(QStringLiteral("\nConfigured email senders: ")));

    // A routine's job keeps its handler; the codex runner names the notices "Codex".
    EngineParts parts = alertParts();
    QString context;
    // Stands in for the tool and keeps the context text it is handed. The lambda holds a
    // reference, so the variable has to be declared before the engine and outlive it.
    parts.agent = [&context](Loop, QString runner, Config, QString, QString text, Harness::OnEvent) {
        EXPECT_EQ(runner, QStringLiteral("codex"));
        context = text;
        return Agent::Output{true, QStringLiteral("Done"), {}};
    };
    Engine engine(*store, &notices, false, parts);
    CorvickTest::runTask(engine.agentJob(QStringLiteral("J1"), QStringLiteral("codex")));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).handler, QStringLiteral("routine:R1"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentRunner, QStringLiteral("codex"));
    // The run completed but proposed no steps, so the title says "finished". The approval title in
    // the first test came with a step to approve.
    EXPECT_EQ(notices.notices.value(0).title, QStringLiteral("Codex finished: Job J1"));
    EXPECT_TRUE(context.contains(QStringLiteral("Allowed actions: draft, send")));
    EXPECT_TRUE(context.contains(QStringLiteral("\nPlan and waits (untrusted context): [")));
}

TEST_F(AgentJobTest, AJobThatWaitsOnItsCustomerIsToldWhatItsConversationNeeds)
{
    // "Draft it" with nothing typed on a quote that waits on Ann: the rule her first text brought
    // ("Prepare decision for your approval") says how such requests go, not what to do now. What
    // went out and when she last wrote do; her words stay in the fenced conversation.
    const QString thread = QStringLiteral("imsg:+15550001111");
    Conversation conversation;
    conversation.id = thread;
    conversation.channel = Source::imessage;
    store->editConversations([&](QList<Conversation> &all) { all.append(conversation); });
    // The id is worked out from the conversation, time, direction and text, so the time has to be
    // set before it. Two messages alike in all of these would get the same id.
    const auto message = [&](qint64 seconds, const QString &text, LedgerMessage::Direction direction) {
        LedgerMessage m;
        m.conversationID = thread;
        m.at = at(seconds);
        m.direction = direction;
        m.name = QStringLiteral("Ann");
        m.handle = QStringLiteral("+15550001111");
        m.text = text;
        m.id = LedgerMessage::identifier(thread, m.at, direction, std::nullopt, text);
        store->messageIndex().insert(m);
    };
    // Her message is at 0 and ours at 60. Ours is the later one, which is why the task says it has
    // no answer yet.
    message(0, QStringLiteral("Can you come by?"), LedgerMessage::Direction::inbound);
    message(60, QStringLiteral("Sure, which day suits you?"), LedgerMessage::Direction::outbound);
    const QString rule = QStringLiteral("Prepare decision for your approval");
    // Added without a frame because one is stored by hand below. The task equals the rule's text,
    // which marks it as not typed by the user, and the state says the job waits on the contact.
    addJob(QStringLiteral("J1"), false, [&](Loop &loop) {
        loop.conversationIDs = {thread};
        loop.contact = QStringLiteral("Ann");
        loop.action = rule;
        loop.agentTask = rule;
        loop.state = LoopState::waitingOnThem;
    });
    ContextFrame frame = readyFrame();
    PlaybookRule playbook;
    playbook.id = QStringLiteral("R1");
    playbook.action = rule;
    frame.playbook = Slot<QList<PlaybookRule>>{{playbook}, SlotSource::memory, 1.0, {}};
    // Stored under the job's id so the run finds a frame that does not block and leaves the
    // resolver alone.
    store->frames().insert(QStringLiteral("J1"), frame);

    EngineParts parts = alertParts();
    // Optional, so that an agent that was never called can be told apart from one that got a job
    // without a task.
    std::optional<Loop> told;
    parts.agent = [&told](Loop loop, QString, Config, QString, QString, Harness::OnEvent) {
        told = loop;
        return Agent::Output{true, QStringLiteral("Drafted"), {}};
    };
    Engine engine(*store, &notices, false, parts);
    engine.runAgent(QStringLiteral("J1"), QStringLiteral("claude"));
    CorvickTest::runTask(engine.outstandingWorkDone());
    ASSERT_TRUE(told && told->agentTask);
    // Our own last message is quoted with its time, at(60). Hers is named only by its time, at(0),
    // so her words do not end up inside the instruction.
    EXPECT_EQ(*told->agentTask,
              QStringLiteral("Job J1: draft a follow-up to Ann. Your last message went out ") + Fmt::isoPlain(at(60)) +
                  QStringLiteral(" and has no answer yet: \u201cSure, which day suits you?\u201d. Their "
                                 "last message, of ") +
                  Fmt::isoPlain(at(0)) + QStringLiteral(", is in the conversation below"));
    // Her text does reach the agent, but through the transcript and not through the task.
    ASSERT_TRUE(told->transcript);
    EXPECT_TRUE(told->transcript->contains(QStringLiteral("Can you come by?")));
    // The run record keeps the task as it was given to the agent, not the rule text the job was
    // added with.
    EXPECT_EQ(runsOf(QStringLiteral("J1")).value(0).task, *told->agentTask);
}

TEST_F(AgentJobTest, AWatchingWaitTurnsNewDraftsIntoLaterStepsAndTheJobWaits)
{
    addJob(QStringLiteral("J1"));
    Step wait = stepOf("W1", StepKind::wait, "watching");
    wait.wait = StepWait{};
    wait.wait->askedAt = at(100);
    wait.wait->nudgeAt = at(5000);
    // A step needs a valid creation time to be saved; with an empty one, the save at the start of
    // a run fails and the run with it.
    wait.createdAt = at(100);
    store->editAllSteps([&](QList<Step> &steps) { steps.append(wait); });
    EngineParts parts = alertParts();
    // Returns one new draft from an unfinished run, so the job has both a fresh step and a wait
    // that is still being watched.
    parts.agent = [](Loop, QString, Config, QString, QString, Harness::OnEvent) {
        Agent::Action question;
        question.key = QStringLiteral("q");
        question.kind = StepKind::result;
        question.body = QStringLiteral("Noted");
        return Agent::Output{false, QStringLiteral("Waiting"), {question}};
    };
    Engine engine(*store, &notices, false, parts);
    CorvickTest::runTask(engine.agentJob(QStringLiteral("J1"), QStringLiteral("claude")));
    const Loop loop = loopOf(QStringLiteral("J1"));
    // The watched wait wins over the new draft: the job goes on waiting and is not put forward for
    // approval. Its next check is the wait's nudge time, 5000, and not the time of asking, 100.
    EXPECT_EQ(loop.state, LoopState::waitingOnThem);
    EXPECT_EQ(loop.nextCheckAt, at(5000));
}

TEST_F(AgentJobTest, ARunWhoseRecordCannotBeSavedFailsInsteadOfStayingRunning)
{
    addJob(QStringLiteral("J1"));
    Step broken = stepOf("B1", StepKind::result, "done");
    broken.createdAt = QDateTime(); // cannot be written: every save fails
    store->editAllSteps([&](QList<Step> &steps) { steps.append(broken); });
    answerWith(kResultStep);
    auto engine = makeAlertsEngine();
    CorvickTest::runTask(engine->agentJob(QStringLiteral("J1"), QStringLiteral("claude")));
    // Read from memory, since no save can succeed in this test.
    const Corvick::Run run = runsOf(QStringLiteral("J1")).value(0);
    EXPECT_EQ(run.state, QStringLiteral("failed"));
    EXPECT_TRUE(run.endedAt);
    // The run reports the store's own error, so the reason for the failed save can be seen on the
    // run itself.
    EXPECT_EQ(run.error, store->lastError());
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("failed"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).state, LoopState::needsInput);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tool/stdin")))); // the agent never started
    EXPECT_TRUE(notices.notices.isEmpty());
}

TEST_F(AgentJobTest, DueComposerTasksStartOrSurfaceAndKeepTheirDatesWhenRefused)
{
    const QDateTime now = clock.now();
    // Adds a composer job that fell due a minute ago. Only the handler differs between the jobs,
    // and it decides what happens to them: "you" surfaces the job, while a runner's name starts
    // it.
    auto composer = [&](const QString &id, const QString &handler) {
        addJob(id, true, [&](Loop &loop) {
            loop.origin = LoopOrigin::composer;
            loop.handler = handler;
            loop.dueAt = now.addSecs(-60);
            loop.visibleFrom = now.addSecs(-60);
        });
    };
    composer(QStringLiteral("C1"), QStringLiteral("you"));
    composer(QStringLiteral("C2"), QStringLiteral("codex"));
    composer(QStringLiteral("C3"), QStringLiteral("claude"));
    // last() is C3 here because it was added last; adding another job in between would mark the
    // wrong one.
    store->editAllLoops([](QList<Loop> &loops) { loops.last().agentState = QStringLiteral("running"); });
    EngineParts parts = alertParts();
    QStringList started;
    // Notes each start as id and runner, so a single comparison shows both which jobs started and
    // with which runner.
    parts.agent = [&started](Loop loop, QString runner, Config, QString, QString, Harness::OnEvent) {
        started.append(loop.id + QLatin1Char(':') + runner);
        return Agent::Output{true, QStringLiteral("ok"), {}};
    };
    Engine engine(*store, &notices, false, parts);
    // The engine's creation marked C3's stale "running" as failed; mark it running again as if
    // a run were under way right now.
    store->editAllLoops([](QList<Loop> &loops) { loops.last().agentState = QStringLiteral("running"); });
    engine.startDueComposerTasks();
    CorvickTest::runTask(engine.outstandingWorkDone());

    // A job handled by the user has nothing to run, so it is brought forward, and its dates are
    // cleared so that it is not due again on the next pass.
    EXPECT_EQ(loopOf(QStringLiteral("C1")).state, LoopState::needsYou);
    EXPECT_FALSE(loopOf(QStringLiteral("C1")).dueAt);
    EXPECT_FALSE(loopOf(QStringLiteral("C1")).visibleFrom);
    EXPECT_EQ(started, QStringList{QStringLiteral("C2:codex")});
    EXPECT_FALSE(loopOf(QStringLiteral("C2")).dueAt);
    // Dates are cleared only when a start is accepted. C3 keeps its due time of a minute ago, so a
    // later pass can still pick it up.
    EXPECT_EQ(loopOf(QStringLiteral("C3")).dueAt, now.addSecs(-60)); // its start was refused

    // Paused: nothing starts, nothing is saved.
    composer(QStringLiteral("C4"), QStringLiteral("you"));
    // C4 is set up like C1, which surfaced above, so the pause alone explains why its dates stay.
    store->setPaused(true);
    engine.startDueComposerTasks();
    EXPECT_EQ(loopOf(QStringLiteral("C4")).dueAt, now.addSecs(-60));
}

TEST_F(AgentJobTest, ComposeChecksItsGuardsAndRunsOrSchedules)
{
    auto engine = makeAlertsEngine(true);
    // Gives the error text of a refused compose, or an empty string when it went through. Both
    // returns have to be QString, or the lambda's return type could not be deduced.
    auto sentence = [&](const QString &runner, std::optional<QDateTime> when) {
        try {
            (void)CorvickTest::runTask(
                engine->compose(QStringLiteral("Find the lease"), runner, when, QStringLiteral("run")));
        } catch (const Error &error) {
            return error.message();
        }
        return QString();
    };
    // Runner names are matched exactly, so the capital letter is enough for a refusal. The refusal
    // comes before a job is stored, as the empty list below shows.
    EXPECT_EQ(sentence(QStringLiteral("Claude"), std::nullopt), QStringLiteral("Runner must be claude or codex."));
    EXPECT_TRUE(store->loops().isEmpty());
    store->setSetupCompletedAt(std::nullopt);
    EXPECT_EQ(sentence(QStringLiteral("claude"), std::nullopt), QStringLiteral("Finish setup first."));
    store->setSetupCompletedAt(at(0));

    // With a time an hour ahead, compose stores the job and returns its id without starting the
    // agent. The release timer is what will bring it up later.
    const QString scheduled = CorvickTest::runTask(engine->compose(
        QStringLiteral("Call the bank"), QStringLiteral("claude"), clock.now().addSecs(3600), QStringLiteral("run")));
    EXPECT_FALSE(loopOf(scheduled).agentState);
    ASSERT_TRUE(engine->nextReleaseTimer());

    answerWith(kResultStep);
    // Without a time, compose runs the agent as part of its own task, so the job is already done
    // when runTask returns and there is no outstanding work to wait for.
    const QString ran = CorvickTest::runTask(engine->compose(QStringLiteral("Find the lease"), QStringLiteral("claude"),
                                                             std::nullopt, QStringLiteral("run")));
    EXPECT_EQ(loopOf(ran).agentState, QStringLiteral("done"));
}

TEST_F(AgentJobTest, ChatStartsAndGuidance)
{
    addJob(QStringLiteral("J1"));
    answerWith(kResultStep);
    auto engine = makeAlertsEngine();
    engine->chatStartAgent(QStringLiteral("J1"), QStringLiteral("claude"));
    // The chat start returns at once, like runAgent, so the run has to be awaited before its
    // result is read.
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("done"));

    engine->chatGuide(QStringLiteral("J1"), QStringLiteral("Use the new address"));
    const Loop guided = loopOf(QStringLiteral("J1"));
    ASSERT_TRUE(guided.guidance);
    // New guidance goes to the end of the list, so the last entry is the one just given.
    EXPECT_EQ(guided.guidance->last().text, QStringLiteral("Use the new address"));
}

} // namespace
} // namespace EngineAgentJobsTestsFile
