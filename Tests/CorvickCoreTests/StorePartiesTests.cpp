// Parties of a job: linking, the owner's edits, and allowed recipients.
#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "LedgerTestSupport.hpp"

#include <QDir>
#include <gtest/gtest.h>

namespace StorePartiesTestsFile {
namespace {

using namespace Corvick;

using LedgerTest::kT0;

Participant participant(std::optional<QString> personID, QString name, QString endpoint,
                        std::optional<Relationship::Role> role = std::nullopt)
{
    Participant p;
    p.personID = std::move(personID);
    p.name = std::move(name);
    p.endpoint = std::move(endpoint);
    p.role = role;
    return p;
}

// Alice (tenant, phone) and Al (vendor, e-mail) belong to the "rentals" project.
class StoreParties : public LedgerTest::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        Person alice;
        alice.id = QStringLiteral("alice");
        alice.name = QStringLiteral("Alice");
        alice.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, QStringLiteral("(555) 123-4567"))};
        Relationship tenant;
        tenant.role = Relationship::Role::tenant;
        alice.relationships = {tenant};
        Person al;
        al.id = QStringLiteral("al");
        al.name = QStringLiteral("Al");
        al.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::email, QStringLiteral("al@fix.example"))};
        Project rentals;
        rentals.id = QStringLiteral("rentals");
        rentals.people = {alice, al};
        ProjectIndex index;
        index.projects = {rentals};
        store->setProjects(index);
        store->setEndpoints({Endpoint(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+1 555 123 4567"))});

        Loop loop;
        loop.id = QStringLiteral("L");
        loop.projectID = QStringLiteral("rentals");
        loop.createdAt = loop.updatedAt = loop.lastInboundAt = kT0;
        loop.evaluatedAt = kT0;
        loop.lastMessage = QStringLiteral("Thanks, also the gate");
        store->setLoops({loop});
    }

    const Loop &loop() const { return store->loops().first(); }
    QList<LoopParty> parties() const { return loop().parties.value_or(QList<LoopParty>{}); }

    static ContextFrame frame(QList<Participant> who, SlotSource source, QList<Participant> place = {})
    {
        ContextFrame f;
        f.who = Slot<QList<Participant>>{std::move(who), source, 0.8, QString()};
        if (!place.isEmpty()) {
            QList<Slot<Participant>> placeSlots;
            for (const Participant &p : place)
                placeSlots.append(Slot<Participant>{p, SlotSource::vault, 0.6, QString()});
            f.placeParties = placeSlots;
        }
        return f;
    }
};

QStringList describe(const QList<LoopParty> &parties)
{
    QStringList out;
    for (const LoopParty &p : parties)
        out.append(QStringLiteral("%1/%2/%3/%4%5")
                       .arg(p.name, toWord(p.linkedBy), p.endpointID.value_or(QStringLiteral("-")),
                            p.confirmed ? QStringLiteral("confirmed") : QStringLiteral("open"),
                            p.removed ? QStringLiteral("/removed") : QString()));
    return out;
}

TEST_F(StoreParties, LinkingAddsEachPersonOnceAndNeverUpdates)
{
    const ContextFrame f = frame({participant(QStringLiteral("alice"), QStringLiteral("Alice"),
                                              QStringLiteral("555.123.4567"), Relationship::Role::tenant),
                                  participant(std::nullopt, QStringLiteral("Bob"), QStringLiteral("bob@example.com")),
                                  participant(std::nullopt, QStringLiteral("Front desk"), QString())},
                                 SlotSource::memory,
                                 {participant(QStringLiteral("alice"), QStringLiteral("Alice"), QString()),
                                  participant(std::nullopt, QStringLiteral("Front desk"), QString())});
    Corvick::StoreParties::linkParties(*store, QStringLiteral("L"), f);
    // Alice keeps the store's endpoint for her number; Al is mentioned inside "also"; the
    // nameless-address participant is linked once per way of linking.
    const QStringList expected = {
        QStringLiteral("Alice/sender/phone:5551234567/confirmed"),
        QStringLiteral("Bob/sender/email:bob@example.com/confirmed"),
        QStringLiteral("Front desk/sender/-/confirmed"),
        QStringLiteral("Front desk/place/-/open"),
        QStringLiteral("Al/mentioned/email:al@fix.example/open"),
    };
    EXPECT_EQ(describe(parties()), expected);
    EXPECT_EQ(parties()[4].confidence, 0.4);
    EXPECT_EQ(parties()[4].role, std::nullopt);
    EXPECT_EQ(parties()[0].role, Relationship::Role::tenant);

    Corvick::StoreParties::linkParties(*store, QStringLiteral("L"), f);
    EXPECT_EQ(describe(parties()), expected);

    // A removed person stays out whichever way they come back.
    Corvick::StoreParties::removeParty(*store, QStringLiteral("L"), parties()[0].id);
    Corvick::StoreParties::linkParties(
        *store, QStringLiteral("L"),
        frame({participant(std::nullopt, QStringLiteral("A."), QStringLiteral("+15551234567"))},
              SlotSource::conversation, {participant(QStringLiteral("alice"), QStringLiteral("Alice"), QString())}));
    EXPECT_EQ(parties().size(), 5);

    // The same participant from a conversation slot is linked unconfirmed; a job without a
    // project gets no mentions; a frame with nobody leaves a present, empty list.
    Loop other;
    other.id = QStringLiteral("M");
    other.createdAt = other.updatedAt = other.lastInboundAt = kT0;
    other.lastMessage = QStringLiteral("Alice and Al");
    store->editAllLoops([&](QList<Loop> &loops) { loops.append(other); });
    Corvick::StoreParties::linkParties(*store, QStringLiteral("M"), ContextFrame{});
    EXPECT_EQ(store->loops()[1].parties, QList<LoopParty>{});
    Corvick::StoreParties::linkParties(
        *store, QStringLiteral("M"),
        frame({participant(QStringLiteral("alice"), QStringLiteral("Alice"), QString())}, SlotSource::conversation));
    EXPECT_EQ(describe(*store->loops()[1].parties), QStringList{QStringLiteral("Alice/sender/-/open")});
}

TEST_F(StoreParties, ATypedTaskHasNoPartyForTheOwnerHimself)
{
    // The task's frame names its sender as the job does: "You", with no address.
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].origin = LoopOrigin::composer;
        loops[0].contact = QStringLiteral("You");
        loops[0].lastMessage = QStringLiteral("Text the plumber");
    });
    Corvick::StoreParties::linkParties(
        *store, QStringLiteral("L"),
        frame({participant(std::nullopt, QStringLiteral("You"), QString()),
               participant(std::nullopt, QStringLiteral("Bob"), QStringLiteral("bob@example.com"))},
              SlotSource::conversation));
    EXPECT_EQ(describe(parties()), QStringList{QStringLiteral("Bob/sender/email:bob@example.com/open")});
}

