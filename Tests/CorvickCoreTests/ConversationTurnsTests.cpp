// A quote asked for by text from a number the owner doesn't know, followed turn by turn as the
// program takes it: each thread read, its context resolved through its open job, the model's answer
// applied; the owner's answers to the questions about the job, his approved sends going out on the
// phone line (Messages can't send here); the customer's replies on the conversation the text came
// in on and on the line's thread the reply went out on. The model's answers are scripted as a
// model keeping the prompt's rules would give them.
#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Gateway/TextRoutes.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Triage/LoopEvaluator.hpp"
#include "CorvickCore/Triage/TriageApply.hpp"
#include "CorvickCore/Waits/WaitAdvance.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QDir>

#include <memory>

namespace ConversationTurnsTestsFile {
namespace {

using namespace Corvick;

const QTimeZone kZone("America/New_York");
// Tuesday 2026-02-24, 10:00 in New York.
const QDateTime kStart = QDateTime(QDate(2026, 2, 24), QTime(10, 0), kZone).toUTC();
const QString kCustomer = QStringLiteral("+15552228888");
const QString kLine = QStringLiteral("PN1");

QCoro::Task<Triage::Result> answered(Triage::Result result)
{
    co_return result;
}

class ConversationTurns : public CorvickTest::TempDirTest
{
public:
    ManualClock clock{kStart};
    std::unique_ptr<Store> store;
    QList<Entry> messagesEntries;
    QList<Entry> lineEntries;
    QString loopID;
    int folders = 0;

    // Each call starts over in a fresh folder, so a test may walk the conversation more than once.
    void SetUp() override
    {
        store.reset();
        clock.set(kStart);
        messagesEntries.clear();
        lineEntries.clear();
        const QString home = path(QStringLiteral("home%1").arg(folders++));
        QDir().mkpath(home);
        CorvickTest::writeFile(home + QStringLiteral("/config.json"), R"({"imessage":true,"quo":true})");
        store = std::make_unique<Store>(home, clock);
        ASSERT_FALSE(store->readOnly());
    }

    [[nodiscard]] static QString messagesThread() { return Conversation::messagesThreadID(kCustomer); }
    [[nodiscard]] static QString lineThread() { return Conversation::phoneLineThreadID(kLine, kCustomer); }

    // The Messages chat the customer first wrote in, and the line's thread with the same number, as
    // their readers give them.
    [[nodiscard]] ThreadCtx messages() const { return thread(false); }
    [[nodiscard]] ThreadCtx line() const { return thread(true); }
    [[nodiscard]] ThreadCtx thread(bool onTheLine) const
    {
        ThreadCtx read;
        read.id = onTheLine ? lineThread() : messagesThread();
        read.source = onTheLine ? Source::quo : Source::imessage;
        read.handle = kCustomer;
        read.contact = QStringLiteral("(555) 222-8888");
        if (onTheLine) {
            read.line = QStringLiteral("Shop line");
            read.lineId = kLine;
        } else {
            read.participants = {kCustomer};
        }
        read.entries = onTheLine ? lineEntries : messagesEntries;
        return read;
    }

    void later(qint64 minutes) { clock.set(clock.now().addSecs(minutes * 60)); }
    static void write(QList<Entry> &entries, const QDateTime &at, const QString &text,
                      Entry::Who who = Entry::Who::them)
    {
        entries.append(Entry{at, who, std::nullopt, text, false});
    }

    [[nodiscard]] QCoro::Task<ContextFrame> resolve(ThreadCtx thread, std::optional<Loop> job) const
    {
        const Resolver resolver({std::make_shared<MemoryProvider>(), std::make_shared<ConversationProvider>()});
        ResolverInput input =
            job ? ResolverInput::fromLoop(*job, thread, store->projects(), store->memory(), store->loops())
                : ResolverInput::make(thread, store->projects(), store->memory(), store->loops());
        co_return co_await resolver.resolve(std::move(input));
    }

    [[nodiscard]] std::optional<Loop> openJobOf(const QString &conversationID) const
    {
        for (const Loop &loop : store->loops())
            if (loop.status == Loop::Status::open && loop.conversationIDs.contains(conversationID))
                return loop;
        return std::nullopt;
    }

    // One check of a thread: filed, its context resolved (through its open job), the job's parties
    // linked, the model's answer applied to it; then the jobs whose conversations moved on are
    // judged again.
    void check(const ThreadCtx &thread, Triage::Result answer)
    {
        advanceWaits(*store, clock.now());
        (void)store->observe(thread);
        const std::optional<Loop> job = openJobOf(thread.id);
        const ContextFrame frame = CorvickTest::runTask(resolve(thread, job));
        if (job) {
            StoreParties::linkParties(*store, job->id, frame);
            answer.loop_id = job->id;
        }
        loopID = applyTriage(*store, answer, thread, frame, clock.now());
        keepTextsSendable();
        const QList<Loop> loops = store->loops();
        for (const Loop &loop : loops)
            if (loop.status == Loop::Status::open && !StoreLedger::isFresh(*store, loop))
                judgeAgain(loop.id, false, answer);
    }

