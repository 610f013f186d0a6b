// The store's ledger faces: a job's ledger, its conversation view, its freshness, and the preview
// ledger of a conversation without a job.
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Ledger/LoopFreshness.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "LedgerTestSupport.hpp"

#include <gtest/gtest.h>

namespace StoreLedgerTestsFile {
namespace {

using namespace Corvick;

using LedgerTest::kT0;
using LedgerTest::thread;

// Takes minutes where the shared helper takes seconds, counted from kT0: 5 becomes 300, and -10
// becomes -600, ten minutes before kT0.
Entry entry(int minutes, Entry::Who who, QString text, std::optional<QString> name = std::nullopt)
{
    return LedgerTest::entry(minutes * 60, who, std::move(text), std::move(name));
}

// Joins each message's text and party as "text@party", with "-" for a message without a party. One
// list comparison then checks texts, order and parties together, as in "owner says hi@-".
QStringList texts(const QList<LedgerMessage> &messages)
{
    QStringList out;
    for (const LedgerMessage &m : messages)
        out.append(m.text + QLatin1Char('@') + m.partyID.value_or(QStringLiteral("-")));
    return out;
}

using StoreLedger = LedgerTest::StoreFixture;

// Sets the two readings of one job side by side: the ledger, which picks messages by subject, and
// the conversation view, which takes them all. The fixture alias shares its name with the store's
// ledger code, so calls to the latter are written Corvick::StoreLedger.
TEST_F(StoreLedger, ConversationViewShowsEverythingOfTheJobsOwnConversations)
{
    // The job's own thread is a group whose members write from their own numbers; Bob is a party
    // reached by his phone, and Carol's shared conversation names the garage.
    store->observe(
        thread(QStringLiteral("own"), QStringLiteral("group"),
               {entry(-10, Entry::Who::them, QStringLiteral("before the job"), QStringLiteral("+1 555 222 3333")),
                entry(5, Entry::Who::them, QStringLiteral("unrelated words here"), QStringLiteral("+1 555 222 3333")),
                entry(5, Entry::Who::me, QStringLiteral("owner says hi")),
                entry(6, Entry::Who::them, QStringLiteral("x"), QStringLiteral("carol@example.com"))},
               {QStringLiteral("5552223333")}));
    // The job does not list this conversation. It is reached only through Carol's address, which
    // is also one of the job's parties.
    store->observe(thread(QStringLiteral("carol"), QStringLiteral("carol@example.com"),
                          {entry(7, Entry::Who::them, QStringLiteral("garage door?"))},
                          {QStringLiteral("carol@example.com")}));
    Loop loop;
    loop.id = QStringLiteral("L");
    // Puts the group's first message, at minute -10, before the job's creation.
    loop.createdAt = kT0;
    loop.conversationIDs = {QStringLiteral("own")};
    // Of the five messages only Carol's "garage door?" contains these words.
    loop.subjectText = QStringLiteral("garage door");
    // The order matters below: index 0 is Bob and index 1 is Carol. Bob's key has bare digits
    // while the group's entries write "+1 555 222 3333", so the match has to work across both
    // spellings.
    loop.parties =
        QList<LoopParty>{Parties::make(std::nullopt, QStringLiteral("phone:5552223333"), QStringLiteral("Bob"),
                                       Relationship::Role::vendor, LoopParty::LinkedBy::sender, 1, true),
                         Parties::make(std::nullopt, QStringLiteral("email:carol@example.com"), QStringLiteral("Carol"),
                                       Relationship::Role::tenant, LoopParty::LinkedBy::sender, 1, true)};
    store->setLoops({loop});

    // None of the group's four messages gets in, though the job lists that conversation: one is
    // older than the job and the others do not name the subject. Carol's message does name it and
    // carries her party.
    EXPECT_EQ(texts(Corvick::StoreLedger::ledger(*store, loop)),
              QStringList{QStringLiteral("garage door?@") + loop.parties->at(1).id});
    // The identifiers are made by Parties::make, so they are read back from the job instead of
    // being written out.
    const QString bob = loop.parties->at(0).id;
    const QString carol = loop.parties->at(1).id;
    // Older than the job and off the subject, yet shown; the inbound ones by their sender's number
    // or address, the owner's own message keeps its values; the same time sorts by identifier.
    const QList<LedgerMessage> view = Corvick::StoreLedger::conversationMessages(*store, loop);
    // Five messages are expected, four from the group and one from Carol's conversation, at
    // minutes -10, 5, 5, 6 and 7.
    QStringList shown = texts(view);
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown[0], QStringLiteral("before the job@") + bob);
    // Two messages share minute 5, so their identifiers decide the order. The test does not assume
    // which comes first: it checks that the identifiers ascend and compares the two texts as a
    // set.
    EXPECT_TRUE(view[1].id < view[2].id);
    EXPECT_EQ(QSet<QString>({shown[1], shown[2]}),
              QSet<QString>({QStringLiteral("unrelated words here@") + bob, QStringLiteral("owner says hi@-")}));
    // Written in the group but from Carol's address, so it counts as hers: the sender decides the
    // party, not the conversation.
    EXPECT_EQ(shown[3], QStringLiteral("x@") + carol);
    EXPECT_EQ(shown[4], QStringLiteral("garage door?@") + carol);
}

TEST_F(StoreLedger, WhatWentOutForTheJobIsInItsLedgerWhateverItsWords)
{
    // A stranger asks on Messages; the reply, moved to the phone line, opens that conversation
    // and never names the matter.
    const QString reply = QStringLiteral("Hi, thanks for reaching out. We can come take a look Tuesday morning.");
    store->observe(thread(QStringLiteral("imsg"), QStringLiteral("+15553334444"),
                          {entry(1, Entry::Who::them, QStringLiteral("Can you quote a leaking water heater?"))},
                          {QStringLiteral("+15553334444")}));
    // The same number in a second conversation, whose only message is the owner's reply, one
    // minute after the question.
    store->observe(thread(QStringLiteral("quo"), QStringLiteral("+15553334444"), {entry(2, Entry::Who::me, reply)},
                          {QStringLiteral("+15553334444")}));
    Loop loop;
    loop.id = QStringLiteral("L");
    loop.createdAt = kT0;
    // The job lists both conversations, yet that alone does not bring the reply in: the cases
    // without a matching send expect only the question.
    loop.conversationIDs = {QStringLiteral("imsg"), QStringLiteral("quo")};
    loop.subjectText = QStringLiteral("Quote request: leaking water heater");
    store->setLoops({loop});
    // Builds one send attempt that fits the reply in time (minute 2), recipient and body. Only the
    // job it was sent for varies, so any difference between the cases comes from loopID.
    const auto sentBy = [&](const QString &loopID) {
        SendAttempt attempt;
        attempt.at = kT0.addSecs(2 * 60);
        SendRequest request;
        request.action = QStringLiteral("send");
        request.step.loopID = loopID;
        request.step.to = QStringLiteral("+15553334444");
        request.step.body = reply;
        attempt.request = request;
        return QList<SendAttempt>{attempt};
    };
    // The job has no parties, so each expected text ends in "@-".
    const QString asked = QStringLiteral("Can you quote a leaking water heater?@-");
    struct Case
    {
        const char *name;
        QList<SendAttempt> attempts;
        QStringList ledger;
    };
    const Case cases[] = {
        {"sent for this job", sentBy(QStringLiteral("L")), {asked, reply + QStringLiteral("@-")}},
        {"sent for another job", sentBy(QStringLiteral("other")), {asked}},
        {"nothing sent", {}, {asked}},
    };
    for (const Case &c : cases) {
        // Each case must start from its own attempts alone. If the first case's attempt stayed in
        // the store, the reply would also appear in the two cases that expect it to be absent.
        store->setSendAttempts(c.attempts);
        EXPECT_EQ(texts(Corvick::StoreLedger::ledger(*store, loop)), c.ledger) << c.name;
    }
}

// One job is changed step by step, and each check builds on the state left by the one before, so
// the order of the statements matters.
TEST_F(StoreLedger, FreshnessComparesActivityWithTheLastEvaluation)
{
    // Both conversations belong to the same number, with activity at minute 5 here and minute 9 in
    // "shared". The job lists only this one.
    store->observe(thread(QStringLiteral("own"), QStringLiteral("5552223333"),
                          {entry(5, Entry::Who::them, QStringLiteral("hi"))}, {QStringLiteral("5552223333")}));
    store->observe(thread(QStringLiteral("shared"), QStringLiteral("5552223333"),
                          {entry(9, Entry::Who::them, QStringLiteral("yo"))}, {QStringLiteral("5552223333")}));
    Loop loop;
    loop.id = QStringLiteral("L");
    loop.conversationIDs = {QStringLiteral("own")};
    EXPECT_FALSE(Corvick::StoreLedger::isFresh(*store, loop)); // never evaluated
    // Minute 5 equals the activity of "own". The activity at minute 9 does not count yet, because
    // the job has no party that would bring "shared" in.
    loop.evaluatedAt = kT0.addSecs(5 * 60);
    EXPECT_TRUE(Corvick::StoreLedger::isFresh(*store, loop)); // activity equal to the evaluation
    // The party's number now links the job to "shared", whose minute 9 is later than the
    // evaluation at minute 5.
    loop.parties = QList<LoopParty>{Parties::make(std::nullopt, QStringLiteral("phone:5552223333"), QStringLiteral("B"),
                                                  std::nullopt, LoopParty::LinkedBy::sender, 1, false)};
    EXPECT_FALSE(Corvick::StoreLedger::isFresh(*store, loop)); // the shared conversation moved on
    store->editConversations([](QList<Conversation> &list) { list[0].lastOutboundAt = kT0.addDays(1); });
    // Moved to minute 9 to cover the inbound activity of both conversations, so only the outbound
    // time a day later can make the job stale.
    loop.evaluatedAt = kT0.addSecs(9 * 60);
    EXPECT_FALSE(Corvick::StoreLedger::isFresh(*store, loop)); // the owner's own later message counts too
    // With no conversation of its own the job counts as fresh, even though its party is still set.
    loop.conversationIDs.clear();
    EXPECT_TRUE(Corvick::StoreLedger::isFresh(*store, loop));
}

// Asks the same question in three ways: through the store, from the job's collected conversations,
// and with a FreshnessCheck over the store's times and index. Every case expects the same answer
// from all three, so a change to one rule has to be made in each.
TEST_F(StoreLedger, FreshnessReadInPlaceAgreesWithTheJobsListedConversations)
{
    store->observe(thread(QStringLiteral("own"), QStringLiteral("5552223333"),
                          {entry(5, Entry::Who::them, QStringLiteral("hi"))}, {QStringLiteral("5552223333")}));
    store->observe(thread(QStringLiteral("shared"), QStringLiteral("5552223333"),
                          {entry(9, Entry::Who::them, QStringLiteral("yo"))}, {QStringLiteral("5552223333")}));
    // A conversation with no times at all, one whose only time is the owner's, and one with two records.
    store->editConversations([](QList<Conversation> &list) {
        Conversation quiet;
        quiet.id = QStringLiteral("quiet");
        list.append(quiet);
        Conversation outbound;
        outbound.id = QStringLiteral("outbound");
        outbound.lastOutboundAt = kT0.addSecs(20 * 60);
        list.append(outbound);
        // Two records of one identifier, the later one newer.
        Conversation twice;
        // append() copies, so the first record keeps having no time and only the second gets
        // minute 30.
        twice.id = QStringLiteral("twice");
        list.append(twice);
        twice.lastActivityAt = kT0.addSecs(30 * 60);
        list.append(twice);
    });
    const LoopParty bob = Parties::make(std::nullopt, QStringLiteral("phone:5552223333"), QStringLiteral("B"),
                                        std::nullopt, LoopParty::LinkedBy::sender, 1, false);
    // A copy of bob that differs only in the removed flag, so the two party cases show what the
    // flag alone does.
    LoopParty removed = bob;
    removed.removed = true;

    struct Case
    {
        const char *name;
        QStringList conversationIDs;
        std::optional<QDateTime> evaluatedAt;
        std::optional<QList<LoopParty>> parties;
        bool fresh;
    };
    // With "own" active at minute 5, an evaluation at minute 6 is fresh and one at minute 4 is
    // not; adding bob brings in minute 9 and makes minute 6 stale. "twice", evaluated at minute
    // 20, is stale through its second record at minute 30, which a lookup stopping at the first
    // would miss. A job never evaluated is stale if it has a conversation with activity and fresh
    // if it has none.
    const QList<Case> cases{
        {"own, evaluated after", {"own"}, kT0.addSecs(6 * 60), std::nullopt, true},
        {"own, evaluated before", {"own"}, kT0.addSecs(4 * 60), std::nullopt, false},
        {"a party's shared conversation moved on", {"own"}, kT0.addSecs(6 * 60), QList<LoopParty>{bob}, false},
        {"a removed party's conversation does not count",
         {"own"},
         kT0.addSecs(6 * 60),
         QList<LoopParty>{removed},
         true},
        {"no times count as the distant past", {"quiet"}, kT0, std::nullopt, true},
        {"evaluated before the distant past", {"quiet"}, Fmt::distantPast().addDays(-1), std::nullopt, false},
        {"the owner's later message", {"own", "outbound"}, kT0.addSecs(10 * 60), std::nullopt, false},
        {"an unknown conversation", {"gone"}, kT0, std::nullopt, true},
        {"any record of the identifier", {"twice"}, kT0.addSecs(20 * 60), std::nullopt, false},
        {"never evaluated", {"own"}, std::nullopt, std::nullopt, false},
        {"no conversations", {}, std::nullopt, std::nullopt, true},
    };
    for (const Case &c : cases) {
        // A new job for each case, so no party or evaluation time carries over from the previous
        // one.
        Loop loop;
        loop.id = QStringLiteral("L");
        loop.conversationIDs = c.conversationIDs;
        loop.evaluatedAt = c.evaluatedAt;
        loop.parties = c.parties;
        EXPECT_EQ(Corvick::StoreLedger::isFresh(*store, loop), c.fresh) << c.name;
        EXPECT_EQ(LoopLedger::isFresh(loop, Corvick::StoreParties::partyConversations(*store, loop)), c.fresh)
            << c.name;
        const LoopLedger::ConversationTimes times = LoopLedger::ConversationTimes::of(store->conversations());
        // Built without the job, from the times and the store's endpoints, projects and
        // conversation index; the job is only passed in when asking.
        const LoopLedger::FreshnessCheck check(times, store->endpoints(), store->projects(),
                                               store->conversationIndex());
        EXPECT_EQ(check.isFresh(loop), c.fresh) << c.name;
    }
}

// There is no Loop here and the store is not used: the thread, the frame and the lists passed in
// are all the preview has to work with.
TEST_F(StoreLedger, PreviewBuildsTheLedgerOfAJobNotYetMade)
{
    // The spaces around the value are deliberate. The participant below says "slack:U1" without
    // them, and the two still have to match.
    const Endpoint slack(std::nullopt, Endpoint::Kind::handle, QStringLiteral("  slack:U1 "));
    const QList<Endpoint> endpoints = {slack};
    Conversation shared;
    shared.id = QStringLiteral("shared");
    // This participant is the only link between the preview and "shared", whose messages are not
    // in the thread.
    shared.participantIDs = {slack.id};
    Conversation own;
    // The same identifier as the thread below, which makes this the thread's own conversation. It
    // has no participants.
    own.id = QStringLiteral("t");
    const QList<Conversation> conversations = {own, shared};
    const ThreadCtx t = thread(QStringLiteral("t"), QStringLiteral("x"),
                               {entry(0, Entry::Who::them, QStringLiteral("roof leak")),
                                entry(2, Entry::Who::them, QStringLiteral("the roof again"))},
                               {});
    // Leaves role and party unset, so the values checked further down must have been filled in by
    // the preview.
    auto message = [](QString id, QString conversation, int minutes, QString text) {
        LedgerMessage m;
        m.id = std::move(id);
        m.conversationID = std::move(conversation);
        m.at = kT0.addSecs(minutes * 60);
        m.text = std::move(text);
        return m;
    };
    const QList<LedgerMessage> messages = {
        message(QStringLiteral("a"), QStringLiteral("t"), 0, QStringLiteral("roof leak")),
        message(QStringLiteral("b"), QStringLiteral("shared"), -1, QStringLiteral("roof")),
        message(QStringLiteral("c"), QStringLiteral("shared"), 1, QStringLiteral("roof tiles")),
        message(QStringLiteral("d"), QStringLiteral("shared"), 3, QStringLiteral("hello"))};
    ContextFrame frame;
    Participant p;
    p.name = QStringLiteral("U");
    p.endpoint = QStringLiteral("slack:U1");
    p.role = Relationship::Role::vendor;
    // Names the people involved, as the parties would for an existing job. The vendor role given
    // here is the one expected on the shared messages.
    frame.who = Slot<QList<Participant>>{{p}, SlotSource::conversation, 0.5, QString()};
    const QList<LedgerMessage> ledger =
        LoopLedger::preview(t, frame, conversations, messages, endpoints, ProjectIndex{});
    QStringList ids;
    for (const LedgerMessage &m : ledger)
        ids.append(m.id);
    // "b" is older than the thread; "d" is a short follow-up after "c" named the roof.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    // "c" came from the shared conversation, so it takes the role of the participant whose
    // endpoint matched.
    EXPECT_EQ(ledger[1].role, Relationship::Role::vendor);
    // "d" is from the same endpoint, so both carry one party, and the next check makes sure that
    // it is a real identifier and not two empty values agreeing.
    EXPECT_EQ(ledger[2].partyID, ledger[1].partyID);
    EXPECT_TRUE(ledger[1].partyID && !ledger[1].partyID->isEmpty());
    // The thread's own message has no party, as its conversation lists no participants.
    EXPECT_FALSE(ledger[0].partyID);

    // Without entries the preview starts now: only messages from now on are looked up.
    ThreadCtx empty = t;
    empty.entries.clear();
    // All four messages lie within minutes of kT0, before now, so even "a" from the thread's own
    // conversation is left out.
    EXPECT_TRUE(LoopLedger::preview(empty, frame, conversations, messages, endpoints, ProjectIndex{}).isEmpty());
}

} // namespace
} // namespace StoreLedgerTestsFile