TEST_F(StoreParties, RecipientsAllowedByConfirmedParties)
{
    Conversation own;
    own.id = QStringLiteral("own");
    own.participantIDs = {QStringLiteral("phone:5551234567")};
    store->setConversations({own});
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].handle = QStringLiteral("+1 (555) 987-6543");
        loops[0].conversationIDs = {QStringLiteral("own")};
    });
    struct Case
    {
        const char *name;
        std::optional<QList<LoopParty>> parties;
        QString recipient;
        bool allowed;
        QString handle = QStringLiteral("+1 (555) 987-6543");
    };
    const LoopParty byEndpoint = Parties::make(std::nullopt, QStringLiteral("phone:5551234567"), QStringLiteral("A"),
                                               std::nullopt, LoopParty::LinkedBy::user, 1, true);
    const LoopParty byPerson = Parties::make(QStringLiteral("al"), std::nullopt, QStringLiteral("Al"), std::nullopt,
                                             LoopParty::LinkedBy::user, 1, true);
    LoopParty unconfirmed = byPerson;
    unconfirmed.confirmed = false;
    LoopParty removed = byEndpoint;
    removed.removed = true;
    const Case cases[] = {
        // No party list at all: only the job's own handle and conversations.
        {"legacy, own conversation", std::nullopt, QStringLiteral("555-123-4567"), true},
        {"legacy, own handle", std::nullopt, QStringLiteral("5559876543"), true},
        {"legacy, anyone else", std::nullopt, QStringLiteral("al@fix.example"), false},
        {"legacy, empty", std::nullopt, QString(), false},
        // The handle is compared as what it is, and an address that normalises to nothing is nobody's.
        {"legacy, name-like handle", std::nullopt, QStringLiteral("Mallory"), false, QStringLiteral("Dana")},
        {"legacy, same name-like handle", std::nullopt, QStringLiteral("Dana"), false, QStringLiteral("Dana")},
        {"legacy, chat handle vs phone", std::nullopt, QStringLiteral("0102"), false, QStringLiteral("slack:T01/U02")},
        {"legacy, chat handle itself", std::nullopt, QStringLiteral("slack:T01/U02"), true,
         QStringLiteral("slack:T01/U02")},
        {"legacy, phone handle vs mail", std::nullopt, QStringLiteral("5559876543@x.example"), false},
        {"empty list", QList<LoopParty>{}, QStringLiteral("555-123-4567"), false},
        {"unconfirmed", QList<LoopParty>{unconfirmed}, QStringLiteral("al@fix.example"), false},
        {"removed", QList<LoopParty>{removed}, QStringLiteral("555-123-4567"), false},
        {"endpoint, other notation", QList<LoopParty>{byEndpoint}, QStringLiteral("+1 555 123 4567"), true},
        {"endpoint is a phone", QList<LoopParty>{byEndpoint}, QStringLiteral("a@b.example"), false},
        {"person's endpoint", QList<LoopParty>{byPerson}, QStringLiteral("AL@fix.example"), true},
        {"person's other address", QList<LoopParty>{byPerson}, QStringLiteral("555-123-4567"), false},
    };
    for (const Case &c : cases) {
        Loop loop = store->loops().first();
        loop.parties = c.parties;
        loop.handle = c.handle;
        EXPECT_EQ(Corvick::StoreParties::recipientAllowed(*store, c.recipient, loop), c.allowed) << c.name;
    }
    // A person of another project counts only when the job names no project.
    Loop loop = store->loops().first();
    loop.parties = QList<LoopParty>{byPerson};
    loop.projectID = QStringLiteral("elsewhere");
    EXPECT_FALSE(Corvick::StoreParties::recipientAllowed(*store, QStringLiteral("al@fix.example"), loop));
    loop.projectID.reset();
    EXPECT_TRUE(Corvick::StoreParties::recipientAllowed(*store, QStringLiteral("al@fix.example"), loop));
}

