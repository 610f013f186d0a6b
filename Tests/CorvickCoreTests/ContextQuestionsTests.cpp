// Enforcing a frame on its job, the questions asked about its gaps, and recording answers, on a
// real store in a temporary data folder.
#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "StoreTestSupport.hpp"

#include <gtest/gtest.h>

namespace ContextQuestionsTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::ContextQuestions;

template <typename T> Slot<T> slot(T value, SlotSource source, double confidence = 1.0)
{
    return Slot<T>{std::move(value), source, confidence, QString()};
}

const Subject elm{QStringLiteral("p1"), QStringLiteral("elm"), QStringLiteral("12 Elm St")};

PlaybookRule rule(const QString &action)
{
    return PlaybookRule{std::nullopt,
                        QStringLiteral("r-") + action,
                        QStringLiteral("vendorEstimate"),
                        std::nullopt,
                        action,
                        std::nullopt,
                        std::nullopt};
}

// A vendor estimate at 12 Elm St with everything settled from memory.
ContextFrame settled()
{
    ContextFrame frame;
    frame.who = slot(
        QList<Participant>{Participant{std::nullopt, "Vic", "+15550100", Relationship::Role::vendor, std::nullopt}},
        SlotSource::memory);
    frame.about = slot(elm, SlotSource::memory);
    frame.requestType = slot(RequestType::vendorEstimate, SlotSource::conversation, 0.8);
    frame.decisionOwner =
        slot(DecisionOwner{DecisionOwner::Kind::owner, std::nullopt, std::nullopt, {"o@x.co"}}, SlotSource::memory);
    frame.playbook = slot(QList<PlaybookRule>{rule("Send estimate to owner")}, SlotSource::memory);
    frame.constraints = slot(QList<ContextConstraint>{}, SlotSource::memory);
    frame.history = slot(QStringList{}, SlotSource::memory);
    return frame;
}

class ContextQuestionsTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate)};
    std::unique_ptr<Store> store;

    void SetUp() override
    {
        store = std::make_unique<Store>(path(), clock);
        Person olga;
        olga.id = "olga";
        olga.name = "Olga";
        Relationship owns;
        owns.role = Relationship::Role::owner;
        owns.place = QStringLiteral("elm");
        olga.relationships = {owns};
        Project project;
        project.id = "p1";
        project.name = "Elm Rentals";
        project.places = {Place{QStringLiteral("p1"), "elm", "12 Elm St", {}}};
        project.people = {olga};
        store->editableProjects().projects = {project};
        Loop a = StoreTest::loop("A");
        a.contact = "Vic";
        a.action = "Old action";
        a.agentTask = "Old task";
        Loop b = StoreTest::loop("B");
        b.contact = "Bea";
        store->setLoops({a, b});
        store->setSteps({StoreTest::step("d1", QStringLiteral("A")),
                         StoreTest::step("d2", QStringLiteral("A"), "failed"),
                         StoreTest::step("d3", QStringLiteral("A"), "sent")});
    }

    const Loop &job(const QString &id) { return store->loops().at(*store->index(id)); }
    QString stepStatus(const QString &id) { return store->steps().at(*store->approvalIndex(id)).status; }
};