    // Messages can't send here: the job's texts go out on the phone line.
    void keepTextsSendable()
    {
        (void)TextRoutes::moveOffMessages(*store, loopID, {{kLine, QStringLiteral("Shop line")}});
    }

    void judgeAgain(const QString &id, bool force, const Triage::Result &answer)
    {
        const LoopEvaluator::Resolve resolveJob = [this](Loop job) {
            ThreadCtx thread = ResolverInput::fromLoop(job, store->projects(), {}, {}).thread;
            return resolve(thread, job);
        };
        const LoopEvaluator::Model model = [answer](Loop, ContextFrame, QList<LedgerMessage>) {
            return answered(answer);
        };
        (void)CorvickTest::runTask(LoopEvaluator::reevaluate(*store, id, force, resolveJob, model));
        keepTextsSendable();
    }

    // The owner answers every question about the job the way the question card writes his choice,
    // and asks for the job to be judged again after each.
    void answerQuestions(const Triage::Result &answer)
    {
        for (int round = 0; round < 8 && ContextQuestions::asking(*store, loopID); ++round) {
            std::optional<ContextQuestion> open;
            for (const ContextQuestion &question : store->questions())
                if (question.loopID == loopID && !question.answered)
                    open = question;
            ASSERT_TRUE(open);
            const Loop &job = store->loops().at(*store->index(loopID));
            QByteArray value;
            switch (open->slot) {
            case SlotName::who:
                value = MemoryFacts::encode(QList<Participant>{
                    Participant{std::nullopt, job.contact, job.handle, Relationship::Role::customer, job.projectID}});
                break;
            case SlotName::about:
                value = MemoryFacts::encode(open->subject);
                break;
            case SlotName::requestType:
                value = MemoryFacts::encode(RequestType::vendorEstimate);
                break;
            case SlotName::decisionOwner:
                value = MemoryFacts::encode(DecisionOwner{DecisionOwner::Kind::me, std::nullopt, 5000, {}});
                break;
            case SlotName::playbook: {
                PlaybookRule rule;
                rule.id = QStringLiteral("rule-1");
                rule.trigger = toWord(open->requestType);
                rule.action = QStringLiteral("Prepare a reply for me");
                value = MemoryFacts::encode(QList<PlaybookRule>{rule});
                break;
            }
            case SlotName::constraints:
                value = MemoryFacts::encode(QList<ContextConstraint>{});
                break;
            case SlotName::history:
                value = MemoryFacts::encode(QStringList{QStringLiteral("Use this conversation")});
                break;
            }
            ContextQuestions::answer(*store, open->id, value, std::nullopt);
            judgeAgain(loopID, true, answer);
        }
        ASSERT_FALSE(ContextQuestions::asking(*store, loopID));
    }

    [[nodiscard]] QList<Step> steps() const { return StoreViews::steps(*store, loopID); }
    [[nodiscard]] QList<Step> awaiting() const
    {
        QList<Step> found;
        for (const Step &step : steps())
            if (step.awaitsApproval())
                found.append(step);
        return found;
    }
    [[nodiscard]] const Loop &job() const { return store->loops().at(*store->index(loopID)); }

    // The owner approves the one draft (which confirms whom it goes to, as approving does); the
    // line takes it: sent, and the job waits on the customer when it asks something, as the
    // gateway leaves a send.
    void send()
    {
        const QList<Step> drafts = awaiting();
        ASSERT_EQ(drafts.size(), 1);
        ASSERT_EQ(drafts.first().kind, StepKind::draft);
        const QString id = drafts.first().id;
        ASSERT_EQ(drafts.first().conversationID, lineThread());
        JobStoreActions::confirmApprovedRecipient(*store, id);
        const QDateTime now = clock.now();
        store->editStep(*store->approvalIndex(id), [&](Step &step) {
            StepLifecycle::settle(step, StepStatus::sent);
            step.decidedAt = now;
        });
        store->editLoop(*store->index(loopID), [&](Loop &loop) {
            loop.sentAt = now;
            LoopLifecycle::transition(loop, LoopState::waitingOnThem, now);
        });
        insertWaitIfNeeded(*store, id, now, kZone);
        // The line's thread, read back, holds the text as sent.
        write(lineEntries, now, store->steps().at(*store->approvalIndex(id)).body, Entry::Who::me);
    }

    [[nodiscard]] QList<Step> waits(StepStatus status) const
    {
        QList<Step> found;
        for (const Step &step : steps())
            if (step.kind == StepKind::wait && StepLifecycle::status(step) == status)
                found.append(step);
        return found;
    }

