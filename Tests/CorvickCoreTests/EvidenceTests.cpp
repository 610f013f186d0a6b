// The owner's own messages settling a job's steps: drafts answered by hand, pasted drafts, playbook
// steps done outside the system, withdrawn siblings and the waits that follow.
#include "CorvickCore/Evidence/Evidence.hpp"
#include "WaitTestSupport.hpp"

namespace EvidenceTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

class Evidence : public Fixture
{
public:
    // A pending draft of the job to the tenant, written ten minutes before kAsked.
    static Step draft(const QString &id, const QString &body, const QString &to = kTenantPhone)
    {
        Step step = sentStep(id, body, to);
        step.status = QStringLiteral("pending");
        return step;
    }

    // The owner writes in a conversation; the ledger message's identifier comes back.
    QString ownerWrites(const QString &conversation, const QDateTime &at, const QString &text)
    {
        const QString handle = conversation == QLatin1String("vendor") ? kVendorPhone : kTenantPhone;
        observe(conversation, handle, {{at, text}}, true);
        return LedgerMessage::identifier(conversation, at, LedgerMessage::Direction::outbound, std::nullopt, text);
    }

    bool apply() { return applyEvidence(*store, QStringLiteral("L1"), kZone); }

    [[nodiscard]] QString status(const QString &id) const { return step(id) ? step(id)->status : QString(); }

    void setPlaybook(const QList<PlaybookRule> &rules, SlotSource source = SlotSource::memory)
    {
        ContextFrame frame;
        frame.playbook = Slot<QList<PlaybookRule>>{rules, source, 1, QString()};
        store->frames().insert(QStringLiteral("L1"), frame);
    }

    static PlaybookRule rule(const QString &id, const QString &action, std::optional<Relationship::Role> sendTo)
    {
        PlaybookRule rule;
        rule.id = id;
        rule.action = action;
        rule.sendTo = sendTo;
        return rule;
    }
};