TEST_F(StoreParties, ApprovingADraftToWhoeverWroteInConfirmsThemForThisJobAndTheNext)
{
    // A stranger texts: linked from the conversation, not confirmed, so nobody may be written to.
    Conversation own;
    own.id = QStringLiteral("own");
    own.participantIDs = {QStringLiteral("phone:5553334444")};
    store->setConversations({own});
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].handle = QStringLiteral("+15553334444");
        loops[0].conversationIDs = {QStringLiteral("own")};
        loops[0].projectID.reset(); // nobody known, nobody mentioned
    });
    Corvick::StoreParties::linkParties(
        *store, QStringLiteral("L"),
        frame({participant(std::nullopt, QStringLiteral("+15553334444"), QStringLiteral("+15553334444"))},
              SlotSource::conversation));
    ASSERT_EQ(parties().size(), 1);
    ASSERT_FALSE(parties().first().confirmed);
    const auto draftTo = [](const QString &id, const QString &to, const QString &conversation) {
        Step step;
        step.id = id;
        step.kind = StepKind::draft;
        step.status = QStringLiteral("pending");
        step.loopID = QStringLiteral("L");
        step.to = to;
        step.conversationID = conversation;
        return step;
    };
    // A draft to someone else, or through a conversation not the job's, confirms nobody.
    store->setSteps({draftTo("other", QStringLiteral("+15550000000"), QStringLiteral("own")),
                     draftTo("elsewhere", QStringLiteral("+15553334444"), QStringLiteral("theirs")),
                     draftTo("reply", QStringLiteral("(555) 333-4444"), QStringLiteral("own"))});
    for (const char *id : {"other", "elsewhere"})
        JobStoreActions::confirmApprovedRecipient(*store, QString::fromUtf8(id));
    EXPECT_FALSE(parties().first().confirmed);
    store->editAllLoops([](QList<Loop> &loops) { loops[0].evaluatedAt = kT0; });
    JobStoreActions::confirmApprovedRecipient(*store, QStringLiteral("reply"));
    EXPECT_TRUE(parties().first().confirmed);
    // They were in the conversation already: the job's evaluation stands, so the send that follows
    // is not raced by a check the confirmation would start.
    EXPECT_EQ(loop().evaluatedAt, kT0);
    EXPECT_TRUE(Corvick::StoreParties::recipientAllowed(*store, QStringLiteral("+1 555 333 4444"), loop()));

    // Their next job starts with them confirmed.
    Loop next = loop();
    next.id = QStringLiteral("N");
    next.parties.reset();
    store->editAllLoops([&](QList<Loop> &loops) { loops.append(next); });
    Corvick::StoreParties::linkParties(
        *store, QStringLiteral("N"),
        frame({participant(std::nullopt, QStringLiteral("+15553334444"), QStringLiteral("+15553334444"))},
              SlotSource::conversation));
    const Loop &again = store->loops().at(*store->index(QStringLiteral("N")));
    ASSERT_TRUE(again.parties);
    EXPECT_TRUE(again.parties->first().confirmed);
}

