// Judging a job again: when it is skipped, what the resolver's frame and the model's answer do to
// it, when their work is dropped because the job moved on, and the errors that pass through.
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Triage/LoopEvaluator.hpp"
#include "WaitTestSupport.hpp"

#include "CorvickCore/Support/Error.hpp"

namespace LoopEvaluatorTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

const QDateTime kNow = kAsked.addSecs(3600);

// What a closure does while the evaluation waits for it.
using During = std::function<void()>;

QCoro::Task<ContextFrame> resolved(ContextFrame frame, During during, int *calls, std::optional<QString> error)
{
    ++*calls;
    if (during)
        during();
    if (error)
        throw CorvickError(*error);
    co_return frame;
}

QCoro::Task<Triage::Result> judged(Triage::Result result, During during, int *calls, std::optional<QString> error,
                                   QList<LedgerMessage> *seen, QList<LedgerMessage> ledger)
{
    ++*calls;
    *seen = std::move(ledger);
    if (during)
        during();
    if (error)
        throw CorvickError(*error);
    co_return result;
}

// A frame with nothing missing: the tenant, sure, and the job's history; about the project.
ContextFrame completeFrame()
{
    ContextFrame frame;
    Participant tenant;
    tenant.personID = QStringLiteral("tina");
    tenant.name = QStringLiteral("Tina Tenant");
    tenant.endpoint = kTenantPhone;
    tenant.role = Relationship::Role::tenant;
    frame.who = Slot<QList<Participant>>{{tenant}, SlotSource::memory, 1, QString()};
    frame.history =
        Slot<QStringList>{{QStringLiteral("Asked about the garage door")}, SlotSource::memory, 1, QString()};
    Subject subject;
    subject.projectID = QStringLiteral("P1");
    frame.about = Slot<Subject>{subject, SlotSource::memory, 1, QString()};
    return frame;
}

class Reevaluation : public Fixture
{
public:
    ContextFrame frame = completeFrame();
    Triage::Result answer;
    During duringResolve;
    During duringModel;
    std::optional<QString> resolveError;
    std::optional<QString> modelError;
    int resolveCalls = 0;
    int modelCalls = 0;
    QList<LedgerMessage> ledgerSeen;

    void SetUp() override
    {
        Fixture::SetUp();
        clock.set(kNow);
        answer = Triage::Result();
        answer.title = QStringLiteral("Garage door");
        answer.action = QStringLiteral("Call the door company");
        answer.why = QStringLiteral("The tenant is waiting");
        answer.agent_task = QStringLiteral("Find a door company");
        answer.state = LoopState::readyForYou;
        answer.urgency = QStringLiteral("normal");
        frame = completeFrame();
        duringResolve = {};
        duringModel = {};
        resolveError.reset();
        modelError.reset();
        resolveCalls = 0;
        modelCalls = 0;
        observe(QStringLiteral("tenant"), kTenantPhone, {{kAsked, QStringLiteral("Any news on the garage door?")}});
    }

    bool run(bool force = false)
    {
        const LoopEvaluator::Resolve resolve = [this](Loop) {
            return resolved(frame, duringResolve, &resolveCalls, resolveError);
        };
        const LoopEvaluator::Model model = [this](Loop, ContextFrame, QList<LedgerMessage> ledger) {
            return judged(answer, duringModel, &modelCalls, modelError, &ledgerSeen, std::move(ledger));
        };
        return CorvickTest::runTask(LoopEvaluator::reevaluate(*store, QStringLiteral("L1"), force, resolve, model));
    }

    // The job as evaluated now against its present conversations.
    void stampFresh()
    {
        store->editAllLoops([&](QList<Loop> &loops) {
            loops[0].evaluatedAt = kNow.addSecs(-60);
            loops[0].evaluatedVersions = StoreParties::partyVersions(*store, loops[0]);
        });
    }

    void setOutbound(const QString &conversation, const QDateTime &at)
    {
        store->editConversations([&](QList<Conversation> &list) {
            for (Conversation &c : list)
                if (c.id == conversation)
                    c.lastOutboundAt = at;
        });
    }
};