    // A model keeping the prompt's rules: the reply it suggests, and its reading of an answer to
    // the owner's question when one is waited on.
    // What the customer asks about: a subject word of the job's ("faucet"), or words none of them
    // name ("water heater").
    QString item = QStringLiteral("kitchen faucet");

    [[nodiscard]] Triage::Result model(const QString &draft, std::optional<WaitAnswer> waitAnswer = std::nullopt) const
    {
        Triage::Result result;
        result.title = item.at(0).toUpper() + item.mid(1) + QStringLiteral(" quote");
        result.why = QStringLiteral("A new customer asks for a quote");
        result.action = QStringLiteral("Reply with a time to look at the ") + item;
        result.done_condition = QStringLiteral("Quote sent and visit booked");
        result.urgency = QStringLiteral("normal");
        result.state = LoopState::needsYou;
        result.draft_reply = draft;
        result.wait_answer = std::move(waitAnswer);
        return result;
    }
    static WaitAnswer question(const QString &reply)
    {
        WaitAnswer answer;
        answer.kind = WaitAnswer::Kind::question;
        answer.reply_body = reply;
        return answer;
    }
};

TEST_F(ConversationTurns, EachReplyOfTheCustomerReachesTheOwnerOnWhicheverConversationItComes)
{
    for (const char *asked : {"kitchen faucet", "water heater"})
        for (const bool onTheLine : {false, true}) {
            SCOPED_TRACE(onTheLine ? "answers on the phone line's thread" : "answers in Messages");
            SCOPED_TRACE(asked);
            SetUp();
            item = QString::fromLatin1(asked);

            // A text in Messages; the owner is asked about the job before any reply is drafted.
            write(messagesEntries, clock.now(),
                  "Hi, could you give me a quote to replace the " + item + " at 14 Oak St?");
            // The reply names no subject of the job: on the line's thread it is the first message.
            const Triage::Result first = model("Thanks for reaching out! What day and time would suit you for a look?");
            check(messages(), first);
            answerQuestions(first);
            ASSERT_EQ(awaiting().size(), 1);

            // Sent on the line: a wait on the customer with its nudge booked.
            later(5);
            send();
            ASSERT_EQ(waits(StepStatus::watching).size(), 1);
            const Step wait = waits(StepStatus::watching).first();
            EXPECT_EQ(job().state, LoopState::waitingOnThem);
            EXPECT_EQ(job().nextCheckAt, wait.wait->nudgeAt);

            // The line's thread read back holds only the owner's own text: nothing new to answer.
            later(1);
            check(line(), first);
            EXPECT_TRUE(awaiting().isEmpty()) << "what went out is not offered again";
            EXPECT_EQ(job().state, LoopState::waitingOnThem);

            // No answer by the nudge time: the check drafts the nudge for the owner.
            clock.set(wait.wait->nudgeAt.addSecs(60));
            advanceWaits(*store, clock.now());
            ASSERT_EQ(awaiting().size(), 1);
            const QString nudge = awaiting().first().id;
            EXPECT_TRUE(nudge.startsWith(QLatin1String("nudge:")));

            // The customer answers, with a question of their own.
            later(30);
            QList<Entry> &theirs = onTheLine ? lineEntries : messagesEntries;
            write(theirs, clock.now(), "Thursday works. Roughly how much will it be?");
            const Triage::Result second = model("Usually $180-$250 with parts. See you Thursday at 10!",
                                                question("Usually $180-$250 with parts. See you Thursday at 10!"));
            check(thread(onTheLine), second);

            EXPECT_EQ(waits(StepStatus::resolved).size(), 1);
            EXPECT_TRUE(waits(StepStatus::watching).isEmpty());
            EXPECT_FALSE(job().nextCheckAt) << "no nudge for someone who answered";
            EXPECT_EQ(StepLifecycle::status(store->steps().at(*store->approvalIndex(nudge))), StepStatus::stale);
            ASSERT_EQ(awaiting().size(), 1) << "one follow-up before the owner";
            EXPECT_EQ(awaiting().first().body, QStringLiteral("Usually $180-$250 with parts. See you Thursday at 10!"));
            EXPECT_EQ(job().state, LoopState::readyForYou);

            // Sent; their third message reaches the owner again.
            later(5);
            send();
            later(1);
            check(line(), second);
            EXPECT_TRUE(awaiting().isEmpty());
            later(60);
            write(theirs, clock.now(), "Hello? Can you also look at the dishwasher?");
            const Triage::Result third = model("Sure, I'll look at the dishwasher on Thursday too.");
            check(thread(onTheLine), third);
            EXPECT_TRUE(waits(StepStatus::watching).isEmpty());
            ASSERT_EQ(awaiting().size(), 1) << "their third message reaches the owner";
            EXPECT_NE(job().state, LoopState::waitingOnThem);
        }
}

} // namespace
} // namespace ConversationTurnsTestsFile