TEST_F(StoreParties, OwnerEditsSaveAndStaleOpenDrafts)
{
    Corvick::StoreParties::linkParties(
        *store, QStringLiteral("L"),
        frame({participant(QStringLiteral("alice"), QStringLiteral("Alice"), QString())}, SlotSource::conversation));
    const QString alice = parties().first().id;
    QList<Step> steps;
    for (const char *status : {"pending", "failed", "sent"}) {
        Step s;
        s.id = QString::fromLatin1(status);
        s.loopID = QStringLiteral("L");
        s.status = QString::fromLatin1(status);
        steps.append(s);
    }
    Step question = steps.first();
    question.id = QStringLiteral("q");
    question.kind = StepKind::question;
    steps.append(question);
    store->setSteps(steps);
    auto statuses = [&] {
        QStringList out;
        for (const Step &s : store->steps())
            out.append(s.status);
        return out;
    };

    Corvick::StoreParties::confirmParty(*store, QStringLiteral("L"), alice);
    EXPECT_TRUE(parties().first().confirmed);
    EXPECT_EQ(parties().first().linkedBy, LoopParty::LinkedBy::user);
    EXPECT_FALSE(loop().evaluatedAt);
    EXPECT_EQ(statuses(), (QStringList{QStringLiteral("pending"), QStringLiteral("failed"), QStringLiteral("sent"),
                                       QStringLiteral("pending")}));

    Corvick::StoreParties::setPartyRole(*store, QStringLiteral("L"), alice, Relationship::Role::vendor);
    EXPECT_EQ(parties().first().role, Relationship::Role::vendor);
    EXPECT_EQ(statuses(), (QStringList{QStringLiteral("stale"), QStringLiteral("stale"), QStringLiteral("sent"),
                                       QStringLiteral("pending")}));

    Corvick::StoreParties::removeParty(*store, QStringLiteral("L"), alice);
    store->editAllLoops([](QList<Loop> &loops) { loops[0].evaluatedAt = kT0; });
    Corvick::StoreParties::confirmParty(*store, QStringLiteral("L"), alice); // refused: removed
    Corvick::StoreParties::setPartyRole(*store, QStringLiteral("L"), alice, Relationship::Role::owner);
    Corvick::StoreParties::confirmParty(*store, QStringLiteral("L"), QStringLiteral("nobody"));
    EXPECT_EQ(loop().evaluatedAt, kT0);
    EXPECT_TRUE(parties().first().removed);
    EXPECT_EQ(parties().first().role, Relationship::Role::vendor);

    store.reset(); // releases the folder's lock
    Store reopened(path(), clock);
    ASSERT_EQ(reopened.loops().size(), 1);
    EXPECT_TRUE(reopened.loops().first().parties->first().removed);
}