TEST_F(Reevaluation, WhenNothingIsAskedOfTheResolverOrTheModel)
{
    struct Case
    {
        const char *name;
        std::function<void(Reevaluation &)> arrange;
        bool force;
        bool evaluated;
    };
    const Case cases[] = {
        {"no conversation, even forced",
         [](Reevaluation &r) { r.store->editAllLoops([](QList<Loop> &loops) { loops[0].conversationIDs.clear(); }); },
         true, false},
        {"unchanged", [](Reevaluation &r) { r.stampFresh(); }, false, false},
        {"later activity of the other side alone",
         [](Reevaluation &r) {
             r.stampFresh();
             r.store->editConversations([](QList<Conversation> &list) {
                 for (Conversation &c : list)
                     c.lastActivityAt = kNow;
             });
         },
         false, false},
        {"the owner wrote at the evaluation",
         [](Reevaluation &r) {
             r.stampFresh();
             r.setOutbound(QStringLiteral("vendor"), kNow.addSecs(-60));
         },
         false, false},
        {"unchanged but forced", [](Reevaluation &r) { r.stampFresh(); }, true, true},
        {"never evaluated", [](Reevaluation &) {}, false, true},
        {"the owner wrote after the evaluation",
         [](Reevaluation &r) {
             r.stampFresh();
             r.setOutbound(QStringLiteral("vendor"), kNow.addSecs(-59));
         },
         false, true},
        {"other party versions",
         [](Reevaluation &r) {
             r.stampFresh();
             r.store->editAllLoops(
                 [](QList<Loop> &loops) { (*loops[0].evaluatedVersions)[QStringLiteral("tenant")] += 1; });
         },
         false, true},
        {"a read-only store", [](Reevaluation &r) { r.store->block(QStringLiteral("locked")); }, true, false},
    };
    for (const Case &c : cases) {
        SetUp();
        c.arrange(*this);
        EXPECT_EQ(run(c.force), c.evaluated) << c.name;
        EXPECT_EQ(resolveCalls, c.evaluated ? 1 : 0) << c.name;
        EXPECT_EQ(modelCalls, c.evaluated ? 1 : 0) << c.name;
    }
    EXPECT_FALSE(CorvickTest::runTask(LoopEvaluator::reevaluate(
        *store, QStringLiteral("nope"), true, [](Loop) { return resolved({}, {}, nullptr, std::nullopt); },
        [](Loop, ContextFrame, QList<LedgerMessage>) { return judged({}, {}, nullptr, std::nullopt, nullptr, {}); })));
}

TEST_F(Reevaluation, TheAnswerIsAppliedAndTheJobStampedAndSaved)
{
    store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::needsYou; });
    ASSERT_TRUE(run());

    const Loop &loop = job();
    EXPECT_EQ(loop.action, QStringLiteral("Call the door company"));
    EXPECT_EQ(loop.why, QStringLiteral("The tenant is waiting"));
    EXPECT_EQ(loop.agentTask, QStringLiteral("Find a door company"));
    EXPECT_EQ(loop.state, LoopState::readyForYou);
    EXPECT_EQ(loop.evaluatedAt, kNow);
    EXPECT_EQ(loop.evaluatedVersions, StoreParties::partyVersions(*store, loop));
    EXPECT_TRUE(store->frames().contains(QStringLiteral("L1")));
    // The model saw the job's ledger.
    ASSERT_FALSE(ledgerSeen.isEmpty());
    EXPECT_EQ(ledgerSeen.last().text, QStringLiteral("Any news on the garage door?"));
    const QString saved =
        StoreTest::cell(*store, "SELECT data FROM loops WHERE id = 'L1'").string().value_or(QString());
    EXPECT_TRUE(saved.contains(QStringLiteral("Call the door company")));

    // Evaluated just now, nothing moved: the next call does nothing.
    EXPECT_FALSE(run());
    EXPECT_EQ(modelCalls, 1);
}

