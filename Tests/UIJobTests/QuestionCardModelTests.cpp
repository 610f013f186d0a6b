// The question a job waits on: a context question raised by the store's own enforcement, answered
// with a suggestion (an amount where it has a blank) in a chosen scope, and a draft an agent could
// not route, answered by one of the job's conversations or by drafting again with guidance.
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/QuestionCardModel.hpp"
#include "CorvickCore/AgentPlan/AgentSteps.hpp"
#include "CorvickCore/AgentPlan/Composer.hpp"
#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"

#include <QSignalSpy>

namespace QuestionCardModelTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::QuestionCardModel;

const QByteArray kProjects = R"({"projects":[{"id":"P1","name":"Maple","places":[{"id":"PL1","address":"12 Oak St"}],
"people":[],"playbook":[]}]})";

// A first contact with an unknown number: every slot is required and who decides is not known.
ContextFrame firstContact(const std::optional<QString> &project = std::nullopt,
                          const std::optional<QString> &place = std::nullopt)
{
    ContextFrame frame = readyFrame();
    frame.firstContact = true;
    frame.about =
        Slot<Subject>{Subject{project, place, QStringLiteral("(555) 000-1111")}, SlotSource::conversation, 0.8, {}};
    frame.requestType = Slot<RequestType>{RequestType::quoteRequest, SlotSource::conversation, 0.8, {}};
    return frame;
}

class QuestionCardTest : public JobControllerFixture
{
protected:
    void SetUp() override
    {
        JobControllerFixture::SetUp();
        answerWith(R"({"completed":true,"summary":"Nothing to add","steps":[]})");
        addJob(QStringLiteral("J1"), false, [](Loop &l) {
            l.conversationIDs = {"c1"};
            l.contact = QStringLiteral("+15550001111");
        });
        addConversation(QStringLiteral("c1"), Source::imessage, QStringLiteral("imessage"),
                        QStringLiteral("+15550001111"));
    }
    void addConversation(const QString &id, Source channel, const QString &account, const QString &participant)
    {
        store->editConversations([&](QList<Conversation> &conversations) {
            Conversation c;
            c.id = id;
            c.channel = channel;
            c.account = account;
            c.participantIDs = {participant};
            conversations.append(c);
        });
    }
    // The question step of a draft with nowhere to go, as an agent run leaves it.
    static Step routingQuestion(const QString &id)
    {
        Step q = step(id, QStringLiteral("J1"), StepKind::question);
        q.channel = Channel::email;
        q.to.clear();
        q.body = AgentSteps::kRoutingQuestion.toString() + QStringLiteral("Thanks, we can come Tuesday.");
        q.why = QStringLiteral("They asked for a time");
        return q;
    }
    [[nodiscard]] QList<LoopGuidance> guidanceOf(const QString &id) const
    {
        return loopOf(id).guidance.value_or(QList<LoopGuidance>{});
    }
};