TEST_F(StoreParties, NamesVersionsAndActivityOfPartyConversations)
{
    Conversation alice;
    alice.id = QStringLiteral("alice-chat");
    alice.participantIDs = {QStringLiteral("phone:5551234567")};
    alice.activityVersion = 4;
    alice.lastActivityAt = kT0;
    alice.lastOutboundAt = kT0.addSecs(60);
    Conversation quiet;
    quiet.id = QStringLiteral("quiet");
    quiet.participantIDs = {QStringLiteral("phone:5551234567"), QStringLiteral("phone:1112223333")};
    Conversation stranger;
    stranger.id = QStringLiteral("stranger");
    stranger.participantIDs = {QStringLiteral("phone:9998887777")};
    store->setConversations({alice, quiet, stranger});
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].parties =
            QList<LoopParty>{Parties::make(QStringLiteral("alice"), std::nullopt, QStringLiteral("Alice"), std::nullopt,
                                           LoopParty::LinkedBy::sender, 1, true)};
    });

    EXPECT_EQ(Corvick::StoreParties::partyNames(*store),
              (QMap<QString, QString>{{QStringLiteral("alice-chat"), QStringLiteral("Alice")},
                                      {QStringLiteral("quiet"), QStringLiteral("Alice")},
                                      {QStringLiteral("stranger"), QStringLiteral("Someone")}}));
    EXPECT_EQ(Corvick::StoreParties::partyVersions(*store, loop()),
              (QMap<QString, qint64>{{QStringLiteral("alice-chat"), 4}, {QStringLiteral("quiet"), 0}}));
    EXPECT_EQ(Corvick::StoreParties::partyActivity(*store, loop()),
              (QMap<QString, QDateTime>{{QStringLiteral("alice-chat"), kT0.addSecs(60)},
                                        {QStringLiteral("quiet"), Fmt::distantPast()}}));
}