TEST_F(Reevaluation, ADoneJobStaysDoneWhenItsConversationMovesOn)
{
    // Judged once with a draft waiting, then marked done by the owner; the tenant writes again.
    answer.state = LoopState::needsYou;
    answer.draft_reply = QStringLiteral("We'll send someone Tuesday.");
    ASSERT_TRUE(run());
    store->editAllLoops([](QList<Loop> &loops) {
        LoopLifecycle::transition(loops[0], LoopState::done, kNow);
        loops[0].resolvedReason = QStringLiteral("Marked done");
    });
    observe(QStringLiteral("tenant"), kTenantPhone,
            {{kAsked, QStringLiteral("Any news on the garage door?")},
             {kNow.addSecs(30), QStringLiteral("It jammed again this morning.")}});
    clock.set(kNow.addSecs(60));
    const QList<Step> stepsBefore = store->steps();
    ASSERT_FALSE(StoreLedger::isFresh(*store, job()));

    for (const bool force : {false, true}) {
        EXPECT_FALSE(run(force)) << force;
        EXPECT_EQ(job().status, Loop::Status::done) << force;
        EXPECT_EQ(job().state, LoopState::done) << force;
        EXPECT_EQ(job().resolvedReason, QStringLiteral("Marked done")) << force;
        ASSERT_EQ(store->steps().size(), stepsBefore.size()) << force;
        for (qsizetype i = 0; i < stepsBefore.size(); ++i)
            EXPECT_EQ(store->steps().at(i).status, stepsBefore.at(i).status) << force;
        EXPECT_TRUE(StoreViews::openFlags(*store).isEmpty()) << force;
    }
    EXPECT_EQ(modelCalls, 1);
}

TEST_F(Reevaluation, WorkIsDroppedWhenTheJobMovesOnMeanwhile)
{
    struct Case
    {
        const char *name;
        bool duringModel;
        std::function<void(Reevaluation &)> change;
        bool frameKept;
    };
    const Case cases[] = {
        {"the owner edits the job while its context is resolved", false,
         [](Reevaluation &r) {
             r.store->editAllLoops([](QList<Loop> &loops) { loops[0].title = QStringLiteral("Edited"); });
         },
         false},
        {"the job vanishes while its context is resolved", false, [](Reevaluation &r) { r.store->setLoops({}); },
         false},
        {"the owner edits the job while the model runs", true,
         [](Reevaluation &r) {
             r.store->editAllLoops([](QList<Loop> &loops) { loops[0].why = QStringLiteral("Edited"); });
         },
         true},
        {"a message arrives while the model runs", true,
         [](Reevaluation &r) {
             r.observe(QStringLiteral("tenant"), kTenantPhone, {{kNow, QStringLiteral("Hello? The garage door")}});
         },
         true},
        {"the owner writes to the vendor while the model runs", true,
         [](Reevaluation &r) { r.setOutbound(QStringLiteral("vendor"), kNow); }, true},
    };
    for (const Case &c : cases) {
        SetUp();
        (c.duringModel ? duringModel : duringResolve) = [this, change = c.change] { change(*this); };
        EXPECT_FALSE(run()) << c.name;
        EXPECT_EQ(store->frames().contains(QStringLiteral("L1")), c.frameKept) << c.name;
        if (store->index(QStringLiteral("L1"))) {
            EXPECT_NE(job().action, QStringLiteral("Call the door company")) << c.name;
            EXPECT_FALSE(job().evaluatedAt) << c.name;
        }
    }

    // What moved is looked at afresh by the next call, which applies its answer.
    SetUp();
    duringModel = [this] { observe(QStringLiteral("tenant"), kTenantPhone, {{kNow, QStringLiteral("Garage door?")}}); };
    EXPECT_FALSE(run());
    duringModel = {};
    EXPECT_TRUE(run());
    EXPECT_EQ(job().action, QStringLiteral("Call the door company"));

    // Changes of the notification time, the agent's state and output alone do not count.
    SetUp();
    duringResolve = [this] {
        store->editAllLoops([](QList<Loop> &loops) {
            loops[0].updatedAt = kNow;
            loops[0].lastNotifiedAt = kNow;
            loops[0].agentState = QStringLiteral("running");
            loops[0].agentOutput = QStringLiteral("…");
        });
    };
    EXPECT_TRUE(run());
}