TEST(EvidenceKeywords, RunsOfLettersAndNumbersOfFourOrMoreThatAreNotStopWords)
{
    const struct
    {
        QString body;
        QStringList words;
    } cases[] = {
        {QStringLiteral("Hello, could you fix the PLUMBING? Thanks!"), {QStringLiteral("plumbing")}},
        {QStringLiteral("yes thanks"), {}},
        {QStringLiteral("Please have this with your door, would that work"),
         {QStringLiteral("door"), QStringLiteral("work")}},
        {QStringLiteral("door\U0001F642knob door-knob invoice #1234"),
         {QStringLiteral("door"), QStringLiteral("knob"), QStringLiteral("door"), QStringLiteral("knob"),
          QStringLiteral("invoice"), QStringLiteral("1234")}},
        // A mark without a composed form stays inside its word; a decomposed accent composes.
        {QStringLiteral("q\u0323uit cafe\u0301s"), {QStringLiteral("q\u0323uit"), QStringLiteral("caf\u00E9s")}},
        // Four characters, not four UTF-16 units.
        {QStringLiteral("\U0001D41A\U0001D41B\U0001D41C ab\u00E9"), {}},
        {QStringLiteral("\U0001D41A\U0001D41B\U0001D41C\U0001D41D"),
         {QStringLiteral("\U0001D41A\U0001D41B\U0001D41C\U0001D41D")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Corvick::Evidence::keywords(c.body), c.words) << c.body.toStdString();
}

TEST_F(Evidence, ADraftTheOwnerSentByHandIsDoneAndItsSiblingsWithdrawn)
{
    Step vendorDraft = draft(QStringLiteral("V1"), QStringLiteral("Can you fix the garage door?"), kVendorPhone);
    addSteps({draft(QStringLiteral("D1"), QStringLiteral("Is Friday fine for the garage door repair?")),
              draft(QStringLiteral("D2"), QStringLiteral("Hello there"), kTenantPhone), vendorDraft, [] {
                  Step failed = draft(QStringLiteral("D3"), QStringLiteral("Other wording"));
                  failed.status = QStringLiteral("failed");
                  return failed;
              }()});
    store->editAllLoops([](QList<Loop> &loops) { loops[0].evaluatedAt = kAsked; });
    const QDateTime at = kAsked.addSecs(300);
    const QString message =
        ownerWrites(QStringLiteral("tenant"), at, QStringLiteral("Friday works for the Garage door?"));

    EXPECT_TRUE(apply());
    const Step &done = *step(QStringLiteral("D1"));
    EXPECT_EQ(done.status, QStringLiteral("doneByYou"));
    EXPECT_EQ(done.evidenceMessageID, message);
    EXPECT_EQ(done.evidenceNote, QStringLiteral("Done by you \u00B7 text to Contact, 3:10 PM"));
    EXPECT_FALSE(done.playbookRuleID);
    EXPECT_EQ(status(QStringLiteral("D2")), QStringLiteral("stale"));
    EXPECT_EQ(status(QStringLiteral("D3")), QStringLiteral("stale"));
    EXPECT_EQ(status(QStringLiteral("V1")), QStringLiteral("pending"));
    EXPECT_TRUE(job().reply.isEmpty());
    EXPECT_FALSE(job().evaluatedAt);
    // The draft asked the tenant something: the wait starts from the owner's message.
    ASSERT_TRUE(step(QStringLiteral("wait:D1")));
    EXPECT_EQ(step(QStringLiteral("wait:D1"))->createdAt, at);

    // Settled once: the next call finds nothing new and leaves the job's stamp alone.
    store->editAllLoops([](QList<Loop> &loops) { loops[0].evaluatedAt = kAsked; });
    EXPECT_FALSE(apply());
    EXPECT_EQ(job().evaluatedAt, kAsked);
    EXPECT_EQ(count(QStringLiteral("wait:D1")), 1);
}

TEST_F(Evidence, WhichOwnerMessagesCountForADraft)
{
    const QString body = QStringLiteral("Your plumbing repair is booked");
    struct Case
    {
        const char *name;
        qint64 secondsAfterDraft;
        QString conversation;
        QString text;
        std::function<void(Fixture &)> arrange;
        bool settles;
    };
    const auto acceptedSend = [](qint64 secondsAfterMessage) {
        return [secondsAfterMessage](Fixture &f) {
            SendAttempt attempt;
            attempt.outcome = SendOutcome::accepted;
            attempt.at = kAsked.addSecs(-600 + 60 + secondsAfterMessage);
            SendRequest request;
            request.action = QStringLiteral("send");
            request.step.to = kTenantPhone;
            request.step.body = QStringLiteral("Plumbings   fixed at the garage");
            attempt.request = request;
            f.store->setSendAttempts({attempt});
        };
    };
    const Case cases[] = {
        {"at the draft's time", 0, QStringLiteral("tenant"), QStringLiteral("Plumbing done at the garage"), {}, true},
        {"a second before", -1, QStringLiteral("tenant"), QStringLiteral("Plumbing done at the garage"), {}, false},
        {"before the job", -2 * 86400, QStringLiteral("tenant"), QStringLiteral("Plumbing at the garage"), {}, false},
        {"another letter case and a longer word",
         60,
         QStringLiteral("tenant"),
         QStringLiteral("PLUMBINGS fixed at the garage"),
         {},
         true},
        {"no keyword in common", 60, QStringLiteral("tenant"), QStringLiteral("Garage is fine now"), {}, false},
        {"another matter", 60, QStringLiteral("tenant"), QStringLiteral("Booked the sitter for Friday"), {}, false},
        {"a conversation without the recipient",
         60,
         QStringLiteral("vendor"),
         QStringLiteral("Plumbing repair at the garage"),
         {},
         false},
        {"the echo of an accepted send", 60, QStringLiteral("tenant"), QStringLiteral("Plumbings fixed at the garage"),
         acceptedSend(119), false},
        {"an accepted send two minutes away", 60, QStringLiteral("tenant"),
         QStringLiteral("Plumbings fixed at the garage"), acceptedSend(120), true},
    };
    for (const Case &c : cases) {
        SetUp();
        addSteps({draft(QStringLiteral("D1"), body)});
        if (c.arrange)
            c.arrange(*this);
        ownerWrites(c.conversation, kAsked.addSecs(-600 + c.secondsAfterDraft), c.text);
        EXPECT_EQ(apply(), c.settles) << c.name;
        EXPECT_EQ(status(QStringLiteral("D1")), c.settles ? QStringLiteral("doneByYou") : QStringLiteral("pending"))
            << c.name;
    }
}

TEST_F(Evidence, EachDraftIsSettledFromAConversationOfItsOwnRecipient)
{
    // One call, drafts to two recipients and the owner's messages in both conversations: that the
    // tenant's conversation does not reach the vendor decides nothing for the tenant's own draft,
    // nor for the vendor's draft in the vendor's conversation.
    addSteps({draft(QStringLiteral("V1"), QStringLiteral("Garage door repair"), kVendorPhone),
              draft(QStringLiteral("D1"), QStringLiteral("Garage door repair"))});
    const QString toTenant =
        ownerWrites(QStringLiteral("tenant"), kAsked.addSecs(60), QStringLiteral("The garage door is fixed"));
    const QString toVendor =
        ownerWrites(QStringLiteral("vendor"), kAsked.addSecs(120), QStringLiteral("Thanks for the garage door"));

    EXPECT_TRUE(apply());
    EXPECT_EQ(status(QStringLiteral("V1")), QStringLiteral("doneByYou"));
    EXPECT_EQ(step(QStringLiteral("V1"))->evidenceMessageID, toVendor);
    EXPECT_EQ(status(QStringLiteral("D1")), QStringLiteral("doneByYou"));
    EXPECT_EQ(step(QStringLiteral("D1"))->evidenceMessageID, toTenant);
}

TEST_F(Evidence, OneMessageSettlesOneDraftAndAWithdrawnDraftCanStillBeSettled)
{
    addSteps({draft(QStringLiteral("D1"), QStringLiteral("Garage door parts ordered")),
              draft(QStringLiteral("D2"), QStringLiteral("Garage door fixed tomorrow")),
              draft(QStringLiteral("D3"), QStringLiteral("Thanks, yes"))});
    const QString first = ownerWrites(QStringLiteral("tenant"), kAsked, QStringLiteral("garage door news"));
    const QString second =
        ownerWrites(QStringLiteral("tenant"), kAsked.addSecs(60), QStringLiteral("the door gets fixed tomorrow"));

    EXPECT_TRUE(apply());
    // D1 takes the first message and withdraws D2, which then takes the second one; D3 has no
    // keyword and is only withdrawn.
    EXPECT_EQ(step(QStringLiteral("D1"))->evidenceMessageID, first);
    EXPECT_EQ(status(QStringLiteral("D2")), QStringLiteral("doneByYou"));
    EXPECT_EQ(step(QStringLiteral("D2"))->evidenceMessageID, second);
    EXPECT_EQ(status(QStringLiteral("D3")), QStringLiteral("stale"));
}

TEST_F(Evidence, SentAndDoneStepsAreNeverTouched)
{
    Step sent = sentStep(QStringLiteral("S1"), QStringLiteral("Garage door fixed"));
    Step done = draft(QStringLiteral("S2"), QStringLiteral("Garage door fixed"));
    done.status = QStringLiteral("doneByYou");
    done.evidenceNote = QStringLiteral("earlier");
    addSteps({sent, done});
    ownerWrites(QStringLiteral("tenant"), kAsked, QStringLiteral("Garage door fixed"));
    EXPECT_FALSE(apply());
    EXPECT_EQ(status(QStringLiteral("S1")), QStringLiteral("sent"));
    EXPECT_EQ(step(QStringLiteral("S2"))->evidenceNote, QStringLiteral("earlier"));
}

TEST_F(Evidence, PastedSlackAndBasecampDraftsAreSettledByTheirExactText)
{
    auto opened = [](const QString &id, Channel channel, const QString &body) {
        Step step = draft(id, body);
        step.status = QStringLiteral("opened");
        step.channel = channel;
        step.conversationID = QStringLiteral("tenant");
        step.decidedAt = kAsked;
        return step;
    };
    Step textDraft = opened(QStringLiteral("T1"), Channel::text, QStringLiteral("We\u2019re on it"));
    addSteps({opened(QStringLiteral("O1"), Channel::slack, QStringLiteral("We\u2019re on it,\n\"today\"")),
              opened(QStringLiteral("O2"), Channel::basecamp, QStringLiteral("Ticket closed")),
              opened(QStringLiteral("O3"), Channel::slack, QStringLiteral("Tomorrow then")),
              opened(QStringLiteral("O4"), Channel::slack, QStringLiteral("Later then")), textDraft});
    const QString pasted =
        ownerWrites(QStringLiteral("tenant"), kAsked.addSecs(5), QStringLiteral("We're   on it, \u201Ctoday\u201D"));
    ownerWrites(QStringLiteral("tenant"), kAsked, QStringLiteral("Ticket closed"));
    ownerWrites(QStringLiteral("tenant"), kAsked.addSecs(6), QStringLiteral("tomorrow then"));
    ownerWrites(QStringLiteral("tenant"), kAsked.addSecs(-1), QStringLiteral("Later then"));
    ownerWrites(QStringLiteral("tenant"), kAsked.addSecs(7), QStringLiteral("We\u2019re on it"));

    EXPECT_TRUE(apply());
    EXPECT_EQ(status(QStringLiteral("O1")), QStringLiteral("doneByYou"));
    EXPECT_EQ(step(QStringLiteral("O1"))->evidenceMessageID, pasted);
    EXPECT_EQ(step(QStringLiteral("O1"))->evidenceNote, QStringLiteral("Done by you \u00B7 Slack"));
    EXPECT_EQ(status(QStringLiteral("O2")), QStringLiteral("doneByYou")); // exactly at the decision
    EXPECT_EQ(step(QStringLiteral("O2"))->evidenceNote, QStringLiteral("Done by you \u00B7 Basecamp"));
    EXPECT_EQ(status(QStringLiteral("O3")), QStringLiteral("opened")); // letter case differs
    EXPECT_EQ(status(QStringLiteral("O4")), QStringLiteral("opened")); // pasted before it was handed over
    EXPECT_EQ(status(QStringLiteral("T1")), QStringLiteral("opened")); // only Slack and Basecamp
}

TEST_F(Evidence, APlaybookStepDoneOutsideIsRecordedOncePerRule)
{
    setPlaybook({rule(QStringLiteral("R1"), QStringLiteral("Tell the tenant"), Relationship::Role::tenant),
                 rule(QStringLiteral("R2"), QStringLiteral("Ask the vendor"), Relationship::Role::vendor)});
    const QDateTime at = kAsked.addSecs(120);
    const QString message = ownerWrites(QStringLiteral("tenant"), at, QStringLiteral("The garage door is fixed"));

    EXPECT_TRUE(apply());
    ASSERT_EQ(store->steps().size(), 1);
    const Step result = store->steps().first();
    EXPECT_EQ(result.id.size(), 36);
    EXPECT_EQ(result.id, result.id.toUpper());
    EXPECT_EQ(result.kind, StepKind::result);
    EXPECT_EQ(result.revision, 1);
    EXPECT_EQ(result.status, QStringLiteral("doneByYou"));
    EXPECT_EQ(result.by, QStringLiteral("You"));
    EXPECT_EQ(result.channel, Channel::text);
    EXPECT_EQ(result.to, kTenantPhone);
    EXPECT_EQ(result.subject, QStringLiteral("Tell the tenant"));
    EXPECT_EQ(result.body, QStringLiteral("The garage door is fixed"));
    EXPECT_EQ(result.why, QStringLiteral("Completed outside Corvick"));
    EXPECT_EQ(result.evidenceMessageID, message);
    EXPECT_EQ(result.evidenceNote, QStringLiteral("Done by you \u00B7 text to Tina Tenant, 3:07 PM"));
    EXPECT_EQ(result.playbookRuleID, QStringLiteral("R1"));
    EXPECT_EQ(result.loopID, QStringLiteral("L1"));
    EXPECT_EQ(result.createdAt, at);
    EXPECT_TRUE(result.sender.isEmpty() && result.dependsOn.isEmpty() && result.destinations.isEmpty());
    EXPECT_FALSE(result.decidedAt || result.conversationID || result.wait || result.partyVersions);

    // R1 is covered now; R2 goes to the vendor, to whom the owner wrote nothing.
    EXPECT_FALSE(apply());
    EXPECT_EQ(store->steps().size(), 1);
}

TEST_F(Evidence, WhenAPlaybookRuleCreatesNoStep)
{
    struct Case
    {
        const char *name;
        QList<PlaybookRule> rules;
        SlotSource source;
        bool pendingDraft;
        bool evidenceTaken = false;
    };
    const Case cases[] = {
        {"no role to send to",
         {rule(QStringLiteral("R1"), QStringLiteral("Tell"), std::nullopt)},
         SlotSource::memory,
         false},
        {"a provisional playbook",
         {rule(QStringLiteral("R1"), QStringLiteral("Tell"), Relationship::Role::tenant)},
         SlotSource::provisional,
         false},
        {"covered by a sent step's subject",
         {rule(QStringLiteral("R1"), QStringLiteral("Garage door fixed"), Relationship::Role::tenant)},
         SlotSource::memory,
         false},
        {"a draft still open",
         {rule(QStringLiteral("R1"), QStringLiteral("Tell"), Relationship::Role::tenant)},
         SlotSource::memory,
         true},
        {"the message already shows another step done",
         {rule(QStringLiteral("R1"), QStringLiteral("Tell"), Relationship::Role::tenant)},
         SlotSource::memory,
         false,
         true},
    };
    for (const Case &c : cases) {
        SetUp();
        setPlaybook(c.rules, c.source);
        Step sent = sentStep(QStringLiteral("S1"), QStringLiteral("Garage door fixed"));
        sent.subject = QStringLiteral("Garage door fixed");
        addSteps({sent});
        if (c.pendingDraft)
            addSteps({draft(QStringLiteral("D1"), QStringLiteral("Unrelated words"), kVendorPhone)});
        const QString message =
            ownerWrites(QStringLiteral("tenant"), kAsked, QStringLiteral("The garage door is fixed"));
        if (c.evidenceTaken)
            store->editAllSteps([&](QList<Step> &steps) { steps[0].evidenceMessageID = message; });
        EXPECT_FALSE(apply()) << c.name;
        EXPECT_FALSE(std::any_of(store->steps().begin(), store->steps().end(), [](const Step &s) {
            return s.kind == StepKind::result;
        })) << c.name;
    }
}

TEST_F(Evidence, ADraftDoneByHandTakesTheOpenRuleWhenItGoesToThePartyOfTheRole)
{
    setPlaybook({rule(QStringLiteral("R1"), QStringLiteral("Tell the tenant"), Relationship::Role::tenant)});
    addSteps({draft(QStringLiteral("D1"), QStringLiteral("The garage door is fixed"))});
    ownerWrites(QStringLiteral("tenant"), kAsked, QStringLiteral("The garage door is fixed"));

    EXPECT_TRUE(apply());
    EXPECT_EQ(store->steps().size(), 1); // no result step beside the open draft
    EXPECT_EQ(step(QStringLiteral("D1"))->playbookRuleID, QStringLiteral("R1"));
    // The rule is covered from then on.
    EXPECT_FALSE(apply());
    EXPECT_EQ(store->steps().size(), 1);

    // A draft to someone who is not the rule's party settles without the rule.
    SetUp();
    setPlaybook({rule(QStringLiteral("R1"), QStringLiteral("Tell the vendor"), Relationship::Role::vendor)});
    addSteps({draft(QStringLiteral("D1"), QStringLiteral("The garage door is fixed"))});
    ownerWrites(QStringLiteral("tenant"), kAsked, QStringLiteral("The garage door is fixed"));
    EXPECT_TRUE(apply());
    EXPECT_EQ(status(QStringLiteral("D1")), QStringLiteral("doneByYou"));
    EXPECT_FALSE(step(QStringLiteral("D1"))->playbookRuleID);
}

TEST_F(Evidence, NothingHappensOnAReadOnlyStoreOrForAnUnknownJob)
{
    addSteps({draft(QStringLiteral("D1"), QStringLiteral("Is the garage door fixed?"))});
    ownerWrites(QStringLiteral("tenant"), kAsked, QStringLiteral("Is the garage door fixed?"));
    EXPECT_FALSE(applyEvidence(*store, QStringLiteral("nope"), kZone));
    store->block(QStringLiteral("locked"));
    EXPECT_FALSE(apply());
    EXPECT_EQ(status(QStringLiteral("D1")), QStringLiteral("pending"));
    EXPECT_EQ(store->steps().size(), 1);
}

TEST_F(Evidence, AStepDoneEarlierStillGetsItsWaitFromItsEvidence)
{
    const QDateTime at = kAsked.addSecs(30);
    const QString message = ownerWrites(QStringLiteral("tenant"), at, QStringLiteral("Can you open the garage?"));
    Step done = draft(QStringLiteral("D1"), QStringLiteral("Can you open the garage?"));
    done.status = QStringLiteral("doneByYou");
    done.evidenceMessageID = message;
    Step decided = draft(QStringLiteral("D2"), QStringLiteral("Is the door still stuck?"));
    decided.status = QStringLiteral("doneByYou");
    decided.decidedAt = kAsked.addSecs(90);
    addSteps({done, decided});

    EXPECT_FALSE(apply()); // nothing changed, and yet the waits are asked for
    ASSERT_TRUE(step(QStringLiteral("wait:D1")));
    EXPECT_EQ(step(QStringLiteral("wait:D1"))->createdAt, at);
    ASSERT_TRUE(step(QStringLiteral("wait:D2")));
    EXPECT_EQ(step(QStringLiteral("wait:D2"))->createdAt, kAsked.addSecs(90));
}

} // namespace
} // namespace EvidenceTestsFile