TEST_F(ContextQuestionsTest, ASettledFrameSetsTheJobAndFollowsTheApprovedPlaybook)
{
    enforceContext(*store, settled(), "A");
    EXPECT_TRUE(store->frames().contains("A"));
    EXPECT_EQ(job("A").projectID, QStringLiteral("p1"));
    EXPECT_EQ(job("A").placeID, QStringLiteral("elm"));
    EXPECT_EQ(job("A").action, "Send estimate to owner");
    EXPECT_EQ(job("A").agentTask, QStringLiteral("Send estimate to owner"));
    ASSERT_TRUE(job("A").actionReason);
    EXPECT_EQ(job("A").actionReason->rule, "Send estimate to owner");
    EXPECT_EQ(job("A").actionReason->slotSources.value("requestType"), SlotSource::conversation);
    ASSERT_TRUE(job("A").parties);
    EXPECT_EQ(job("A").parties->first().name, "Vic");
    EXPECT_TRUE(store->questions().isEmpty());

    // A place the project does not have clears the place; an unknown project clears both.
    ContextFrame elsewhere = settled();
    elsewhere.about->value.placeID = "oak";
    enforceContext(*store, elsewhere, "A");
    EXPECT_EQ(job("A").projectID, QStringLiteral("p1"));
    EXPECT_FALSE(job("A").placeID);
    elsewhere.about->value.projectID = "p9";
    enforceContext(*store, elsewhere, "A");
    EXPECT_FALSE(job("A").projectID);

    // A provisional playbook is not followed; a composer job and a job the owner handled keep theirs.
    ContextFrame provisional = settled();
    provisional.playbook = slot(QList<PlaybookRule>{rule("Guessed")}, SlotSource::provisional, 0.9);
    provisional.requestType->value = RequestType::callback;
    enforceContext(*store, provisional, "B");
    EXPECT_EQ(job("B").action, "");
    store->editAllLoops([](QList<Loop> &loops) { loops[1].origin = LoopOrigin::composer; });
    enforceContext(*store, settled(), "B");
    EXPECT_EQ(job("B").action, "");
    store->editAllSteps(
        [](QList<Step> &steps) { steps.append(StoreTest::step("done", QStringLiteral("A"), "doneByYou")); });
    ContextFrame other = settled();
    other.playbook->value = {rule("Another")};
    enforceContext(*store, other, "A");
    EXPECT_EQ(job("A").action, "Send estimate to owner");

    // A job that does not exist changes nothing, not even the frames.
    enforceContext(*store, settled(), "nobody");
    EXPECT_FALSE(store->frames().contains("nobody"));
}

TEST_F(ContextQuestionsTest, AGapBecomesOneQuestionStepAndWaitsForInput)
{
    ContextFrame frame = settled();
    frame.who->confidence = 0.5;
    frame.decisionOwner->value.kind = DecisionOwner::Kind::dependsOnJob;
    frame.decisionOwner->value.threshold = 2500;
    enforceContext(*store, frame, "A");

    // Who and the decision owner are gaps; the decision owner is asked about.
    const QString text = "Who decides on repairs above $2,500 at 12 Elm St?";
    ASSERT_EQ(store->questions().size(), 1);
    const ContextQuestion question = store->questions().first();
    EXPECT_EQ(question.slot, SlotName::decisionOwner);
    EXPECT_EQ(question.text, text);
    EXPECT_EQ(question.loopID, "A");
    EXPECT_EQ(question.id.size(), 36);
    EXPECT_EQ(question.id, question.id.toUpper());
    EXPECT_EQ(question.suggestions, (QStringList{"The owner (Olga)", "Me, up to $___", "Depends on the job"}));
    EXPECT_EQ(question.scopeChoices,
              (QList<MemoryScope>{MemoryScope::place("elm"), MemoryScope::project("p1"), MemoryScope::everywhere()}));
    EXPECT_FALSE(question.answered);

    const Step step = store->steps().at(*store->approvalIndex(question.id));
    EXPECT_EQ(step.kind, StepKind::question);
    EXPECT_EQ(step.body, text);
    EXPECT_EQ(step.why, ContextFrames::reason(frame));
    EXPECT_EQ(step.by, "Context");
    EXPECT_EQ(step.status, "pending");
    EXPECT_EQ(step.loopID, QStringLiteral("A"));
    EXPECT_EQ(step.createdAt, clock.now());
    EXPECT_TRUE(step.to.isEmpty() && step.channel == Channel::none && !step.conversationID);

    EXPECT_EQ(job("A").state, LoopState::needsInput);
    EXPECT_EQ(job("A").action, text);
    EXPECT_EQ(job("A").reply, "");
    EXPECT_FALSE(job("A").agentTask);
    EXPECT_EQ(stepStatus("d1"), "stale");
    EXPECT_EQ(stepStatus("d2"), "stale");
    EXPECT_EQ(stepStatus("d3"), "sent");

    // A second job with the same gap and subject: no new question or step, but the same action.
    enforceContext(*store, frame, "B");
    EXPECT_EQ(store->questions().size(), 1);
    EXPECT_EQ(store->steps().size(), 4);
    EXPECT_EQ(job("B").state, LoopState::needsInput);
    EXPECT_EQ(job("B").action, text);
}