TEST_F(Reevaluation, AJobOnlyWaitingOnItsPartiesIsStampedWithoutTheModel)
{
    Step sent = sentStep(QStringLiteral("S1"), QStringLiteral("Can you come Tuesday?"));
    sent.createdAt = kAsked.addSecs(60);
    Step wait = sentStep(QStringLiteral("wait:S1"), QString());
    wait.kind = StepKind::wait;
    wait.status = QStringLiteral("watching");
    wait.dependsOn = {QStringLiteral("S1")};
    wait.wait = StepWait{tenantParty,
                         QStringLiteral("Tina Tenant"),
                         QStringLiteral("Can you come Tuesday?"),
                         kAsked.addSecs(60),
                         kNow.addDays(2),
                         QStringLiteral("S1"),
                         QStringLiteral("texts"),
                         std::nullopt,
                         std::nullopt,
                         std::nullopt,
                         std::nullopt};
    addSteps({sent, wait});

    EXPECT_TRUE(run());
    EXPECT_EQ(modelCalls, 0);
    EXPECT_EQ(job().evaluatedAt, kNow);

    // Guidance the owner gave still goes to the model; the model's state is not applied to a job
    // that has a wait, and the guidance is taken into account once.
    SetUp();
    addSteps({sent, wait});
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].pendingGuidanceID = QStringLiteral("G1");
        loops[0].state = LoopState::waitingOnThem;
    });
    EXPECT_TRUE(run(true));
    EXPECT_EQ(modelCalls, 1);
    EXPECT_EQ(job().action, QStringLiteral("Call the door company"));
    EXPECT_FALSE(job().pendingGuidanceID);
}

TEST_F(Reevaluation, ASnoozedJobWakesOnlyForNewsOfItsOwn)
{
    // Nora rents at the same place: a party of the job through the place, not its own. The owner
    // snoozed the job after it was judged; then someone writes.
    const QString kNoraPhone = QStringLiteral("+1 555 000 3333");
    const struct
    {
        const char *name;
        bool noraWrites;
        bool tenantWrites;
        bool force;
        bool woken;
    } cases[] = {
        {"another tenant at the place writes about her own sink", true, false, false, false},
        {"the job's own tenant writes", false, true, false, true},
        {"both write", true, true, false, true},
        {"the owner asks for another look", true, false, true, true},
    };
    for (const auto &c : cases) {
        SetUp();
        answer.state = LoopState::needsYou;
        answer.draft_reply = QStringLiteral("We'll send someone Tuesday.");
        Person nora;
        nora.id = QStringLiteral("nora");
        nora.name = QStringLiteral("Nora Next-Door");
        nora.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, kNoraPhone, Endpoint::Resolution::resolved,
                                   {QStringLiteral("nora")})};
        store->editableProjects().projects[0].people.append(nora);
        observe(QStringLiteral("nora"), kNoraPhone, {});
        const QDateTime snoozedUntil = kNow.addSecs(3600);
        store->editAllLoops([&](QList<Loop> &loops) {
            loops[0].state = LoopState::needsYou;
            loops[0].parties->append(Parties::make(QStringLiteral("nora"), std::nullopt, nora.name,
                                                   Relationship::Role::tenant, LoopParty::LinkedBy::place, 1, true));
            loops[0].snoozedUntil = snoozedUntil;
        });
        stampFresh();
        if (c.noraWrites)
            observe(QStringLiteral("nora"), kNoraPhone, {{kNow.addSecs(-30), QStringLiteral("My sink is leaking")}});
        if (c.tenantWrites)
            observe(QStringLiteral("tenant"), kTenantPhone,
                    {{kAsked, QStringLiteral("Any news on the garage door?")},
                     {kNow.addSecs(-30), QStringLiteral("Garage door still stuck")}});
        ASSERT_FALSE(StoreLedger::isFresh(*store, job())) << c.name;

        run(c.force);
        EXPECT_EQ(modelCalls, c.woken ? 1 : 0) << c.name;
        EXPECT_EQ(job().snoozedUntil, c.woken ? std::nullopt : std::optional(snoozedUntil)) << c.name;
        const QList<Step> steps = StoreViews::steps(*store, QStringLiteral("L1"));
        EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const Step &step) { return step.awaitsApproval(); }),
                  c.woken ? 1 : 0)
            << c.name;
        // Left asleep, it is not asked again until something else moves.
        EXPECT_TRUE(StoreLedger::isFresh(*store, job())) << c.name;
    }
}