TEST_F(StoreParties, TheOwnersWordsNameOneAddress)
{
    const struct
    {
        const char *words;
        const char *address; // "" for none
    } cases[] = {
        {"(555) 201-3344", "+15552013344"},
        {"Text the plumber at 555.201.3344 that the leak is fixed", "+15552013344"},
        {"1-555-201-3344", "+15552013344"},
        {"+44 20 7946 0958", "+442079460958"},
        {"Send it to Bob@Pipes.example please", "Bob@Pipes.example"},
        {"(555) 201-3344, or 555-201-3344 again", "+15552013344"},
        {"(555) 201-3344 or bob@pipes.example", ""},
        {"call 555-1234", ""},
        {"the leak at 2417 Alder Ct is fixed", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Parties::namedAddress(QString::fromUtf8(c.words)).value_or(QString()), QString::fromUtf8(c.address))
            << c.words;
}

// A typed task has nobody of its own. The number the owner names becomes its confirmed party, the
// job is with them, and a conversation on the phone line is opened for them as the line's reader
// names it; the gateway's recipient check then lets exactly them through.
TEST_F(StoreParties, ANamedNumberBecomesTheJobsRecipientOnThePhoneLine)
{
    CorvickTest::writeFile(QDir(path()).filePath(QStringLiteral("config.json")), R"({"quo":true,"imessage":true})");
    Conversation line;
    line.id = QStringLiteral("quo:PN1:+15554440000");
    line.channel = Source::quo;
    line.account = QStringLiteral("PN1");
    line.participantIDs = {QStringLiteral("phone:5554440000")};
    store->setConversations({line});
    store->frames().insert(QStringLiteral("L"), ContextFrame());
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].parties = QList<LoopParty>{};
        Loop fromLine = loops[0];
        fromLine.id = QStringLiteral("from-line");
        fromLine.lineId = QStringLiteral("PN1");
        fromLine.line = QStringLiteral("Main");
        loops.append(fromLine);
    });
    ASSERT_FALSE(Corvick::StoreParties::recipientAllowed(*store, QStringLiteral("+15552013344"), loop()));

    EXPECT_EQ(Corvick::StoreParties::nameRecipient(*store, QStringLiteral("L"), QStringLiteral("+15552013344")),
              std::nullopt);

    ASSERT_EQ(parties().size(), 1);
    const LoopParty party = parties().first();
    EXPECT_TRUE(party.confirmed);
    EXPECT_EQ(party.linkedBy, LoopParty::LinkedBy::user);
    EXPECT_EQ(party.endpointID, QStringLiteral("phone:5552013344"));
    EXPECT_EQ(party.name, QStringLiteral("(555) 201-3344"));
    EXPECT_EQ(loop().handle, QStringLiteral("+15552013344"));
    EXPECT_EQ(loop().contact, QStringLiteral("(555) 201-3344"));
    EXPECT_EQ(loop().source, Source::quo);
    EXPECT_EQ(loop().lineId, QStringLiteral("PN1"));
    EXPECT_EQ(loop().line, QStringLiteral("Main")) << "the line's name, as the jobs read from it have it";
    EXPECT_FALSE(loop().evaluatedAt);
    EXPECT_FALSE(store->frames().contains(QStringLiteral("L"))) << "resolved again with them in it";
    ASSERT_EQ(store->conversations().size(), 2);
    const Conversation &opened = store->conversations().at(1);
    EXPECT_EQ(opened.id, QStringLiteral("quo:PN1:+15552013344"));
    EXPECT_EQ(opened.channel, Source::quo);
    EXPECT_EQ(opened.account, QStringLiteral("PN1"));
    EXPECT_EQ(opened.participantIDs, QStringList{party.endpointID.value_or(QString())});
    EXPECT_EQ(Corvick::StoreParties::partyConversations(*store, loop()).size(), 1)
        << "the draft's conversation is the job's";
    for (const char *allowed : {"+15552013344", "(555) 201-3344"})
        EXPECT_TRUE(Corvick::StoreParties::recipientAllowed(*store, QString::fromLatin1(allowed), loop())) << allowed;
    EXPECT_FALSE(Corvick::StoreParties::recipientAllowed(*store, QStringLiteral("+15554440000"), loop()));

    // Named again: nothing is added twice.
    EXPECT_EQ(Corvick::StoreParties::nameRecipient(*store, QStringLiteral("L"), QStringLiteral("+15552013344")),
              std::nullopt);
    EXPECT_EQ(parties().size(), 1);
    EXPECT_EQ(store->conversations().size(), 2);

    store.reset();
    Store reopened(path(), clock);
    EXPECT_EQ(reopened.conversations().size(), 2);
    EXPECT_TRUE(reopened.loops().first().parties->first().confirmed);
}