TEST_F(QuestionCardTest, EachSuggestionStandsForItsSlotsValue)
{
    const Loop loop = loopOf("J1");
    ContextQuestion question;
    question.requestType = RequestType::quoteRequest;
    question.subject = Subject{QStringLiteral("P1"), QStringLiteral("PL1"), QStringLiteral("12 Oak St")};
    const auto valueOf = [&](SlotName slot, int index, std::optional<double> amount = std::nullopt) {
        question.slot = slot;
        question.suggestions = ContextQuestions::questionSuggestions(*store, slot, question.subject);
        const std::optional<QByteArray> value =
            QuestionCardModel::answerValue(question, index, loop, amount, store->projects());
        if (value)
            MemoryFacts::check(slot, *value); // every answer reads back as the slot's own type
        return value;
    };

    struct
    {
        int index;
        std::optional<double> amount;
        DecisionOwner::Kind kind;
        std::optional<double> threshold;
    } owners[] = {
        {0, std::nullopt, DecisionOwner::Kind::owner, std::nullopt},
        {1, 2500, DecisionOwner::Kind::me, 2500},
        {2, std::nullopt, DecisionOwner::Kind::dependsOnJob, std::nullopt},
    };
    for (const auto &c : owners) {
        const auto owner = MemoryFacts::read<DecisionOwner>(*valueOf(SlotName::decisionOwner, c.index, c.amount));
        EXPECT_EQ(owner.kind, c.kind) << c.index;
        EXPECT_EQ(owner.threshold, c.threshold) << c.index;
    }
    // "Me, up to $___" says nothing until the blank is filled; an index outside the list is no answer.
    EXPECT_FALSE(valueOf(SlotName::decisionOwner, 1));
    EXPECT_FALSE(valueOf(SlotName::decisionOwner, 3));

    const auto who = MemoryFacts::read<QList<Participant>>(*valueOf(SlotName::who, 1));
    ASSERT_EQ(who.size(), 1);
    EXPECT_EQ(who[0].endpoint, "+15550001111");
    EXPECT_EQ(who[0].role, Relationship::Role::customer);
    EXPECT_FALSE(MemoryFacts::read<QList<Participant>>(*valueOf(SlotName::who, 2))[0].role);

    const Subject thisProject = MemoryFacts::read<Subject>(*valueOf(SlotName::about, 1));
    EXPECT_EQ(thisProject.projectID, "P1");
    EXPECT_FALSE(thisProject.placeID);
    EXPECT_EQ(MemoryFacts::read<Subject>(*valueOf(SlotName::about, 0)).placeID, "PL1");
    EXPECT_FALSE(MemoryFacts::read<Subject>(*valueOf(SlotName::about, 2)).projectID);

    EXPECT_EQ(MemoryFacts::read<RequestType>(*valueOf(SlotName::requestType, 1)), RequestType::callback);
    const auto rules = MemoryFacts::read<QList<PlaybookRule>>(*valueOf(SlotName::playbook, 0));
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].action, "Send to the decision owner");
    EXPECT_EQ(rules[0].sendTo, Relationship::Role::owner);
    EXPECT_EQ(rules[0].trigger, "quoteRequest");
    EXPECT_TRUE(MemoryFacts::read<QList<ContextConstraint>>(*valueOf(SlotName::constraints, 0)).isEmpty());
    EXPECT_EQ(MemoryFacts::read<QList<ContextConstraint>>(*valueOf(SlotName::constraints, 2))[0].text,
              "There is a spending limit");
    EXPECT_EQ(MemoryFacts::read<QStringList>(*valueOf(SlotName::history, 1)), QStringList{"Use this conversation"});
}