TEST_F(ContextQuestionsTest, QuestionTextsSubjectsAndScopes)
{
    // Gaps who and history: asks who; no about: the contact is the label and only everywhere is offered.
    ContextFrame frame;
    frame.requestType = slot(RequestType::callback, SlotSource::conversation, 0.8);
    store->editAllLoops([](QList<Loop> &loops) { loops[0].origin = LoopOrigin::composer; });
    enforceContext(*store, frame, "A");
    ASSERT_EQ(store->questions().size(), 1);
    EXPECT_EQ(store->questions().first().text, "Who is involved in Vic?");
    EXPECT_EQ(store->questions().first().subject.label, "Vic");
    EXPECT_EQ(store->questions().first().scopeChoices, QList<MemoryScope>{MemoryScope::everywhere()});
    EXPECT_EQ(job("A").agentTask, QStringLiteral("Old task")); // a composer job keeps its task

    struct Case
    {
        SlotName slot;
        RequestType type;
        std::optional<double> threshold;
        const char *text;
    } cases[] = {
        {SlotName::about, RequestType::other, std::nullopt, "Which place or project is this about?"},
        {SlotName::requestType, RequestType::other, std::nullopt, "What do they need help with?"},
        {SlotName::decisionOwner, RequestType::payment, std::nullopt, "Who decides on payments at 12 Elm St?"},
        {SlotName::decisionOwner, RequestType::maintenance, 1234.5,
         "Who decides on repairs above $1,234.5 at 12 Elm St?"},
        {SlotName::playbook, RequestType::vendorEstimate, std::nullopt,
         "How should I handle vendor estimates at 12 Elm St?"},
        {SlotName::constraints, RequestType::other, std::nullopt, "What deadlines or limits apply to 12 Elm St?"},
        {SlotName::history, RequestType::other, std::nullopt, "What prior work should I know about for 12 Elm St?"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(questionText(c.slot, c.type, elm, c.threshold), c.text);
    // No place or project known: the label is the contact, a phone number perhaps, and not a place.
    const Subject contact{std::nullopt, std::nullopt, QStringLiteral("(555) 201-3344")};
    EXPECT_EQ(questionText(SlotName::decisionOwner, RequestType::other, contact, std::nullopt),
              "Who decides on requests from (555) 201-3344?");
    EXPECT_EQ(questionText(SlotName::playbook, RequestType::other, contact, std::nullopt),
              "How should I handle requests from (555) 201-3344?");

    const std::pair<double, const char *> amounts[] = {{2500, "2,500"}, {1234.5, "1,234.5"},
                                                       {999, "999"},    {1000000.25, "1,000,000.25"},
                                                       {0.1, "0.1"},    {-1500, "-1,500"}};
    for (const auto &[amount, text] : amounts)
        EXPECT_EQ(amountText(amount), text);

    EXPECT_EQ(questionSuggestions(*store, SlotName::decisionOwner, Subject{"p1", std::nullopt, "x"}).first(),
              "The owner");
    EXPECT_EQ(questionSuggestions(*store, SlotName::history, elm),
              (QStringList{"No prior work", "Use this conversation", "There is other history"}));
}

TEST_F(ContextQuestionsTest, SuggestionsForEverySlot)
{
    const auto person = [](const char *name, QList<std::pair<Relationship::Role, std::optional<QString>>> roles) {
        Person each;
        each.id = QString::fromUtf8(name).toLower();
        each.name = QString::fromUtf8(name);
        for (const auto &[role, place] : roles) {
            Relationship relationship;
            relationship.role = role;
            relationship.place = place;
            each.relationships.append(relationship);
        }
        return each;
    };
    using Role = Relationship::Role;
    // Another project owning a place of the same identifier comes first and must not be used.
    Project other;
    other.id = "p2";
    other.people = {person("Zed", {{Role::owner, QStringLiteral("elm")}})};
    Project rentals;
    rentals.id = "p1";
    rentals.people = {person("Nia", {{Role::tenant, QStringLiteral("elm")}, {Role::owner, QStringLiteral("oak")}}),
                      person("Olga", {{Role::owner, QStringLiteral("elm")}}),
                      person("Otto", {{Role::owner, QStringLiteral("elm")}}), person("Pat", {{Role::owner, {}}})};
    store->editableProjects().projects = {other, rentals};

    const QStringList decisionTail{"Me, up to $___", "Depends on the job"};
    struct Case
    {
        SlotName slot;
        Subject subject;
        QStringList expected;
    } cases[] = {
        {SlotName::who, elm, {"A vendor", "A customer", "Someone else"}},
        {SlotName::about, elm, {"This place", "This project", "A different job"}},
        {SlotName::requestType, elm, {"Vendor estimate", "Callback", "Something else"}},
        // The first owner relationship at the subject's place, walking people then relationships.
        {SlotName::decisionOwner, elm, QStringList{"The owner (Olga)"} + decisionTail},
        {SlotName::decisionOwner, {"p1", "oak", "3 Oak Rd"}, QStringList{"The owner (Nia)"} + decisionTail},
        // No place on either side counts as the same place.
        {SlotName::decisionOwner, {"p1", std::nullopt, "Rentals"}, QStringList{"The owner (Pat)"} + decisionTail},
        {SlotName::decisionOwner, {"p1", "pine", "Pine"}, QStringList{"The owner"} + decisionTail},
        {SlotName::decisionOwner, {"p9", "elm", "Elsewhere"}, QStringList{"The owner"} + decisionTail},
        {SlotName::decisionOwner, {std::nullopt, "elm", "Vic"}, QStringList{"The owner"} + decisionTail},
        // A stranger's job names no place or project: there is no owner of one to offer.
        {SlotName::decisionOwner, {std::nullopt, std::nullopt, "(555) 333-4444"}, decisionTail},
        {SlotName::playbook, elm, {"Send to the decision owner", "Prepare a reply for me", "Ask me each time"}},
        {SlotName::constraints, elm, {"No known deadlines", "There is a deadline", "There is a spending limit"}},
        {SlotName::history, elm, {"No prior work", "Use this conversation", "There is other history"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(questionSuggestions(*store, c.slot, c.subject), c.expected)
            << toWord(c.slot).toStdString() << " " << c.subject.label.toStdString();
}

TEST_F(ContextQuestionsTest, AnApprovedAnswerInScopeMeansNoQuestion)
{
    ContextFrame frame = settled();
    frame.history.reset();
    store->memory().append(MemoryFacts::make(MemoryScope::everywhere(), RequestType::vendorEstimate, SlotName::history,
                                             "[]", clock.now()));
    const LoopState before = job("A").state;
    clock.advanceSeconds(60);
    enforceContext(*store, frame, "A");
    EXPECT_TRUE(store->questions().isEmpty());
    EXPECT_FALSE(store->frames().contains("A"));
    EXPECT_EQ(job("A").nextCheckAt, clock.now());
    EXPECT_EQ(job("A").state, before);

    // When the weak value itself came from memory, memory is not searched again.
    frame.history = slot(QStringList{"x"}, SlotSource::memory, 0.3);
    enforceContext(*store, frame, "A");
    EXPECT_EQ(store->questions().size(), 1);
}

TEST_F(ContextQuestionsTest, AnswersBecomeScopedFactsAndSendJobsBack)
{
    ContextFrame frame = settled();
    frame.decisionOwner.reset();
    enforceContext(*store, frame, "A");
    ASSERT_EQ(store->questions().size(), 1);
    const QString questionID = store->questions().first().id;
    // Job B: its own question on another place of the same project, and a frame with the same gap.
    ContextFrame atOak = frame;
    atOak.about->value = Subject{"p1", "oak", "3 Oak Rd"};
    enforceContext(*store, atOak, "B");
    ASSERT_EQ(store->questions().size(), 2);
    const QString otherID = store->questions().at(1).id;

    // Refusals change nothing.
    EXPECT_THROW(answer(*store, questionID, QByteArray(R"({"kind":"me","endpoints":[]})"), MemoryScope::project("p9")),
                 CorvickError);
    EXPECT_THROW(answer(*store, "nope", QByteArray("{}"), MemoryScope::everywhere()), CorvickError);
    EXPECT_THROW(answer(*store, questionID, QByteArray(R"({"kind":"boss","endpoints":[]})"), MemoryScope::everywhere()),
                 Json::JsonError);
    EXPECT_TRUE(store->memory().isEmpty());

    clock.advanceSeconds(30);
    answer(*store, questionID, DecisionOwner{DecisionOwner::Kind::me, std::nullopt, 800.0, {}},
           MemoryScope::project("p1"));
    ASSERT_EQ(store->memory().size(), 2);
    const MemoryFact playbook = store->memory().at(0);
    EXPECT_EQ(playbook.slot, SlotName::playbook);
    EXPECT_EQ(playbook.scope, MemoryScope::project("p1"));
    const auto rules = MemoryFacts::read<QList<PlaybookRule>>(playbook.value);
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules.first().action, "Prepare decision for your approval");
    EXPECT_EQ(rules.first().trigger, "vendorEstimate");
    EXPECT_FALSE(rules.first().sendTo);
    const MemoryFact owner = store->memory().at(1);
    EXPECT_EQ(owner.slot, SlotName::decisionOwner);
    EXPECT_EQ(owner.value, Json::store(DecisionOwner{DecisionOwner::Kind::me, std::nullopt, 800.0, {}}.toJson()));
    EXPECT_EQ(owner.approvedAt, clock.now());
    EXPECT_EQ(owner.approvalOrder, double(clock.now().toMSecsSinceEpoch()) / 1000.0);

    // Both questions answered (the project scope covers B's subject), both jobs sent back.
    EXPECT_TRUE(store->questions().at(0).answered);
    EXPECT_TRUE(store->questions().at(1).answered);
    EXPECT_EQ(stepStatus(questionID), "answered");
    EXPECT_EQ(stepStatus(otherID), "answered");
    for (const char *id : {"A", "B"}) {
        EXPECT_FALSE(store->frames().contains(id)) << id;
        EXPECT_EQ(job(id).state, LoopState::needsYou) << id;
        EXPECT_EQ(job(id).nextCheckAt, clock.now()) << id;
    }
    // The same question twice fails; the answers were saved.
    EXPECT_THROW(answer(*store, questionID, QByteArray("{}"), MemoryScope::project("p1")), CorvickError);
    Store reopened(path(), clock);
    EXPECT_TRUE(reopened.readOnly()); // the folder is held by the first store
    EXPECT_THROW(answer(reopened, otherID, QByteArray("{}"), MemoryScope::everywhere()), CorvickError);
    store.reset();
    Store again(path(), clock);
    EXPECT_EQ(again.memory().size(), 2);
    EXPECT_TRUE(again.questions().at(0).answered);
}

TEST_F(ContextQuestionsTest, AnAnswerLeavesJobsOutsideItsScopeKindOrGapAlone)
{
    store->editAllLoops([](QList<Loop> &loops) {
        for (const char *id : {"C", "D", "E"})
            loops.append(StoreTest::loop(id));
    });
    ContextFrame frame = settled();
    frame.decisionOwner.reset();
    enforceContext(*store, frame, "A");
    // C: the same gap at another project; D: the same gap and place for payments; E: no gap.
    ContextFrame elsewhere = frame;
    elsewhere.about->value = Subject{"p2", "pine", "9 Pine St"};
    enforceContext(*store, elsewhere, "C");
    ContextFrame payments = frame;
    payments.requestType->value = RequestType::payment;
    enforceContext(*store, payments, "D");
    enforceContext(*store, settled(), "E");
    ASSERT_EQ(store->questions().size(), 3);
    const LoopState settledState = job("E").state;
    const std::optional<QDateTime> settledCheck = job("E").nextCheckAt;

    answer(*store, store->questions().first().id,
           DecisionOwner{DecisionOwner::Kind::dependsOnJob, std::nullopt, std::nullopt, {}},
           MemoryScope::project("p1"));
    EXPECT_TRUE(store->questions().at(0).answered);
    EXPECT_EQ(job("A").state, LoopState::needsYou);
    for (int i : {1, 2}) {
        EXPECT_FALSE(store->questions().at(i).answered) << i;
        EXPECT_EQ(stepStatus(store->questions().at(i).id), "pending") << i;
    }
    for (const char *id : {"C", "D"}) {
        EXPECT_TRUE(store->frames().contains(id)) << id;
        EXPECT_EQ(job(id).state, LoopState::needsInput) << id;
    }
    EXPECT_TRUE(store->frames().contains("E"));
    EXPECT_EQ(job("E").state, settledState);
    EXPECT_EQ(job("E").nextCheckAt, settledCheck);
}

TEST_F(ContextQuestionsTest, DependsOnJobAddsOneFactAndAFailedSaveKeepsTheChanges)
{
    ContextFrame frame = settled();
    frame.decisionOwner.reset();
    enforceContext(*store, frame, "A");
    ASSERT_TRUE(store->save());
    const QString questionID = store->questions().first().id;
    {
        SQLite db = StoreTest::raw(path());
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON context_memory BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    }
    try {
        answer(*store, questionID, DecisionOwner{DecisionOwner::Kind::dependsOnJob, std::nullopt, std::nullopt, {}},
               MemoryScope::everywhere());
        FAIL() << "the save should fail";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), "Couldn't save the answer");
    }
    ASSERT_EQ(store->memory().size(), 1);
    EXPECT_EQ(store->memory().first().slot, SlotName::decisionOwner);
    EXPECT_TRUE(store->questions().first().answered);
    EXPECT_EQ(job("A").state, LoopState::needsYou);
}

TEST_F(ContextQuestionsTest, AJobAskedOnceHoldsItsAnswerAndIsNeverAskedTheSameAgain)
{
    using Kind = DecisionOwner::Kind;
    // A frame that lacks who decides and how these are handled, as the resolver gives it again
    // after the answer: `memoryOwner` is what an answer kept everywhere brings back.
    const auto unsettled = [](std::optional<DecisionOwner> memoryOwner) {
        ContextFrame frame = settled();
        frame.firstContact = true;
        frame.playbook.reset();
        frame.decisionOwner.reset();
        if (memoryOwner)
            frame.decisionOwner = slot(*memoryOwner, SlotSource::memory);
        return frame;
    };
    const struct
    {
        const char *name;
        DecisionOwner answer;
        std::optional<MemoryScope> scope;
        qsizetype facts;
    } cases[] = {
        {"depends on the job, this job only", {Kind::dependsOnJob, std::nullopt, std::nullopt, {}}, std::nullopt, 0},
        {"depends on the job, everywhere",
         {Kind::dependsOnJob, std::nullopt, std::nullopt, {}},
         MemoryScope::everywhere(),
         1},
        {"me up to $500, this job only", {Kind::me, std::nullopt, 500.0, {}}, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        store->questions().clear();
        store->memory().clear();
        store->frames().clear();
        enforceContext(*store, unsettled(std::nullopt), "A");
        ASSERT_EQ(store->questions().size(), 1) << c.name;
        EXPECT_TRUE(asking(*store, "A")) << c.name;
        answer(*store, store->questions().first().id, c.answer, c.scope);
        EXPECT_FALSE(asking(*store, "A")) << c.name;
        EXPECT_EQ(store->memory().size(), c.facts) << c.name;
        EXPECT_EQ(job("A").action, "") << c.name << ": the question is no longer the job's task";

        // Resolved again: no second question, and the job goes on with the owner deciding.
        const std::optional<DecisionOwner> remembered =
            c.scope ? std::optional(MemoryFacts::read<DecisionOwner>(store->memory().last().value)) : std::nullopt;
        enforceContext(*store, unsettled(remembered), "A");
        EXPECT_EQ(store->questions().size(), 1) << c.name;
        EXPECT_NE(job("A").state, LoopState::needsInput) << c.name;
        const ContextFrame kept = store->frames().value("A");
        EXPECT_TRUE(ContextFrames::gaps(kept).isEmpty()) << c.name;
        EXPECT_EQ(kept.decisionOwner->value.kind, Kind::me) << c.name;
        EXPECT_EQ(job("A").action, "Prepare decision for your approval") << c.name;
    }
    // Kept everywhere, "it depends" is asked of each other job once.
    enforceContext(*store, unsettled(DecisionOwner{Kind::dependsOnJob, std::nullopt, std::nullopt, {}}), "B");
    EXPECT_EQ(store->questions().size(), 2);
    EXPECT_EQ(job("B").state, LoopState::needsInput);
}

TEST_F(ContextQuestionsTest, AnOwnerNamedAboveALimitKeepsItAndLeavesTheAnswersBelowIt)
{
    ContextFrame frame = settled();
    frame.decisionOwner =
        slot(DecisionOwner{DecisionOwner::Kind::me, std::nullopt, 500.0, {}}, SlotSource::memory, 0.4);
    enforceContext(*store, frame, "A");
    ASSERT_EQ(store->questions().size(), 1);
    EXPECT_EQ(store->questions().first().text, "Who decides on repairs above $500 at 12 Elm St?");
    EXPECT_EQ(store->questions().first().threshold, 500.0);

    answer(*store, store->questions().first().id,
           DecisionOwner{DecisionOwner::Kind::owner, std::nullopt, std::nullopt, {}}, MemoryScope::everywhere());
    ASSERT_EQ(store->memory().size(), 1) << "no playbook that would stand for the requests below the limit";
    const auto kept = MemoryFacts::read<DecisionOwner>(store->memory().first().value);
    EXPECT_EQ(kept.kind, DecisionOwner::Kind::owner);
    EXPECT_EQ(kept.threshold, 500.0);
    store.reset();
    Store again(path(), clock);
    EXPECT_EQ(again.questions().first().threshold, 500.0);
    EXPECT_EQ(again.questions().first().answer, Json::store(kept.toJson()));
}

TEST_F(ContextQuestionsTest, APlaceOrProjectIsAskedOnlyWhereOneCanBeChosen)
{
    ContextFrame frame = settled();
    frame.firstContact = true;
    frame.about =
        slot(Subject{std::nullopt, std::nullopt, QStringLiteral("(555) 333-4444")}, SlotSource::conversation, 0.4);
    // With projects in the index, they are offered by name.
    enforceContext(*store, frame, "A");
    ASSERT_EQ(store->questions().size(), 1);
    EXPECT_EQ(store->questions().first().text, "Which place or project is this about?");
    EXPECT_EQ(store->questions().first().suggestions, QStringList({"Elm Rentals", "A different job"}));

    // With none, there is nothing to ask.
    store->questions().clear();
    store->editableProjects().projects.clear();
    enforceContext(*store, frame, "B");
    EXPECT_TRUE(store->questions().isEmpty());
    EXPECT_NE(job("B").state, LoopState::needsInput);
}

} // namespace
} // namespace ContextQuestionsTestsFile
