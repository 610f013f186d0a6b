// Observing collected threads: ledger, endpoints, activity versions and own replies, and the
// drafts that new activity overtakes.
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "LedgerTestSupport.hpp"

#include <gtest/gtest.h>

namespace StoreObserveTestsFile {
namespace {

using namespace Corvick;

using LedgerTest::entry;
using LedgerTest::kT0;

ThreadCtx thread(QList<Entry> entries, QStringList participants = {QStringLiteral(" +1 (555) 123-4567 ")})
{
    return LedgerTest::thread(QStringLiteral("chat42"), QStringLiteral("+15551234567"), std::move(entries),
                              std::move(participants));
}

class StoreObserve : public LedgerTest::StoreFixture
{
protected:
    Step pendingDraft(QString id, QMap<QString, qint64> versions, QMap<QString, QDateTime> activity)
    {
        Step step;
        step.id = std::move(id);
        step.status = QStringLiteral("pending");
        if (!versions.isEmpty())
            step.partyVersions = versions;
        if (!activity.isEmpty())
            step.partyActivityAt = activity;
        return step;
    }
};

TEST_F(StoreObserve, NewConversationTakesEndpointsActivityAndOwnReply)
{
    const ThreadCtx t =
        thread({entry(0, Entry::Who::them, QStringLiteral("hi")), entry(60, Entry::Who::call, QStringLiteral("missed")),
                entry(30, Entry::Who::them, QStringLiteral("late"), QStringLiteral("Al")),
                entry(90, Entry::Who::me, QStringLiteral("On my way"))},
               {QStringLiteral(" +1 (555) 123-4567 "), QStringLiteral("  "), QStringLiteral("555.123.4567"),
                QStringLiteral("Bob@Example.com")});
    const Conversation c = store->observe(t);
    EXPECT_EQ(c.participantIDs,
              (QStringList{QStringLiteral("phone:5551234567"), QStringLiteral("email:bob@example.com")}));
    ASSERT_EQ(store->endpoints().size(), 2);
    EXPECT_EQ(store->endpoints()[0].value, QStringLiteral(" +1 (555) 123-4567 ")); // kept as received
    EXPECT_EQ(store->endpoints()[0].resolution, Endpoint::Resolution::unresolved);
    EXPECT_EQ(c.activityVersion, 1);
    // The last inbound entry in list order, not the latest time.
    EXPECT_EQ(c.lastActivityAt, kT0.addSecs(30));
    EXPECT_EQ(c.lastActivityFingerprint,
              Text::numberText(double(kT0.addSecs(30).toMSecsSinceEpoch()) / 1000) + QStringLiteral("|them|Al|late"));
    EXPECT_EQ(c.lastOutboundAt, kT0.addSecs(90));
    EXPECT_EQ(c.account, QStringLiteral("imessage"));
    EXPECT_EQ(store->messageIndex().size(), 4);
    EXPECT_EQ(store->conversations().size(), 1);
}

TEST_F(StoreObserve, ActivityVersionMovesOnlyOnNewActivityFromTheOtherSide)
{
    store->observe(thread({entry(0, Entry::Who::them, QStringLiteral("hi"))}));
    struct Round
    {
        const char *name;
        QList<Entry> entries;
        qint64 version;
        int activitySeconds;
    };
    const Round rounds[] = {
        {"same thread again", {entry(0, Entry::Who::them, QStringLiteral("hi"))}, 1, 0},
        {"own reply only",
         {entry(0, Entry::Who::them, QStringLiteral("hi")), entry(5, Entry::Who::me, QStringLiteral("yo"))},
         1,
         0},
        {"other text, same time", {entry(0, Entry::Who::them, QStringLiteral("hi!"))}, 2, 0},
        {"older thread", {entry(-50, Entry::Who::them, QStringLiteral("old"))}, 2, 0},
        {"a call later", {entry(20, Entry::Who::call, QStringLiteral(""))}, 3, 20},
        {"a second message at the same time",
         {entry(20, Entry::Who::call, QString()), entry(20, Entry::Who::them, QStringLiteral("x"))},
         4,
         20},
    };
    for (const Round &s : rounds) {
        const Conversation c = store->observe(thread(s.entries));
        EXPECT_EQ(c.activityVersion, s.version) << s.name;
        EXPECT_EQ(c.lastActivityAt, kT0.addSecs(s.activitySeconds)) << s.name;
    }
    // The older thread left the fingerprint alone; the own reply moved lastOutboundAt forward only.
    EXPECT_EQ(store->conversations().first().lastOutboundAt, kT0.addSecs(5));
    store->observe(thread({entry(1, Entry::Who::me, QStringLiteral("earlier"))}));
    EXPECT_EQ(store->conversations().first().lastOutboundAt, kT0.addSecs(5));
}

Entry keyed(qint64 seconds, Entry::Who who, QString text, QString key)
{
    Entry e = entry(seconds, who, std::move(text));
    e.key = std::move(key);
    return e;
}

QStringList ledgerTexts(Store &store)
{
    QStringList texts;
    for (const LedgerMessage &message : store.messageIndex().all())
        texts.append(message.text);
    texts.sort();
    return texts;
}

// An item its source reads again with other words (a call whose voicemail was transcribed since, an
// edited text) stays one message of the ledger, with the words of the latest read, and is news in
// the conversation though nothing later came; the same words again are nothing new.
TEST_F(StoreObserve, AnItemReadAgainWithOtherWordsReplacesItsMessage)
{
    const Entry waiting = keyed(0, Entry::Who::them, QStringLiteral("Missed call, no voicemail"), "quo-call:AC1");
    const Entry text = keyed(60, Entry::Who::them, QStringLiteral("Did you get my message?"), "quo-message:m2");
    store->observe(thread({waiting, text}));
    const QString pendingID = LedgerMessage::fromThread(thread({}), waiting).id;
    store->messageIndex().markSaved();
    struct Round
    {
        const char *name;
        QList<Entry> entries;
        qint64 version;
        QStringList ledger;
    };
    const Round rounds[] = {
        {"the voicemail came in",
         {keyed(0, Entry::Who::them, QStringLiteral("Missed call. Voicemail: The tap is leaking."), "quo-call:AC1"),
          text},
         2,
         {"Did you get my message?", "Missed call. Voicemail: The tap is leaking."}},
        {"the same again",
         {keyed(0, Entry::Who::them, QStringLiteral("Missed call. Voicemail: The tap is leaking."), "quo-call:AC1"),
          text},
         2,
         {"Did you get my message?", "Missed call. Voicemail: The tap is leaking."}},
        {"the text edited",
         {keyed(60, Entry::Who::them, QStringLiteral("Did you get my voicemail?"), "quo-message:m2")},
         3,
         {"Did you get my voicemail?", "Missed call. Voicemail: The tap is leaking."}},
    };
    for (const Round &r : rounds) {
        const Conversation c = store->observe(thread(r.entries));
        EXPECT_EQ(c.activityVersion, r.version) << r.name;
        EXPECT_EQ(c.lastActivityAt, kT0.addSecs(60)) << r.name;
        EXPECT_EQ(ledgerTexts(*store), r.ledger) << r.name;
    }
    // The message first filed is deleted at the next save.
    EXPECT_TRUE(store->messageIndex().removed().contains(pendingID));

    // A message filed before keys were kept gains its key when read again with the same words.
    ThreadCtx other = thread({entry(0, Entry::Who::them, QStringLiteral("Gate code 4412"))});
    other.id = QStringLiteral("chat43");
    store->observe(other);
    other.entries.first().key = QStringLiteral("imessage:G1");
    EXPECT_EQ(store->observe(other).activityVersion, 1);
    other.entries.first().text = QStringLiteral("Gate code 4413");
    EXPECT_EQ(store->observe(other).activityVersion, 2);
    EXPECT_EQ(store->messageIndex().between(other.id, std::nullopt, std::nullopt).size(), 1);
}

TEST_F(StoreObserve, SnapshotsGroupsAndAbsentFingerprints)
{
    ThreadCtx snapshot =
        thread({entry(0, Entry::Who::them, QStringLiteral("hi")), entry(9, Entry::Who::me, QStringLiteral("ok"))},
               {QStringLiteral("a@b.example")});
    snapshot.isSnapshot = true;
    Conversation c = store->observe(snapshot);
    EXPECT_EQ(store->messageIndex().size(), 0);
    EXPECT_EQ(c.lastActivityAt, kT0);
    EXPECT_FALSE(c.lastOutboundAt);

    snapshot.entries.append(entry(50, Entry::Who::them, QStringLiteral("later")));
    snapshot.participants = {QStringLiteral("c@d.example")};
    c = store->observe(snapshot);
    EXPECT_EQ(c.activityVersion, 1);
    EXPECT_EQ(c.participantIDs, QStringList{QStringLiteral("email:c@d.example")});

    // A group thread naming only its handle keeps the members already known.
    ThreadCtx group = thread({entry(60, Entry::Who::them, QStringLiteral("hey"))}, {});
    group.isGroup = true;
    c = store->observe(group);
    EXPECT_EQ(c.participantIDs, QStringList{QStringLiteral("email:c@d.example")});

    // A stored conversation without a fingerprint at the same time is filled in, not raised.
    store->editConversations([](QList<Conversation> &list) { list[0].lastActivityFingerprint.reset(); });
    c = store->observe(group);
    EXPECT_EQ(c.activityVersion, 2);
    EXPECT_TRUE(c.lastActivityFingerprint);
}

TEST_F(StoreObserve, SendsOfTheSystemAreNotTheOwnersReplies)
{
    store->observe(thread({entry(0, Entry::Who::them, QStringLiteral("hi"))}));
    SendAttempt attempt;
    attempt.outcome = SendOutcome::unknown;
    attempt.reconciledOutcome = SendOutcome::accepted;
    attempt.at = kT0.addSecs(100);
    SendRequest request;
    request.action = QStringLiteral("send");
    request.step.to = QStringLiteral("555 123 4567");
    request.step.body = QStringLiteral("It\u2019s   fixed");
    attempt.request = request;
    store->setSendAttempts({attempt});

    auto outbound = [](int seconds, QString text) {
        ThreadCtx t = thread({entry(seconds, Entry::Who::me, std::move(text))});
        return LedgerMessage::fromThread(t, t.entries.first());
    };
    struct Case
    {
        int seconds;
        QString text;
        bool accepted;
    };
    const Case cases[] = {
        {219, QStringLiteral("It's fixed"), true}, // 119 s apart, quotes and blanks flattened
        {-19, QStringLiteral("It's\nfixed"), true},
        {220, QStringLiteral("It's fixed"), false}, // 120 s apart
        {100, QStringLiteral("it's fixed"), false}, // letter case differs
    };
    for (const Case &c : cases)
        EXPECT_EQ(store->isAcceptedSend(outbound(c.seconds, c.text)), c.accepted) << c.seconds;
    ThreadCtx inbound = thread({entry(100, Entry::Who::them, QStringLiteral("It's fixed"))});
    EXPECT_FALSE(store->isAcceptedSend(LedgerMessage::fromThread(inbound, inbound.entries.first())));

    // Another recipient, by the thread's handle when the conversation says nothing.
    store->editAllSendAttempts(
        [](QList<SendAttempt> &list) { list[0].request->step.to = QStringLiteral("5550000000"); });
    EXPECT_FALSE(store->isAcceptedSend(outbound(100, QStringLiteral("It's fixed"))));
    // A draft attempt never counts.
    store->editAllSendAttempts([](QList<SendAttempt> &list) {
        list[0].request->step.to = QStringLiteral("+15551234567");
        list[0].request->action = QStringLiteral("draft");
    });
    EXPECT_FALSE(store->isAcceptedSend(outbound(100, QStringLiteral("It's fixed"))));

    // The echo of the system's send leaves lastOutboundAt at the owner's own earlier reply.
    store->editAllSendAttempts([](QList<SendAttempt> &list) { list[0].request->action = QStringLiteral("send"); });
    store->observe(thread({entry(40, Entry::Who::me, QStringLiteral("by hand")),
                           entry(100, Entry::Who::me, QStringLiteral("It's fixed"))}));
    EXPECT_EQ(store->conversations().first().lastOutboundAt, kT0.addSecs(40));
}

// Readers give times with fractions of a second (Messages in nanoseconds, the phone line in
// milliseconds); the store keeps whole seconds. The same thread seen again after a reload is
// nothing new, and a draft bound to it stays current.
TEST_F(StoreObserve, FractionalTimesAreNothingNewAfterAReload)
{
    const auto fractional = [](qint64 seconds, qint64 msecs, Entry::Who who, const char *text) {
        Entry e = entry(seconds, who, QString::fromLatin1(text));
        e.at = e.at.addMSecs(msecs);
        return e;
    };
    const ThreadCtx seen = thread(
        {fractional(10, 750, Entry::Who::them, "Confirm Tuesday 9"), fractional(20, 999, Entry::Who::me, "Yes")});
    const Conversation first = store->observe(seen);
    // Bound as the drafting steps bind it: the version, and the latest time either side wrote.
    Step draft = pendingDraft(QStringLiteral("d1"), {{first.id, first.activityVersion}},
                              {{first.id, std::max(*first.lastActivityAt, *first.lastOutboundAt)}});
    store->setSteps({draft});
    ASSERT_TRUE(store->save());

    store.reset();
    store = std::make_unique<Store>(path(), clock);
    ASSERT_FALSE(store->readOnly());
    const Conversation again = store->observe(seen);
    EXPECT_EQ(again.activityVersion, 1);
    EXPECT_EQ(again.lastActivityAt, kT0.addSecs(10));
    EXPECT_EQ(again.lastActivityFingerprint, first.lastActivityFingerprint);
    EXPECT_EQ(again.lastOutboundAt, kT0.addSecs(20));
    EXPECT_EQ(store->steps().value(0).status, QStringLiteral("pending"));

    // A later message within the same second is still new activity.
    const Conversation later = store->observe(thread({fractional(10, 900, Entry::Who::them, "Or 10?")}));
    EXPECT_EQ(later.activityVersion, 2);
    EXPECT_EQ(store->steps().value(0).status, QStringLiteral("stale"));
}

TEST_F(StoreObserve, NewActivityStalesOvertakenDrafts)
{
    store->observe(thread({entry(0, Entry::Who::them, QStringLiteral("hi"))}));
    const QString id = QStringLiteral("chat42");
    QList<Step> steps = {
        pendingDraft(QStringLiteral("v-current"), {{id, 1}}, {}),
        pendingDraft(QStringLiteral("a-equal"), {}, {{id, kT0}}),
        pendingDraft(QStringLiteral("none"), {}, {}),
        pendingDraft(QStringLiteral("gone"), {{QStringLiteral("removed"), 1}}, {}),
    };
    Step sent = pendingDraft(QStringLiteral("sent"), {{id, 0}}, {});
    sent.status = QStringLiteral("sent");
    Step question = pendingDraft(QStringLiteral("question"), {{id, 0}}, {});
    question.kind = StepKind::question;
    steps << sent << question;
    store->setSteps(steps);
    store->invalidatePartyDrafts();
    auto statuses = [&] {
        QStringList out;
        for (const Step &s : store->steps())
            out.append(s.status);
        return out;
    };
    EXPECT_EQ(statuses(), (QStringList{QStringLiteral("pending"), QStringLiteral("pending"), QStringLiteral("pending"),
                                       QStringLiteral("stale"), QStringLiteral("sent"), QStringLiteral("pending")}));

    store->observe(thread({entry(5, Entry::Who::them, QStringLiteral("news"))}));
    EXPECT_EQ(statuses(), (QStringList{QStringLiteral("stale"), QStringLiteral("stale"), QStringLiteral("pending"),
                                       QStringLiteral("stale"), QStringLiteral("sent"), QStringLiteral("pending")}));
}

// After each observation only the drafts stamped with that conversation are checked again; any
// other change to the steps, or to a conversation outside observation, brings back the whole check.
TEST_F(StoreObserve, EachObservationChecksWhatItCouldHaveOvertaken)
{
    const QString other = QStringLiteral("chat7");
    const auto otherThread = [&](int seconds) {
        return LedgerTest::thread(other, QStringLiteral("+15557654321"),
                                  {entry(seconds, Entry::Who::them, QStringLiteral("other"))},
                                  {QStringLiteral("+15557654321")});
    };
    store->observe(thread({entry(0, Entry::Who::them, QStringLiteral("hi"))}));
    store->observe(otherThread(0));
    store->setSteps({pendingDraft(QStringLiteral("here"), {{QStringLiteral("chat42"), 1}}, {}),
                     pendingDraft(QStringLiteral("there"), {{other, 1}}, {}),
                     pendingDraft(QStringLiteral("gone"), {{QStringLiteral("removed"), 1}}, {})});
    const auto status = [&](const char *id) {
        for (const Step &s : store->steps())
            if (s.id == QLatin1String(id))
                return s.status;
        return QString();
    };

    store->observe(thread({entry(5, Entry::Who::them, QStringLiteral("news"))}));
    EXPECT_EQ(status("here"), QStringLiteral("stale"));
    EXPECT_EQ(status("gone"), QStringLiteral("stale"));
    EXPECT_EQ(status("there"), QStringLiteral("pending"));
    store->observe(otherThread(0)); // nothing new on the other side
    EXPECT_EQ(status("there"), QStringLiteral("pending"));

    // A conversation moved on outside observation: the next observation of another one sees it.
    store->editConversations([&](QList<Conversation> &list) {
        for (Conversation &c : list)
            if (c.id == other)
                c.activityVersion = 7;
    });
    store->observe(thread({entry(9, Entry::Who::them, QStringLiteral("more"))}));
    EXPECT_EQ(status("there"), QStringLiteral("stale"));

    // A draft added against an old version is caught by the next observation of any conversation.
    store->editAllSteps([](QList<Step> &steps) {
        Step late;
        late.id = QStringLiteral("late");
        late.status = QStringLiteral("pending");
        late.partyVersions = QMap<QString, qint64>{{QStringLiteral("chat42"), 1}};
        steps.append(late);
    });
    store->observe(otherThread(0));
    EXPECT_EQ(status("late"), QStringLiteral("stale"));
}

// Participants written differently reach the same endpoint, found through the lookup the store
// keeps, which stays right across additions.
TEST_F(StoreObserve, ParticipantsShareEndpointsAcrossObservations)
{
    store->observe(thread({entry(0, Entry::Who::them, QStringLiteral("hi"))}, {QStringLiteral("+1 555 123 4567")}));
    const qsizetype before = store->endpoints().size();
    store->observe(LedgerTest::thread(QStringLiteral("mail1"), QStringLiteral("ann@example.com"),
                                      {entry(1, Entry::Who::them, QStringLiteral("mail"))},
                                      {QStringLiteral("Ann@Example.com"), QStringLiteral("+1 (555) 123-4567")}));
    EXPECT_EQ(store->endpoints().size(), before + 1); // only the address is new
    store->observe(LedgerTest::thread(QStringLiteral("mail2"), QStringLiteral("ann@example.com"),
                                      {entry(2, Entry::Who::them, QStringLiteral("again"))},
                                      {QStringLiteral("ann@example.com")}));
    EXPECT_EQ(store->endpoints().size(), before + 1);
    const QList<Conversation> &conversations = store->conversations();
    ASSERT_EQ(conversations.size(), 3);
    EXPECT_EQ(conversations.at(1).participantIDs,
              (QStringList{conversations.at(2).participantIDs.value(0), conversations.at(0).participantIDs.value(0)}));
}

// Mail senders without an "@" (a bounce's "MAILER-DAEMON", a redacted sender) each get an endpoint
// of their own, never the one empty phone key.
TEST_F(StoreObserve, SendersWithoutAnAddressOrNumberKeepTheirOwnEndpoints)
{
    const auto bounce = [](const QString &id, const QString &sender) {
        return LedgerTest::thread(id, sender, {entry(0, Entry::Who::them, QStringLiteral("Undeliverable"))},
                                  {sender, QStringLiteral("me@example.com")});
    };
    const Conversation daemon = store->observe(bounce(QStringLiteral("mail:1"), QStringLiteral("MAILER-DAEMON")));
    const Conversation redacted = store->observe(bounce(QStringLiteral("mail:2"), QStringLiteral("redacted")));
    const Conversation again = store->observe(bounce(QStringLiteral("mail:3"), QStringLiteral("mailer-daemon")));
    EXPECT_EQ(daemon.participantIDs,
              (QStringList{QStringLiteral("handle:mailer-daemon"), QStringLiteral("email:me@example.com")}));
    EXPECT_EQ(redacted.participantIDs.value(0), QStringLiteral("handle:redacted"));
    EXPECT_EQ(again.participantIDs.value(0), QStringLiteral("handle:mailer-daemon"));
    // A sender with digits but no "@" (a Return-Path local part) is no phone number either, and
    // never shares the key of the text short code with the same digits.
    const Conversation digits = store->observe(bounce(QStringLiteral("mail:4"), QStringLiteral("p20032")));
    const Conversation code = store->observe(
        LedgerTest::thread(QStringLiteral("imsg:20032"), QStringLiteral("20032"),
                           {entry(1, Entry::Who::them, QStringLiteral("Your code"))}, {QStringLiteral("20032")}));
    EXPECT_EQ(digits.participantIDs.value(0), QStringLiteral("handle:p20032"));
    EXPECT_EQ(code.participantIDs, QStringList{QStringLiteral("phone:20032")});
    QStringList ids;
    for (const Endpoint &endpoint : store->endpoints())
        ids.append(endpoint.id);
    EXPECT_FALSE(ids.contains(QStringLiteral("phone:")));
}

} // namespace
} // namespace StoreObserveTestsFile
