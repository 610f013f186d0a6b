// The send path end to end with a recording sender: what leaves, what is refused and audited, how
// unknown outcomes block and are reconciled, and the checks' policy verdicts.
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/SendRoute.hpp"
#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "PolicyKit/Idempotency.hpp"

#include "GatewayTestSupport.hpp"

#include <QJsonArray>

namespace GatewayTestsFile {
namespace {

using namespace Corvick;
using namespace GatewayTest;
using StoreTest::at;
using StoreTest::cell;

const QString kCheckConversation = QStringLiteral("Check the conversation before trying again.");
const QString kChanged = QStringLiteral("This draft changed. Review this again.");

class GatewaySendTest : public CorvickTest::TempDirTest
{
public:
    ManualClock clock{at(10)};
    std::unique_ptr<Store> store;
    std::unique_ptr<Gateway> gateway;
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();

    void SetUp() override { open(); }
    void open()
    {
        gateway.reset();
        store.reset();
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        if (store->steps().isEmpty()) {
            plantWorld(*store);
            ASSERT_TRUE(store->save());
        }
        gateway = std::make_unique<Gateway>(*store);
    }
    Step s1() const { return store->steps().at(*store->approvalIndex(QStringLiteral("S1"))); }
    Approval approval() const { return StoreViews::approval(s1()); }
    // The owner's approval of opening S1 as a draft binds the "draft" payload.
    Approval draftApproval() const
    {
        Approval approval = StoreViews::approval(s1());
        approval.payloadHash = SendRequest{s1(), QStringLiteral("draft"), std::nullopt, std::nullopt}.hash();
        return approval;
    }
    void editS1(const std::function<void(Step &)> &edit)
    {
        store->editAllSteps([&](QList<Step> &steps) { edit(steps[*store->approvalIndex(QStringLiteral("S1"))]); });
    }
    void editC1(const std::function<void(Conversation &)> &edit)
    {
        store->editConversations([&](QList<Conversation> &list) { edit(list.first()); });
    }
    // S1 is the canned reply of routine r1, which has earned automatic sends after a 30-second
    // undo hold. With `routineWords` false the policy sees the conversation's (untrusted) words.
    void governByAutoRoutine(bool routineWords = true)
    {
        using namespace PolicyKit;
        const Routine routine(QStringLiteral("r1"), QStringLiteral("v1"), QStringLiteral("Running late"),
                              RoutineTrigger{}, std::nullopt, {QStringLiteral("Reply: On my way")},
                              {ActionClass::Draft, ActionClass::Send}, {RecipientClass(QStringLiteral("unknown"))},
                              Routine::Status::Active, {});
        store->setRoutines({routine});
        store->editAllLoops([](QList<Loop> &loops) { loops.first().handler = QStringLiteral("routine:r1"); });
        editS1([](Step &s) { s.routineID = QStringLiteral("r1"); });
        gateway->policy = [this, routineWords](const Step &step) {
            GatewayPolicy policy = gatewayPolicy(*store, step);
            if (!routineWords)
                policy.provenance.reset();
            return policy;
        };
        store->trustLadder().promote(autoKey(), QStringLiteral("v1"), TrustLevel::Auto, Duration::seconds(30));
    }
    static PolicyKit::TrustKey autoKey()
    {
        using namespace PolicyKit;
        return TrustKey(QStringLiteral("r1"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
    }
    // As above, but the ladder (as read from a damaged or older file) gives r1 automatic sends
    // with no undo hold.
    void governByAutoRoutineWithoutHold()
    {
        governByAutoRoutine();
        QJsonObject ladder = store->trustLadder().toJson();
        QJsonArray records = ladder.value(QStringLiteral("records")).toArray();
        QJsonObject record = records.at(1).toObject();
        record.remove(QStringLiteral("holdForUndo"));
        records.replace(1, record);
        ladder.insert(QStringLiteral("records"), records);
        store->trustLadder() = PolicyKit::TrustLadder::fromJson(ladder);
    }
    // S1 writes to Ann, who is new, without a conversation, from `line`; with `known` Ann is a
    // resolved person; with `lineHasConversation` the owner already has a text conversation on
    // that line (not this job's).
    void newRecipientFrom(const QString &line, bool known, bool lineHasConversation)
    {
        if (known)
            store->editEndpoints([](QList<Endpoint> &list) { list.first().personIDs = {QStringLiteral("P1")}; });
        if (lineHasConversation) {
            Conversation other;
            other.id = QStringLiteral("c2");
            other.channel = Source::quo;
            other.account = line;
            store->editConversations([&](QList<Conversation> &list) { list.append(other); });
        }
        editS1([&](Step &s) {
            s.newRecipient = true;
            s.conversationID.reset();
            s.conversationVersion = 0;
            s.sender = line;
        });
    }
    void send(std::optional<Approval> approval, SendAction action = SendAction::send,
              std::optional<QString> editedBody = std::nullopt)
    {
        CorvickTest::runTask(gateway->execute(action, {.stepID = QStringLiteral("S1"),
                                                       .approval = std::move(approval),
                                                       .sender = sender,
                                                       .editedBody = std::move(editedBody)}));
    }
    // The sentence a call fails with, or an empty text when it succeeds.
    static QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Error &error) {
            return error.message(); // a policy failure's is its code
        }
        return QString();
    }
    QString sendFailure(std::optional<Approval> approval, SendAction action = SendAction::send,
                        std::optional<QString> editedBody = std::nullopt)
    {
        return failure([&] { send(std::move(approval), action, std::move(editedBody)); });
    }
    QString claimState(qint64 revision = 1)
    {
        const QString key = PolicyKit::IdempotencyKey(QStringLiteral("L1"), QStringLiteral("S1"), revision).rawValue();
        return cell(*store, "SELECT state FROM send_claims WHERE key=?", {key}).string().value_or(QString());
    }
    // The audit trail as "decision: reasons" lines.
    QStringList audit()
    {
        QStringList lines;
        for (const SQLRow &row : store->database()->rows("SELECT decision, data FROM audit ORDER BY id")) {
            const QJsonObject data = Json::parseObject(row.at(1).string()->toUtf8());
            QStringList reasons;
            for (const QJsonValue &reason : data.value(QStringLiteral("reasons")).toArray())
                reasons.append(reason.toString());
            lines.append(*row.at(0).string() + QStringLiteral(": ") + reasons.join(QLatin1Char('|')));
        }
        return lines;
    }
};

TEST_F(GatewaySendTest, AnApprovedSendLeavesOnceAndEveryRecordSaysSo)
{
    send(approval());

    ASSERT_EQ(sender->sent.size(), 1);
    const SendRequest &request = sender->sent.first();
    EXPECT_EQ(request.hash(), sender->tokens.first()->payloadHash());
    EXPECT_TRUE(sender->tokens.first()->used());
    ASSERT_TRUE(request.sourceProvenance);
    EXPECT_EQ(request.sourceProvenance->first().source, PolicyKit::ProvenanceSource::Message);
    EXPECT_TRUE(gateway->inFlight().isEmpty());

    open(); // everything below was saved
    const Step step = s1();
    EXPECT_EQ(step.status, QStringLiteral("sent"));
    EXPECT_FALSE(step.error);
    EXPECT_EQ(step.decidedAt, at(10));
    ASSERT_EQ(store->sendAttempts().size(), 1);
    const SendAttempt &attempt = store->sendAttempts().first();
    EXPECT_EQ(attempt.outcome, SendOutcome::accepted);
    EXPECT_EQ(attempt.providerID, QStringLiteral("P-1"));
    EXPECT_EQ(attempt.at, at(10));
    ASSERT_TRUE(attempt.request);
    EXPECT_EQ(attempt.request->hash(), request.hash());
    EXPECT_EQ(store->loops().first().state, LoopState::waitingOnThem);
    EXPECT_EQ(store->loops().first().sentAt, at(10));
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_EQ(audit(), (QStringList{QStringLiteral("allow: This write uses untrusted input and needs your OK.|"
                                                   "This routine needs approval for each action."),
                                    QStringLiteral("outcome: accepted")}));

    // The same approval again is refused before anything is claimed, and the refusal is audited.
    EXPECT_EQ(sendFailure(approval()), kCheckConversation);
    EXPECT_EQ(audit().last(), QStringLiteral("deny: ") + kCheckConversation);
    EXPECT_EQ(sender->sent.size(), 1);
}

TEST_F(GatewaySendTest, AnOpenedDraftTouchesNeitherAttemptsNorTheJob)
{
    send(draftApproval(), SendAction::draft);
    EXPECT_EQ(s1().status, QStringLiteral("opened"));
    EXPECT_TRUE(store->sendAttempts().isEmpty());
    EXPECT_EQ(store->loops().first().state, LoopState::needsYou);
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_EQ(cell(*store, "SELECT action FROM send_claims").string(), QStringLiteral("draft"));

    // A draft the sender could not confirm counts as not opened, so it may be opened again.
    open();
    editS1([](Step &step) {
        step.status = QStringLiteral("pending");
        step.revision = 2;
    });
    sender->mode = RecordingSender::Mode::fail;
    EXPECT_EQ(sendFailure(draftApproval(), SendAction::draft), QStringLiteral("The line did not answer."));
    EXPECT_EQ(claimState(2), QStringLiteral("failed"));
    EXPECT_TRUE(store->sendAttempts().isEmpty());
}

TEST_F(GatewaySendTest, RefusalsBeforeTheSenderAreAuditedAsDenials)
{
    struct Case
    {
        const char *name;
        std::function<void(GatewaySendTest &)> arrange;
        std::function<QString(GatewaySendTest &)> act;
        QString sentence;
    };
    const auto withApproval = [](std::function<void(Approval &)> change) {
        return [change](GatewaySendTest &t) {
            Approval approval = t.approval();
            change(approval);
            return t.sendFailure(approval);
        };
    };
    const auto plain = [](GatewaySendTest &t) { return t.sendFailure(t.approval()); };
    const auto unapproved = [](GatewaySendTest &t) { return t.sendFailure(std::nullopt); };
    const Case cases[] = {
        {"missing draft",
         {},
         [](GatewaySendTest &t) {
             return failure([&] {
                 CorvickTest::runTask(
                     t.gateway->execute(SendAction::send, {.stepID = QStringLiteral("nope"), .sender = t.sender}));
             });
         },
         QStringLiteral("Draft not found.")},
        {"another job expected",
         {},
         [](GatewaySendTest &t) {
             return failure([&] {
                 CorvickTest::runTask(t.gateway->execute(SendAction::send, {.stepID = QStringLiteral("S1"),
                                                                            .approval = t.approval(),
                                                                            .sender = t.sender,
                                                                            .expectedLoopID = QStringLiteral("L2")}));
             });
         },
         QStringLiteral("Review this draft again.")},
        {"approved text changed",
         {},
         withApproval([](Approval &a) { a.payloadHash = QStringLiteral("sha256:00"); }),
         kChanged},
        {"older revision approved", {}, withApproval([](Approval &a) { a.revision = 0; }), kChanged},
        {"conversation moved", [](GatewaySendTest &t) { t.editS1([](Step &s) { s.conversationVersion = 2; }); }, plain,
         QStringLiteral("A new message came in. Review this again.")},
        {"no job", [](GatewaySendTest &t) { t.editS1([](Step &s) { s.loopID.reset(); }); }, plain,
         QStringLiteral("This draft isn't part of a job, so it can't be sent.")},
        {"empty body", [](GatewaySendTest &t) { t.editS1([](Step &s) { s.body = QStringLiteral("  "); }); }, plain,
         QStringLiteral("Check recipient and message.")},
        {"not a draft", [](GatewaySendTest &t) { t.editS1([](Step &s) { s.kind = StepKind::question; }); }, plain,
         QStringLiteral("Only drafts can be sent.")},
        {"slack sent instead of opened",
         [](GatewaySendTest &t) { t.editS1([](Step &s) { s.channel = Channel::slack; }); }, plain,
         QStringLiteral("Copy and open it in the app.")},
        {"interrupted by a quit",
         [](GatewaySendTest &t) {
             t.editS1([](Step &s) {
                 s.status = QStringLiteral("failed");
                 s.error = QStringLiteral("Corvick closed while sending. Check the conversation before trying again.");
             });
         },
         plain, kCheckConversation},
        {"grant revoked",
         [](GatewaySendTest &t) {
             t.gateway->policy = [](const Step &) {
                 GatewayPolicy policy;
                 policy.revoked = true;
                 return policy;
             };
         },
         plain, QStringLiteral("The grant was revoked.")},
        {"recipient outside the job's parties",
         [](GatewaySendTest &t) { t.editS1([](Step &s) { s.to = QStringLiteral("+15550007777"); }); }, plain,
         QStringLiteral("Confirm this recipient in the job's parties before sending.")},
        {"channel other than the conversation's",
         [](GatewaySendTest &t) { t.editC1([](Conversation &c) { c.channel = Source::mail; }); }, plain,
         QStringLiteral("Check sender channel and conversation.")},
        {"group conversation", [](GatewaySendTest &t) { t.editC1([](Conversation &c) { c.isGroup = true; }); }, plain,
         QStringLiteral("Open the group conversation to reply.")},
        {"new recipient from a line foreign to the job",
         [](GatewaySendTest &t) { t.newRecipientFrom(QStringLiteral("+15550008888"), true, true); }, plain,
         QStringLiteral("Use the sender from this job's conversation.")},
        // The approval's own checks.
        {"drafted against a conversation that is gone",
         [](GatewaySendTest &t) { t.editS1([](Step &s) { s.partyActivityAt->insert(QStringLiteral("c9"), at(1)); }); },
         plain, QStringLiteral("Check the conversation before sending.")},
        {"the owner wrote since drafting",
         [](GatewaySendTest &t) { t.editC1([](Conversation &c) { c.lastOutboundAt = at(5); }); }, plain,
         QStringLiteral("You sent a message since this was drafted")},
        {"two destinations",
         [](GatewaySendTest &t) { t.editS1([](Step &s) { s.destinations.append(QStringLiteral("elsewhere")); }); },
         plain, QStringLiteral("Check recipient and conversation.")},
        {"recipient not in the conversation",
         [](GatewaySendTest &t) { t.editC1([](Conversation &c) { c.participantIDs.clear(); }); }, plain,
         QStringLiteral("Check recipient and conversation.")},
        {"new recipient nobody knows", [](GatewaySendTest &t) { t.newRecipientFrom(kOwnerLine, false, false); }, plain,
         QStringLiteral("Check new recipient and sender.")},
        {"new recipient from a line without conversations",
         [](GatewaySendTest &t) { t.newRecipientFrom(QStringLiteral("+15550008888"), true, false); }, plain,
         QStringLiteral("Check new recipient and sender.")},
        {"reply without a sender", [](GatewaySendTest &t) { t.editS1([](Step &s) { s.sender.clear(); }); }, plain,
         QStringLiteral("Check sender and conversation.")},
        {"earlier step still pending",
         [](GatewaySendTest &t) {
             t.store->editAllSteps([](QList<Step> &steps) {
                 Step earlier = steps.first();
                 earlier.id = QStringLiteral("S0");
                 steps.first().dependsOn = {QStringLiteral("S0")};
                 steps.append(earlier);
             });
         },
         plain, QStringLiteral("Send the earlier step first: S0")},
        // Sends without the owner's approval.
        {"automatic send whose undo hold is missing", [](GatewaySendTest &t) { t.governByAutoRoutineWithoutHold(); },
         unapproved, QStringLiteral("Approval required: undo hold is missing.")},
        {"automatic send on the conversation's words", [](GatewaySendTest &t) { t.governByAutoRoutine(false); },
         unapproved, QStringLiteral("Untrusted input needs your approval.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSteps({});
        plantWorld(*store);
        gateway->policy = [](const Step &) { return GatewayPolicy(); };
        if (c.arrange)
            c.arrange(*this);
        EXPECT_EQ(c.act(*this), c.sentence);
        EXPECT_EQ(audit().last(), QStringLiteral("deny: ") + c.sentence);
        EXPECT_TRUE(sender->sent.isEmpty());
        EXPECT_EQ(cell(*store, "SELECT count(*) FROM send_claims").intValue(), 0);
        EXPECT_TRUE(gateway->inFlight().isEmpty());
    }
    // The missing draft's denial carries no request; the others carry the step's.
    EXPECT_EQ(cell(*store, "SELECT count(*) FROM audit WHERE data NOT LIKE '%\"request\"%'").intValue(), 1);
}

TEST_F(GatewaySendTest, WithoutAnApprovalEachFloorAsksForTheOwner)
{
    struct Case
    {
        const char *name;
        std::function<void(GatewaySendTest &)> arrange;
        QString reason;
    };
    const auto body = [](const char *text) {
        return [text](GatewaySendTest &t) { t.editS1([text](Step &s) { s.body = QString::fromUtf8(text); }); };
    };
    const Case cases[] = {
        {"money", body("That is $40 for the part"), QStringLiteral("Mentions money. Always needs your OK.")},
        {"legal", body("My Lawsuit stands"), QStringLiteral("Legal action. Always needs your OK.")},
        {"lease", body("This is your tenant notice"), QStringLiteral("Lease or tenant notice. Always needs your OK.")},
        {"first contact",
         [](GatewaySendTest &t) {
             t.store->editConversations([](QList<Conversation> &list) { list.first().lastActivityAt.reset(); });
         },
         QStringLiteral("First contact with this endpoint. Always needs your OK.")},
        {"no floor: the manual routine approves each",
         {},
         QStringLiteral("This routine needs approval for each action.")},
        // Last: the message index stays empty.
        {"cold outreach: activity in the conversation, but Ann never wrote",
         [](GatewaySendTest &t) { t.store->messageIndex() = MessageIndex(); },
         QStringLiteral("Cold outreach. Always needs your OK.")},
    };
    qint64 revision = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSteps({});
        store->setConversations({});
        plantWorld(*store);
        editS1([&](Step &s) { s.revision = revision++; });
        if (c.arrange)
            c.arrange(*this);
        EXPECT_TRUE(sendFailure(std::nullopt).contains(c.reason));
        EXPECT_TRUE(sender->sent.isEmpty());
        // The owner's approval is what such a send needs.
        const QString approved = sendFailure(approval());
        EXPECT_EQ(approved, QString());
        EXPECT_EQ(sender->sent.size(), 1);
        sender->sent.clear();
    }
}

TEST_F(GatewaySendTest, AnUnknownOutcomeBlocksTheStepUntilReconciledAsSent)
{
    sender->mode = RecordingSender::Mode::fail;
    EXPECT_EQ(sendFailure(approval()), QStringLiteral("The line did not answer."));
    EXPECT_EQ(s1().status, QStringLiteral("failed"));
    EXPECT_EQ(s1().error, QStringLiteral("The line did not answer."));
    ASSERT_EQ(store->sendAttempts().size(), 1);
    EXPECT_EQ(store->sendAttempts().first().outcome, SendOutcome::unknown);
    EXPECT_EQ(claimState(), QStringLiteral("unknown"));
    EXPECT_EQ(audit().last(), QStringLiteral("outcome: unknown"));

    // Neither a new approval nor a last-moment edit gets past the unresolved attempt.
    sender->mode = RecordingSender::Mode::accept;
    EXPECT_EQ(sendFailure(approval()), kCheckConversation);
    EXPECT_EQ(sendFailure(approval(), SendAction::send, QStringLiteral("Edited")), kCheckConversation);
    EXPECT_EQ(s1().revision, 1);
    EXPECT_EQ(sender->sent.size(), 1);

    // A sender that cannot tell changes nothing; one that finds the message settles it.
    CorvickTest::runTask(gateway->reconcile(QStringLiteral("S1"), sender));
    EXPECT_EQ(claimState(), QStringLiteral("unknown"));
    EXPECT_EQ(s1().status, QStringLiteral("failed"));
    sender->answer = Reconciliation::accepted(QStringLiteral("P-9"));
    CorvickTest::runTask(gateway->reconcile(QStringLiteral("S1"), sender));
    EXPECT_EQ(sender->reconcileCalls, 2);

    open();
    EXPECT_EQ(s1().status, QStringLiteral("sent"));
    EXPECT_FALSE(s1().error);
    const SendAttempt &attempt = store->sendAttempts().first();
    EXPECT_EQ(attempt.outcome, SendOutcome::unknown);
    EXPECT_EQ(attempt.reconciledOutcome, SendOutcome::accepted);
    EXPECT_EQ(attempt.reconciledAt, at(10));
    EXPECT_EQ(attempt.providerID, QStringLiteral("P-9"));
    EXPECT_EQ(store->loops().first().state, LoopState::waitingOnThem);
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_EQ(audit().last(), QStringLiteral("reconciled: sent"));
    EXPECT_EQ(sendFailure(approval()), kCheckConversation);
}

TEST_F(GatewaySendTest, NotSentLetsTheSameRevisionGoOnceMore)
{
    sender->mode = RecordingSender::Mode::fail;
    sendFailure(approval());
    gateway->markReconciled(QStringLiteral("S1"), false, std::nullopt);
    EXPECT_EQ(claimState(), QStringLiteral("failed"));
    EXPECT_EQ(s1().status, QStringLiteral("failed"));
    EXPECT_FALSE(s1().error);
    EXPECT_EQ(audit().last(), QStringLiteral("reconciled: not sent"));

    sender->mode = RecordingSender::Mode::accept;
    send(approval());
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_EQ(sender->sent.size(), 2);
    EXPECT_EQ(sendFailure(approval()), kCheckConversation);
}

TEST_F(GatewaySendTest, AReconciliationThatCannotBeRecordedLeavesTheClaimUnknown)
{
    sender->mode = RecordingSender::Mode::fail;
    sendFailure(approval());
    const auto unchangedOnDisk = [this] {
        open();
        EXPECT_EQ(s1().status, QStringLiteral("failed"));
        EXPECT_FALSE(store->sendAttempts().first().reconciledAt);
        EXPECT_EQ(store->loops().first().state, LoopState::needsYou);
        EXPECT_EQ(claimState(), QStringLiteral("unknown"));
        EXPECT_EQ(audit().last(), QStringLiteral("outcome: unknown"));
    };

    // The step moved on to another revision: its attempt is settled against the one it sent.
    editS1([](Step &s) { s.revision = 2; });
    EXPECT_EQ(failure([&] { gateway->markReconciled(QStringLiteral("S1"), true, std::nullopt); }),
              QStringLiteral("Reconcile the original revision first."));
    EXPECT_FALSE(store->sendAttempts().first().reconciledAt);
    EXPECT_EQ(s1().status, QStringLiteral("failed"));
    unchangedOnDisk();

    // The save fails: memory says sent, but the claim is not finished and nothing is audited.
    store->database()->exec("CREATE TRIGGER refuse BEFORE UPDATE ON steps BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_EQ(failure([&] { gateway->markReconciled(QStringLiteral("S1"), true, QStringLiteral("P-9")); }),
              QStringLiteral("Couldn't save the check."));
    EXPECT_EQ(store->sendAttempts().first().reconciledOutcome, SendOutcome::accepted);
    EXPECT_EQ(s1().status, QStringLiteral("sent"));
    EXPECT_EQ(store->loops().first().state, LoopState::waitingOnThem);
    store->database()->exec("DROP TRIGGER refuse");
    unchangedOnDisk();

    gateway->markReconciled(QStringLiteral("S1"), true, QStringLiteral("P-9"));
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
}

TEST_F(GatewaySendTest, ASenderFailingWithoutWordsLeavesTheUnconfirmedSentence)
{
    const QString notConfirmed = QStringLiteral("Send not confirmed. Check the conversation before trying again.");
    sender->mode = RecordingSender::Mode::fail;
    sender->failureText = QStringLiteral(" ");
    EXPECT_EQ(sendFailure(approval()), notConfirmed);
    EXPECT_EQ(s1().error, notConfirmed);
    EXPECT_EQ(store->sendAttempts().first().error, notConfirmed);
    EXPECT_EQ(claimState(), QStringLiteral("unknown"));
    EXPECT_EQ(audit().last(), QStringLiteral("outcome: unknown"));
}

TEST_F(GatewaySendTest, AnAutomaticSendWithoutItsUndoHoldGoesOnlyWithTheOwnersApproval)
{
    governByAutoRoutineWithoutHold();
    send(approval());
    EXPECT_EQ(sender->sent.size(), 1);
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_EQ(audit().first(), QStringLiteral("allow: Undo hold is missing. Explicit approval required."));
}

// Only a send that certainly did not go out is told as one (the owner's notice); an unknown
// outcome may have left, and an accepted one did.
TEST_F(GatewaySendTest, ACertainFailureLeavesTheClaimFreeForTheSameRevision)
{
    QStringList told;
    gateway->notSent = [&](const Step &step, const QString &error) { told.append(step.id + ": " + error); };
    sender->mode = RecordingSender::Mode::fail;
    EXPECT_EQ(sendFailure(approval()), QStringLiteral("The line did not answer."));
    EXPECT_EQ(told, QStringList());
    gateway->markReconciled(QStringLiteral("S1"), false, std::nullopt);

    sender->failure = SendOutcome::failed;
    EXPECT_EQ(sendFailure(approval()), QStringLiteral("The line did not answer."));
    EXPECT_EQ(claimState(), QStringLiteral("failed"));
    EXPECT_EQ(told, QStringList{"S1: The line did not answer."});
    sender->mode = RecordingSender::Mode::accept;
    send(approval());
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_EQ(told.size(), 1);
}

TEST_F(GatewaySendTest, AReceiptWithoutARedeemedTokenOrForAnotherRevisionIsNotTrusted)
{
    for (const auto mode :
         {RecordingSender::Mode::acceptWithoutRedeeming, RecordingSender::Mode::acceptOtherRevision}) {
        open();
        store->setSteps({});
        store->setSendAttempts({});
        plantWorld(*store);
        editS1([&](Step &s) { s.revision = mode == RecordingSender::Mode::acceptOtherRevision ? 2 : 3; });
        const qint64 revision = s1().revision;
        sender->mode = mode;
        EXPECT_EQ(sendFailure(approval()), QStringLiteral("Sender returned an invalid gateway receipt."));
        EXPECT_EQ(s1().status, QStringLiteral("failed"));
        EXPECT_EQ(store->sendAttempts().last().outcome, SendOutcome::unknown);
        EXPECT_EQ(claimState(revision), QStringLiteral("unknown"));
    }
}

TEST_F(GatewaySendTest, ASecondSendOfTheSameStepWhileTheFirstIsAtTheSenderIsRefused)
{
    Gate gate;
    gate.start();
    sender->gate = &gate;
    QCoro::Task<void> first =
        gateway->execute(SendAction::send, {.stepID = QStringLiteral("S1"), .approval = approval(), .sender = sender});
    ASSERT_EQ(sender->tokens.size(), 1); // the first send is waiting at the sender
    EXPECT_TRUE(gateway->inFlight().contains(QStringLiteral("S1")));
    EXPECT_EQ(s1().status, QStringLiteral("sending"));
    EXPECT_EQ(sendFailure(approval()), QStringLiteral("Already sending this one."));
    // Reconciling a step being sent does nothing.
    gateway->markReconciled(QStringLiteral("S1"), true, std::nullopt);
    EXPECT_EQ(claimState(), QStringLiteral("claimed"));

    gate.finish();
    CorvickTest::runTask(std::move(first));
    EXPECT_EQ(sender->sent.size(), 1);
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_TRUE(gateway->inFlight().isEmpty());
}

TEST_F(GatewaySendTest, ALastMomentEditMovesToTheNextRevisionAndRebindsTheApproval)
{
    // Equal to what is there: no edit at all.
    const Approval before = draftApproval();
    HeldSend schedule;
    schedule.stepID = QStringLiteral("S1");
    schedule.revision = 1;
    schedule.setKind(HeldSend::Kind::scheduled);
    schedule.heldSince = at(5);
    schedule.releaseAt = at(100);
    schedule.approval = before;
    store->setHeldSends({schedule});
    send(before, SendAction::draft, s1().body);
    EXPECT_EQ(sender->sent.last().step.revision, 1);
    EXPECT_EQ(store->heldSends().first().state, HeldSend::State::holding);

    editS1([](Step &s) {
        s.status = QStringLiteral("pending");
        s.revision = 1;
    });
    send(approval(), SendAction::send, QStringLiteral("Running ten minutes late"));
    const SendRequest &request = sender->sent.last();
    EXPECT_EQ(request.step.revision, 2);
    EXPECT_EQ(request.step.body, QStringLiteral("Running ten minutes late"));
    EXPECT_EQ(claimState(2), QStringLiteral("accepted"));
    EXPECT_EQ(store->heldSends().first().state, HeldSend::State::cancelled);
    EXPECT_FALSE(store->heldSends().first().approval);
}

TEST_F(GatewaySendTest, WhenTheReceiptCannotBeSavedTheOutcomeIsStillAudited)
{
    sender->during = [this] { store->database()->exec("ALTER TABLE loops RENAME TO loops_gone"); };
    EXPECT_EQ(sendFailure(approval()),
              QStringLiteral("Send finished but its receipt could not be saved. Check the conversation."));
    EXPECT_EQ(audit().last(), QStringLiteral("outcome: accepted"));
    EXPECT_EQ(claimState(), QStringLiteral("claimed"));
}

TEST_F(GatewaySendTest, AGatewayTokenIsRedeemedOnceForTheApprovedPayloadOnly)
{
    const SendRequest request{s1(), QStringLiteral("send"), std::nullopt, std::nullopt};
    GatewayToken token(QStringLiteral("key"), request.hash());
    SendRequest changed = request;
    changed.step.body += QLatin1Char('!');
    EXPECT_EQ(failure([&] { token.redeem(changed); }), QStringLiteral("Invalid or used gateway token."));
    EXPECT_FALSE(token.used());
    SendRequest restated = request;
    restated.step.why = QStringLiteral("Not part of the payload");
    restated.step.status = QStringLiteral("sending");
    token.redeem(restated);
    EXPECT_TRUE(token.used());
    EXPECT_EQ(failure([&] { token.redeem(request); }), QStringLiteral("Invalid or used gateway token."));
}

TEST_F(GatewaySendTest, RoutesAndFallbackProvenance)
{
    struct Case
    {
        QString channel, sender, action;
        SendRoute route;
    };
    const Case cases[] = {
        {QStringLiteral("slack"), QStringLiteral("x"), QStringLiteral("draft"), SendRoute::openInApp},
        {QStringLiteral("email"), QStringLiteral("x"), QStringLiteral("draft"), SendRoute::mailCompose},
        {QStringLiteral("email"), QStringLiteral("x"), QStringLiteral("send"), SendRoute::gmail},
        {QStringLiteral("text"), QStringLiteral("imessage"), QStringLiteral("send"), SendRoute::messages},
        {QStringLiteral("text"), kOwnerLine, QStringLiteral("send"), SendRoute::quo},
    };
    for (const Case &c : cases) {
        Step step = s1();
        step.channel = *channelFromWord(c.channel);
        step.sender = c.sender;
        EXPECT_EQ(routeOf(SendRequest{step, c.action, std::nullopt, std::nullopt}), c.route) << c.channel.toStdString();
    }
    Step step = s1();
    step.conversationID.reset();
    EXPECT_EQ(provenanceOf(SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}).first(),
              (PolicyKit::ProvenanceEntry{PolicyKit::ProvenanceSource::UserWords, QStringLiteral("S1"), std::nullopt}));
    step.runID = QStringLiteral("run-1");
    EXPECT_EQ(provenanceOf(SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}).first().source,
              PolicyKit::ProvenanceSource::ToolOutput);
    EXPECT_TRUE(
        provenanceOf(SendRequest{step, QStringLiteral("send"), std::nullopt, QList<PolicyKit::ProvenanceEntry>{}})
            .isEmpty());
}

// The second check, the claim and the record's save are the last ways a send can still be
// stopped; each leaves the step as it was, in memory and on disk, with no claim of its own.
TEST_F(GatewaySendTest, ARefusalAtTheSecondCheckOrTheClaimOrARecordNotSavedLeavesNothingBehind)
{
    const QString heldKey = PolicyKit::IdempotencyKey(QStringLiteral("L1"), QStringLiteral("S1"), 1).rawValue();
    struct Case
    {
        const char *name;
        std::function<void(GatewaySendTest &)> arrange;
        QString sentence;
        QString claimAfter;
    };
    const Case cases[] = {
        {"the policy changes its mind between the two checks",
         [](GatewaySendTest &t) {
             t.gateway->policy = [calls = 0](const Step &) mutable {
                 GatewayPolicy policy;
                 policy.revoked = ++calls > 1;
                 return policy;
             };
         },
         QStringLiteral("The grant was revoked."), QString()},
        // A claim already taken (by a send whose records were lost, say) is never taken again.
        {"the key is held by an accepted claim",
         [&heldKey](GatewaySendTest &t) {
             ASSERT_TRUE(t.store->saveClaiming({heldKey, QStringLiteral("sha256:earlier"), QStringLiteral("send")}));
             t.store->finishClaim(heldKey, QStringLiteral("accepted"));
         },
         PolicyKit::PolicyError(PolicyKit::PolicyError::Code::IdempotentReplay).message(), QStringLiteral("accepted")},
        {"the record cannot be written",
         [](GatewaySendTest &t) {
             t.store->database()->exec(
                 "CREATE TRIGGER refuse BEFORE UPDATE ON steps BEGIN SELECT RAISE(ABORT, 'disk full'); END");
         },
         QStringLiteral("Couldn't record the send, so nothing was sent."), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->database()->exec("DELETE FROM send_claims");
        store->database()->exec("DROP TRIGGER IF EXISTS refuse");
        gateway->policy = [](const Step &) { return GatewayPolicy(); };
        c.arrange(*this);
        EXPECT_EQ(sendFailure(approval()), c.sentence);
        EXPECT_TRUE(sender->tokens.isEmpty());
        EXPECT_EQ(claimState(), c.claimAfter);
        EXPECT_EQ(audit().last(), QStringLiteral("deny: ") + c.sentence);
        EXPECT_TRUE(gateway->inFlight().isEmpty());
        EXPECT_EQ(s1().status, QStringLiteral("pending"));
        EXPECT_TRUE(store->sendAttempts().isEmpty());
        store->database()->exec("DROP TRIGGER IF EXISTS refuse");
        open();
        EXPECT_EQ(s1().status, QStringLiteral("pending"));
        EXPECT_TRUE(store->sendAttempts().isEmpty());
        EXPECT_EQ(cell(*store, "SELECT count(*) FROM audit WHERE decision='allow'").intValue(), 0);
    }
    store->database()->exec("DELETE FROM send_claims");
    send(approval());
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    EXPECT_EQ(sender->sent.size(), 1);
}

TEST_F(GatewaySendTest, ARoutineAtAutoSendsItsCannedReplyAfterTheUndoHoldAndCountsApprovals)
{
    using namespace PolicyKit;
    governByAutoRoutine();
    const TrustKey key = autoKey();

    // The canned reply carries the routine's own provenance, so the hold is offered.
    EXPECT_EQ(gateway->preview(QStringLiteral("S1")).autoHold, Duration::seconds(30));
    EXPECT_EQ(sendFailure(std::nullopt), QStringLiteral("Held for undo.")); // no hold started yet
    HeldSend hold;
    hold.stepID = QStringLiteral("S1");
    hold.revision = 1;
    hold.heldSince = at(10);
    hold.releaseAt = at(40);
    store->setHeldSends({hold});
    clock.set(at(39));
    EXPECT_EQ(sendFailure(std::nullopt), QStringLiteral("Held for undo."));
    clock.set(at(40));
    send(std::nullopt);
    EXPECT_EQ(claimState(), QStringLiteral("accepted"));
    // Sends without an owner's approval never count on the ladder.
    EXPECT_EQ(store->trustLadder().record(key, QStringLiteral("v1")).cleanStreak(), 0);

    // An approved send of the routine's draft counts; the tenth clean one makes an offer that names
    // the routine version, and an edited approval withdraws it.
    store->trustLadder() = TrustLadder(10);
    for (int i = 0; i < 10; ++i)
        gateway->recordUserApproval(s1(), false);
    const QString offer = PromotionOffers::identifier(key, QStringLiteral("v1"));
    EXPECT_EQ(store->promotionOffers(), QSet<QString>{offer});
    EXPECT_EQ(PromotionOffers::key(offer), key);
    gateway->recordUserApproval(s1(), true);
    EXPECT_TRUE(store->promotionOffers().isEmpty());
    EXPECT_EQ(store->trustLadder().record(key, QStringLiteral("v1")).cleanStreak(), 0);
}

} // namespace
} // namespace GatewayTestsFile