TEST_F(QuestionCardTest, AmountsAsTheOwnerTypesThem)
{
    const struct
    {
        const char *text;
        std::optional<double> amount;
    } cases[] = {{"2500", 2500},       {"2,500", 2500},        {" $ 1,234.50 ", 1234.5},
                 {"$300", 300},        {"", std::nullopt},     {"0", std::nullopt},
                 {"-5", std::nullopt}, {"lots", std::nullopt}, {"inf", std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(QuestionCardModel::readAmount(c.text), c.amount) << c.text;
}

TEST_F(QuestionCardTest, ARecipientNotTakenIsSaidInTheOwnersWords)
{
    using Refusal = Corvick::StoreParties::RecipientRefusal;
    const struct
    {
        Refusal refusal;
        const char *text;
    } cases[] = {
        {{Refusal::Reason::readOnly, {}}, "Corvick can\u2019t save changes to this data folder."},
        {{Refusal::Reason::jobGone, {}}, "This job is gone."},
        {{Refusal::Reason::removed, "(555) 201-3344"}, "You removed (555) 201-3344 from this job."},
        {{Refusal::Reason::unreachable, "bob@pipes.example"}, "Corvick has no line that can reach bob@pipes.example."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuestionCardModel::refusalText(c.refusal), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(QuestionCardTest, TheContextQuestionIsShownAndItsAnswerSendsTheJobBack)
{
    ContextQuestions::enforceContext(*store, firstContact(), "J1");
    ASSERT_EQ(loopOf("J1").state, LoopState::needsInput);
    auto card = make<QuestionCardModel>("J1");
    ASSERT_TRUE(card->present());
    EXPECT_TRUE(card->context());
    EXPECT_EQ(card->text(), "Who decides on quote requests from (555) 000-1111?");
    EXPECT_EQ(card->why(), "Nobody has said yet who decides on these. Answer once and Corvick goes on with the reply.");
    EXPECT_EQ(card->suggestions(), QStringList({"Me, up to $___", "Depends on the job"}))
        << "no place or project, so no owner of one";
    EXPECT_EQ(card->scopes(), QStringList({"This job only", "Everywhere"})) << "a contact no project knows";
    card->setScopeIndex(1);
    EXPECT_TRUE(card->routes().isEmpty());

    // The blank asks for the amount first; a wrong amount keeps the question open.
    card->choose(0);
    EXPECT_EQ(card->amountFor(), "Me, up to $___");
    card->answerAmount("lots");
    EXPECT_FALSE(card->error().isEmpty());
    EXPECT_TRUE(store->memory().isEmpty());
    EXPECT_FALSE(reevaluated());

    QSignalSpy moved(card.get(), &QuestionCardModel::questionChanged);
    card->answerAmount("2,500");
    EXPECT_EQ(card->error(), "");
    EXPECT_EQ(card->amountFor(), "");
    ASSERT_EQ(store->memory().size(), 2) << "the playbook the answer implies, then the answer";
    const MemoryFact &fact = store->memory().at(1);
    EXPECT_EQ(fact.slot, SlotName::decisionOwner);
    EXPECT_EQ(fact.scope, MemoryScope::everywhere());
    EXPECT_EQ(MemoryFacts::read<DecisionOwner>(fact.value).threshold, 2500);
    EXPECT_EQ(loopOf("J1").state, LoopState::needsYou);
    EXPECT_TRUE(reevaluated()) << "the job goes back for resolution at once";
    card->refresh();
    EXPECT_FALSE(card->present());
    EXPECT_FALSE(moved.isEmpty());
}

TEST_F(QuestionCardTest, TheChosenScopeKeepsTheAnswerAndAnAnswerFromElsewhereEndsTheCard)
{
    writeProjects(kProjects);
    ContextQuestions::enforceContext(*store, firstContact(QStringLiteral("P1"), QStringLiteral("PL1")), "J1");
    auto card = make<QuestionCardModel>("J1");
    ASSERT_EQ(card->scopes(), QStringList({"This job only", "This place", "This project", "Everywhere"}));
    card->setScopeIndex(2);
    card->choose(0);
    ASSERT_EQ(store->memory().size(), 2);
    EXPECT_EQ(store->memory().at(1).scope, MemoryScope::project("P1"));
    EXPECT_EQ(store->memory().at(0).slot, SlotName::playbook);

    // Answered elsewhere meanwhile (another page, the tray): the card goes, nothing more is kept.
    // Another job, outside the project the answer above was kept for.
    addJob(QStringLiteral("J2"), false, [](Loop &l) { l.conversationIDs = {"c1"}; });
    ContextQuestions::enforceContext(*store, firstContact(), "J2");
    card = make<QuestionCardModel>("J2");
    ASSERT_TRUE(card->present());
    ContextQuestions::answer(*store, card->stepID(),
                             DecisionOwner{DecisionOwner::Kind::dependsOnJob, std::nullopt, std::nullopt, {}},
                             MemoryScope::everywhere());
    const qsizetype facts = store->memory().size();
    card->choose(1);
    EXPECT_FALSE(card->present());
    EXPECT_EQ(card->error(), "");
    EXPECT_EQ(store->memory().size(), facts);
}

TEST_F(QuestionCardTest, ARoutingQuestionIsAnsweredByAConversationOrByDraftingAgain)
{
    store->setSetupCompletedAt(EngineTest::at(0));
    const struct
    {
        const char *name;
        int route;          // the conversation chosen, -1 for "Draft it"
        const char *typed;  // the owner's words with "Draft it"
        const char *guided; // the guidance the run gets, "" for none
    } cases[] = {
        {"conversation", 0, "",
         "Send it to (555) 000-1111 from Your iMessage in their conversation [conversation c1, channel text, from "
         "imessage, to +15550001111]."},
        {"typed", -1, "  Text them from my line ", "Text them from my line"},
        {"bare", -1, "", ""},
    };
    for (const auto &c : cases) {
        CorvickTest::runTask(engine->outstandingWorkDone());
        store->setRuns({});
        store->editAllLoops([](QList<Loop> &loops) {
            loops[0].guidance.reset();
            loops[0].agentState.reset();
        });
        const QString id = QStringLiteral("q-") + c.name;
        addSteps({routingQuestion(id)});
        auto card = make<QuestionCardModel>("J1");
        ASSERT_TRUE(card->present()) << c.name;
        EXPECT_FALSE(card->context());
        EXPECT_EQ(card->text(), "Which recipient, sender and conversation should this draft use?");
        EXPECT_EQ(card->body(), "Thanks, we can come Tuesday.");
        EXPECT_EQ(card->why(), "They asked for a time");
        EXPECT_EQ(card->routes(), QStringList{"Messages · (555) 000-1111 · from Your iMessage"});

        if (c.route >= 0)
            card->route(c.route);
        else
            card->draftAgain(c.typed);
        EXPECT_EQ(card->error(), "") << c.name;
        EXPECT_EQ(store->steps().at(*store->approvalIndex(id)).status, "answered") << c.name;
        const QList<LoopGuidance> guidance = guidanceOf("J1");
        if (QString(c.guided).isEmpty()) {
            EXPECT_TRUE(guidance.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(guidance.size(), 1) << c.name;
            EXPECT_EQ(guidance[0].text, c.guided);
            EXPECT_EQ(guidance[0].stepID, id);
        }
        ASSERT_EQ(runsOf("J1").size(), 1) << c.name << ": drafted again";
        EXPECT_EQ(runsOf("J1")[0].runner, "claude");
        card->refresh();
        EXPECT_FALSE(card->present()) << c.name;
    }
}

// A first contact's job: its sender is a party the context linked but nobody confirmed, so no agent
// draft may go to them. Choosing their conversation names them the recipients: the run's draft
// through it, as the guidance words it, is routed and waits for approval.
TEST_F(QuestionCardTest, ChoosingAConversationLetsTheDraftThroughItBeRouted)
{
    store->setSetupCompletedAt(EngineTest::at(0));
    const QString number = QStringLiteral("+15550001111");
    const QString endpointID = Endpoint::key(Endpoint::Kind::phone, number);
    store->editEndpoints([&](QList<Endpoint> &endpoints) {
        endpoints.append(Endpoint(endpointID, Endpoint::Kind::phone, number, Endpoint::Resolution::unresolved));
    });
    store->editConversations(
        [&](QList<Conversation> &conversations) { conversations[0].participantIDs = {endpointID}; });
    StoreParties::linkParties(*store, QStringLiteral("J1"), readyFrame());
    ASSERT_EQ(loopOf("J1").activeParties().size(), 1);
    ASSERT_TRUE(loopOf("J1").confirmedParties().isEmpty());
    answerWith(R"({"completed":true,"summary":"Drafted","steps":[{"key":"d1","kind":"draft","channel":"text",)"
               R"("from":"imessage","to":[")" +
               endpointID.toUtf8() +
               R"("],"conversation_id":"c1","subject":null,"body":"We can come Tuesday.","depends_on":[],)"
               R"("why":"They asked for a time"}]})");
    addSteps({routingQuestion(QStringLiteral("q1"))});
    auto card = make<QuestionCardModel>("J1");
    card->route(0);
    CorvickTest::runTask(engine->outstandingWorkDone());

    EXPECT_EQ(loopOf("J1").confirmedParties().size(), 1);
    QList<Step> drafts;
    for (const Step &s : StoreViews::steps(*store, QStringLiteral("J1")))
        if (s.awaitsApproval())
            drafts.append(s);
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].kind, StepKind::draft) << drafts[0].body.toStdString();
    EXPECT_EQ(drafts[0].to, number);
    EXPECT_EQ(drafts[0].conversationID, QStringLiteral("c1"));
    card->refresh();
    EXPECT_FALSE(card->present());
}

// Resolves a job's context as the program does, from the job as it stands.
class JobContext : public FrameContext
{
public:
    QCoro::Task<ContextFrame> resolve(QList<std::shared_ptr<ContextProvider>>, ThreadCtx, std::optional<Loop> job,
                                      ProjectIndex projects, QList<MemoryFact> memory, QList<Loop> prior) override
    {
        ++calls;
        const Resolver resolver({std::make_shared<MemoryProvider>(), std::make_shared<ConversationProvider>()});
        co_return co_await resolver.resolve(
            ResolverInput::fromLoop(*job, std::move(projects), std::move(memory), std::move(prior)));
    }
};

// Takes every send it is handed.
class TakingSender : public OutboundSender
{
public:
    QList<SendRequest> sent;
    QCoro::Task<SendAttempt> send(SendRequest request, std::shared_ptr<GatewayToken> token) override
    {
        token->redeem(request);
        sent.append(request);
        co_return SendAttempt::make(request.step.id, request.step.revision, QStringLiteral("M-1"));
    }
};

// A task typed for the agent names nobody, so its draft has no recipient and comes back as the
// routing question. The number the owner types as the answer is the recipient: the run after it
// drafts to them on the phone line, and the draft, approved, goes through the gateway once.
TEST_F(QuestionCardTest, ATypedTasksNumberTypedAsTheAnswerReachesASend)
{
    store->setSetupCompletedAt(EngineTest::at(0));
    writeConfig({{"quo", true}, {"imessage", false}, {"mail", false}, {"calendar", false}, {"claudePath", tool}});
    frames = std::make_shared<JobContext>();
    CorvickTest::runTask(engine->outstandingWorkDone());
    engine = makeAlertsEngine(true);
    addConversation(QStringLiteral("quo:PN1:+15554440000"), Source::quo, QStringLiteral("PN1"),
                    QStringLiteral("phone:5554440000"));
    const QString loopID = Composer::createComposerLoop(
        *store, QStringLiteral("Text the plumber that the leak is fixed"), QStringLiteral("claude"), std::nullopt,
        QStringLiteral("run"), store->clock().now(), true);
    const QByteArray draft = R"({"completed":true,"summary":"Drafted","steps":[{"key":"d1","kind":"draft",)"
                             R"("channel":"text","from":"PN1","to":["+15552013344"],)"
                             R"("conversation_id":"quo:PN1:+15552013344","subject":null,)"
                             R"("body":"The leak is fixed.","depends_on":[],"why":"The task"}]})";
    answerWith(draft);
    CorvickTest::runTask(engine->agentJob(loopID, QStringLiteral("claude")));
    auto card = make<QuestionCardModel>(loopID);
    ASSERT_TRUE(card->present()) << "nobody to write to: the draft is a question";
    EXPECT_EQ(card->text(), "Which recipient, sender and conversation should this draft use?");

    card->draftAgain(QStringLiteral("Send it to (555) 201-3344"));
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_EQ(card->error(), "");
    card->refresh();
    EXPECT_FALSE(card->present());
    QList<Step> drafts;
    for (const Step &s : StoreViews::steps(*store, loopID))
        if (s.awaitsApproval())
            drafts.append(s);
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].kind, StepKind::draft) << drafts[0].body.toStdString();
    EXPECT_EQ(drafts[0].to, "+15552013344");
    EXPECT_EQ(drafts[0].conversationID, QStringLiteral("quo:PN1:+15552013344"));

    Gateway gateway(*store);
    auto sender = std::make_shared<TakingSender>();
    CorvickTest::runTask(gateway.execute(
        SendAction::send, {.stepID = drafts[0].id, .approval = StoreViews::approval(drafts[0]), .sender = sender}));
    ASSERT_EQ(sender->sent.size(), 1);
    EXPECT_EQ(sender->sent[0].step.sender, "PN1");
    EXPECT_EQ(sender->sent[0].step.to, "+15552013344");
    EXPECT_EQ(store->steps().at(*store->approvalIndex(drafts[0].id)).status, "sent");
}

TEST_F(QuestionCardTest, NothingIsTakenBeforeSetupIsDone)
{
    store->setSetupCompletedAt(std::nullopt);
    addSteps({routingQuestion("q1")});
    auto card = make<QuestionCardModel>("J1");
    card->draftAgain("Text them");
    EXPECT_EQ(card->error(), "Finish setup first.");
    EXPECT_EQ(store->steps().at(*store->approvalIndex("q1")).status, "pending");
    EXPECT_TRUE(guidanceOf("J1").isEmpty());
    EXPECT_TRUE(runsOf("J1").isEmpty());
}

} // namespace
} // namespace QuestionCardModelTestsFile