TEST_F(Reevaluation, AFrameWithGapsPutsTheJobsOpenQuestionFirst)
{
    frame.history.reset();
    store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::needsInput; });
    ASSERT_TRUE(run());
    QString question;
    for (const ContextQuestion &asked : store->questions())
        if (asked.loopID == QLatin1String("L1") && !asked.answered) {
            question = asked.text;
            break;
        }
    ASSERT_FALSE(question.isEmpty());
    EXPECT_EQ(job().action, question);
    EXPECT_EQ(job().agentTask, QStringLiteral("Find a door company"));
    EXPECT_NE(job().state, LoopState::readyForYou); // the model's state is not applied
    // The question's step is still there for the owner to answer: the model's answer, applied after
    // the question was asked, does not take it for a draft of an older conversation.
    const std::optional<Step> open = OpenQuestion::of(StoreViews::steps(*store, QStringLiteral("L1")));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->body, question);
}

// Another job about the same project already asks the same question: this job is not asked again,
// and with no question of its own its action says only that context is missing.
TEST_F(Reevaluation, AGapAskedOnAnotherJobLeavesThisOneWaitingForContext)
{
    frame.history.reset();
    ContextQuestion other;
    other.id = QStringLiteral("Q-other");
    other.loopID = QStringLiteral("L2");
    other.slot = SlotName::history;
    other.requestType = RequestType::other;
    other.subject = frame.about->value;
    other.text = QStringLiteral("What prior work on this project should I know about?");
    store->questions().append(other);
    store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::needsInput; });

    ASSERT_TRUE(run());
    EXPECT_EQ(modelCalls, 1);
    EXPECT_EQ(job().action, QStringLiteral("More context needed"));
    EXPECT_EQ(store->questions().size(), 1);
}

TEST_F(Reevaluation, PendingGuidanceProposesACorrectionOnlyWhenTheActionChanged)
{
    for (const bool sameAction : {true, false}) {
        SetUp();
        store->editAllLoops([](QList<Loop> &loops) {
            loops[0].pendingGuidanceID = QStringLiteral("G1");
            loops[0].action = QStringLiteral("Call the door company");
        });
        if (!sameAction)
            answer.action = QStringLiteral("Order a new garage door");
        const qsizetype before = store->proposedRules().size();
        ASSERT_TRUE(run()) << sameAction;
        EXPECT_EQ(store->proposedRules().size(), before + (sameAction ? 0 : 1)) << sameAction;
        EXPECT_FALSE(job().pendingGuidanceID) << sameAction;
    }
}

TEST_F(Reevaluation, ErrorsOfTheClosuresReachTheCallerUnchanged)
{
    resolveError = QStringLiteral("The resolver is down.");
    try {
        (void)run();
        ADD_FAILURE() << "no error";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The resolver is down."));
    }
    EXPECT_FALSE(store->frames().contains(QStringLiteral("L1")));

    SetUp();
    modelError = QStringLiteral("claude exited with status 1");
    try {
        (void)run();
        ADD_FAILURE() << "no error";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("claude exited with status 1"));
    }
    // The frame enforced before the model ran stays; the job is not stamped.
    EXPECT_TRUE(store->frames().contains(QStringLiteral("L1")));
    EXPECT_FALSE(job().evaluatedAt);
}

} // namespace
} // namespace LoopEvaluatorTestsFile