TEST_F(StoreParties, ANamedAddressTakesWhatAlreadyReachesIt)
{
    using Reason = Corvick::StoreParties::RecipientRefusal::Reason;
    const struct
    {
        const char *name;
        const char *config;
        const char *address;
        bool conversation;                                              // the address already takes part in one
        bool removed;                                                   // the owner took them off the job before
        std::optional<Corvick::StoreParties::RecipientRefusal> refusal; // none when taken
        const char *channel;
    } cases[] = {
        {"Messages without a line", R"({"quo":true,"imessage":true})", "+15552013344", false, false, std::nullopt,
         "imessage"},
        {"in a conversation already", R"({"quo":false})", "+15552013344", true, false, std::nullopt, ""},
        {"no line", R"({"quo":false})", "+15552013344", false, false,
         Corvick::StoreParties::RecipientRefusal{Reason::unreachable, "(555) 201-3344"}, ""},
        {"e-mail", R"({"mail":true})", "bob@pipes.example", false, false,
         Corvick::StoreParties::RecipientRefusal{Reason::unreachable, "bob@pipes.example"}, ""},
        {"removed", R"({"imessage":true})", "+15552013344", false, true,
         Corvick::StoreParties::RecipientRefusal{Reason::removed, "(555) 201-3344"}, ""},
    };
    for (const auto &c : cases) {
        CorvickTest::writeFile(QDir(path()).filePath(QStringLiteral("config.json")), c.config);
        Conversation known;
        known.id = QStringLiteral("imsg:+15552013344");
        known.participantIDs = {QStringLiteral("phone:5552013344")};
        store->setConversations(c.conversation ? QList<Conversation>{known} : QList<Conversation>{});
        QList<LoopParty> before;
        if (c.removed) {
            before.append(Parties::make(std::nullopt, QStringLiteral("phone:5552013344"), QStringLiteral("Bob"),
                                        std::nullopt, LoopParty::LinkedBy::sender, 0.8, false));
            before.first().removed = true;
        }
        store->editAllLoops([&](QList<Loop> &loops) {
            loops[0].parties = before;
            loops[0].handle.clear();
        });

        const auto error =
            Corvick::StoreParties::nameRecipient(*store, QStringLiteral("L"), QString::fromUtf8(c.address));
        EXPECT_EQ(error, c.refusal) << c.name;
        if (error) {
            EXPECT_EQ(parties().size(), before.size()) << c.name;
            EXPECT_TRUE(loop().handle.isEmpty()) << c.name;
            EXPECT_EQ(store->conversations().size(), c.conversation ? 1 : 0) << c.name;
            continue;
        }
        EXPECT_EQ(store->conversations().size(), 1) << c.name << ": no second conversation";
        EXPECT_EQ(toWord(store->conversations().first().channel), QString::fromLatin1(c.channel).isEmpty()
                                                                      ? QStringLiteral("imessage")
                                                                      : QString::fromLatin1(c.channel))
            << c.name;
        EXPECT_TRUE(Corvick::StoreParties::recipientAllowed(*store, QString::fromUtf8(c.address), loop())) << c.name;
    }
}

// A job opened by someone's message keeps them as its own: a number named for its draft is a
// recipient beside them, not in their place.
TEST_F(StoreParties, AJobWithItsOwnSenderKeepsIt)
{
    CorvickTest::writeFile(QDir(path()).filePath(QStringLiteral("config.json")), R"({"imessage":true})");
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].handle = QStringLiteral("+15551234567");
        loops[0].contact = QStringLiteral("Alice");
    });
    store->frames().insert(QStringLiteral("L"), ContextFrame());
    EXPECT_EQ(Corvick::StoreParties::nameRecipient(*store, QStringLiteral("L"), QStringLiteral("+15552013344")),
              std::nullopt);
    EXPECT_EQ(loop().handle, QStringLiteral("+15551234567"));
    EXPECT_EQ(loop().contact, QStringLiteral("Alice"));
    EXPECT_TRUE(store->frames().contains(QStringLiteral("L")));
    EXPECT_TRUE(Corvick::StoreParties::recipientAllowed(*store, QStringLiteral("+15552013344"), loop()));
}

} // namespace
} // namespace StorePartiesTestsFile
