// Jobs still read by their sender's number take the name the owner gave in People, else the address
// book's; so do their parties at that number and the waits on those parties.
#include "CorvickCore/People/ContactNaming.hpp"

#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "StoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace ContactNamingTestsFile {
namespace {

using namespace Corvick;

const QString kDana = QStringLiteral("+15551230000");

Loop job(const QString &id, const QString &contact, const QString &handle)
{
    Loop loop;
    loop.id = id;
    loop.contact = contact;
    loop.handle = handle;
    loop.source = Source::quo;
    return loop;
}

LoopParty party(const QString &name, const QString &address, bool confirmed = false)
{
    return Parties::make(std::nullopt, Endpoint(std::nullopt, Endpoint::Kind::phone, address).id, name,
                         Relationship::Role::tenant,
                         confirmed ? LoopParty::LinkedBy::user : LoopParty::LinkedBy::sender, 0.8, confirmed);
}

Person person(const QString &id, const QString &name, const QString &address)
{
    Person p;
    p.id = id;
    p.name = name;
    p.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, address)};
    return p;
}

Observation fact(const QString &name, const QString &address, Observation::Status status)
{
    Observation o;
    o.id = name + address;
    o.kind = Observation::Kind::person;
    o.name = name;
    o.endpoints = {address};
    o.status = status;
    return o;
}

TEST(ContactNaming, EachNumberStillNamingAnOpenOneToOneJobIsAskedOnce)
{
    Loop group = job("group", "(555) 444-0000", "+15554440000");
    group.isGroup = true;
    Loop done = job("done", "(555) 777-0000", "+15557770000");
    done.status = Loop::Status::done;
    Loop meeting = job("meeting", "10:00", "+15558880000");
    meeting.source = Source::calendar;
    const QList<Loop> loops = {job("dana", "(555) 123-0000", kDana),
                               job("again", "(555) 123-0000", kDana),
                               job("named", "Tina Tenant", "+15552223333"),
                               job("stranger", "(555) 999-0000", "+15559990000"),
                               group,
                               done,
                               meeting};
    EXPECT_EQ(ContactNaming::unnamedHandles(loops), QStringList({kDana, "+15559990000"}));
}

TEST(ContactNaming, AJobAndItsPartyAtTheSendersNumberTakeTheName)
{
    const QList<Endpoint> endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, kDana)};
    const QHash<QString, QString> names = {{kDana, "Dana Reyes"}};
    const struct
    {
        const char *what;
        const char *contact;
        QHash<QString, QString> names;
        bool group = false;
        bool done = false;
        // Expected; null when the job stays as it is.
        const char *named = nullptr;
        const char *sender = nullptr;
    } cases[] = {
        {"named in People or Contacts", "(555) 123-0000", names, false, false, "Dana Reyes", "Dana Reyes"},
        {"nobody knows the number", "(555) 123-0000", {}},
        {"an address is no name", "(555) 123-0000", {{kDana, "dana@example.com"}}},
        {"a name without a letter is none", "(555) 123-0000", {{kDana, "555"}}},
        // Named by an earlier check or by its thread while its party kept the number.
        {"the job named before its party", "Dana Reyes", {}, false, false, "Dana Reyes", "Dana Reyes"},
        // A name the job has is not replaced.
        {"a name already", "Dana R.", names, false, false, "Dana R.", "Dana R."},
        {"a group", "(555) 123-0000", names, true},
        {"a closed job", "(555) 123-0000", names, false, true},
    };
    for (const auto &c : cases) {
        Loop loop = job("dana", QString::fromUtf8(c.contact), kDana);
        loop.isGroup = c.group;
        if (c.done)
            loop.status = Loop::Status::done;
        // The sender as first linked; the same person confirmed with the owner's own name for them;
        // someone else at another number.
        loop.parties = QList<LoopParty>{party("(555) 123-0000", kDana), party("Dana at Oak", kDana, true),
                                        party("(555) 222-3333", "+15552223333")};
        const std::optional<Loop> named = ContactNaming::named(loop, c.names, endpoints);
        ASSERT_EQ(named.has_value(), c.named != nullptr) << c.what;
        if (!named)
            continue;
        EXPECT_EQ(named->contact, QString::fromUtf8(c.named)) << c.what;
        QStringList partyNames;
        for (const LoopParty &p : *named->parties)
            partyNames.append(p.name);
        EXPECT_EQ(partyNames, QStringList({c.sender, "Dana at Oak", "(555) 222-3333"})) << c.what;
        // Once named, nothing is left to name.
        EXPECT_FALSE(ContactNaming::named(*named, c.names, endpoints)) << c.what;
    }
}

// A message read by an address, not a name, goes by the name of the one-to-one job with that same
// sender; another sender, above all another e-mail address, keeps what it was read by.
TEST(ContactNaming, AMessageReadByItsAddressGoesByItsOwnJobsName)
{
    struct Case
    {
        const char *jobHandle, *messageHandle, *messageName;
        bool group;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {"+15552223333", "+1 555 222 3333", "(555) 222-3333", false, QStringLiteral("Ann Lee")},
        {"+15552223333", "+15554445555", "(555) 444-5555", false, std::nullopt},
        {"+15552223333", "+15552223333", "Annie", false, std::nullopt},
        {"+15552223333", "+15552223333", "", true, std::nullopt},
        {"ann@example.com", "ann@example.com", "", false, QStringLiteral("Ann Lee")},
        {"ann@example.com", "bob@example.com", "", false, std::nullopt},
    };
    for (const Case &c : cases) {
        Loop job;
        job.contact = QStringLiteral("Ann Lee");
        job.handle = QString::fromLatin1(c.jobHandle);
        job.isGroup = c.group;
        LedgerMessage message;
        message.handle = QString::fromLatin1(c.messageHandle);
        message.name = QString::fromLatin1(c.messageName);
        EXPECT_EQ(Parties::senderName(job, message), c.name) << c.jobHandle << " " << c.messageHandle;
    }
}

TEST(ContactNaming, ThePeopleNameIsTheOnePersonAtTheNumberElseTheApprovedFactsWhenTheyAgree)
{
    ProjectIndex projects;
    Project oak;
    oak.id = "P-oak";
    oak.people = {person("bo", "Bo Park", "+15558889999"), person("ann", "Ann Lee", "+15550000000"),
                  person("al", "Al Lee", "+15550000000"), person("digits", "0000", "+15553330000")};
    Project elm;
    elm.id = "P-elm";
    // The same person under another business is still one person.
    elm.people = {person("bo", "Bo Park", "+15558889999")};
    projects.projects = {oak, elm};
    const QList<Observation> facts = {
        fact("Cy Lee", "+1 (555) 777-0000", Observation::Status::accepted),
        fact("Cy Lee", "+15557770000", Observation::Status::edited),
        fact("Zed", "+15557770000", Observation::Status::rejected),
        fact("Pat", "+15556660000", Observation::Status::provisional),
        fact("Kim", "+15554440000", Observation::Status::accepted),
        fact("Kimberly", "+15554440000", Observation::Status::accepted),
        fact("Not Bo", "+15558889999", Observation::Status::accepted),
    };
    const struct
    {
        const char *handle;
        const char *name; // null: none
    } cases[] = {
        {"(555) 888-9999", "Bo Park"},                            // the project index comes before the facts
        {"+15550000000", nullptr},                                // two people at one number
        {"+15553330000", nullptr},                                // a person named by digits
        {"5557770000", "Cy Lee"},      {"+15556660000", nullptr}, // not approved
        {"+15554440000", nullptr},                                // approved twice, differently
        {"+15551110000", nullptr},     {"", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> name = Parties::peopleName(projects, facts, QString::fromUtf8(c.handle));
        EXPECT_EQ(name, c.name ? std::optional(QString::fromUtf8(c.name)) : std::nullopt) << c.handle;
    }
}

class ContactNamingStore : public CorvickTest::TempDirTest
{
public:
    ManualClock clock{StoreTest::at(100)};
};

TEST_F(ContactNamingStore, NamingEditsTheJobItsPartyAndTheWaitsOnThatParty)
{
    Store store(path("home"), clock);
    ASSERT_FALSE(store.readOnly());
    Loop loop = StoreTest::loop("L1");
    loop.contact = "(555) 123-0000";
    loop.handle = kDana;
    loop.source = Source::quo;
    const LoopParty sender = party("(555) 123-0000", kDana);
    loop.parties = QList<LoopParty>{sender};
    Loop other = StoreTest::loop("L2");
    other.contact = "(555) 999-0000";
    other.handle = "+15559990000";
    store.setLoops({loop, other});

    Step wait = StoreTest::step("W1", QStringLiteral("L1"), "watching");
    wait.kind = StepKind::wait;
    wait.title = "Wait for (555) 123-0000's times";
    wait.wait = StepWait{sender.id, "(555) 123-0000", "Which times work?", StoreTest::at(0), StoreTest::at(3600), "D1",
                         "texts",   std::nullopt,     std::nullopt,        std::nullopt,     std::nullopt};
    Step written = wait;
    written.id = "W2";
    written.title = "Chase the quote";
    Step elsewhere = wait;
    elsewhere.id = "W3";
    elsewhere.loopID = "L2";
    elsewhere.wait->partyID = "someone-else";
    store.setSteps({wait, written, elsewhere});

    ContactNaming::nameJobs(store, {{kDana, "Dana Reyes"}});

    EXPECT_EQ(store.loops().at(0).contact, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(store.loops().at(0).parties->at(0).name, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(store.loops().at(1).contact, QStringLiteral("(555) 999-0000"));
    const struct
    {
        const char *id;
        const char *title;
        const char *name;
    } cases[] = {
        {"W1", "Wait for Dana's times", "Dana Reyes"},
        // A title the wait was not given for its party stays; the name it waits on changes.
        {"W2", "Chase the quote", "Dana Reyes"},
        {"W3", "Wait for (555) 123-0000's times", "(555) 123-0000"},
    };
    for (const auto &c : cases) {
        const Step &step = store.steps().at(*store.stepsPosition(QString::fromUtf8(c.id)));
        EXPECT_EQ(step.title, QString::fromUtf8(c.title)) << c.id;
        EXPECT_EQ(step.wait->name, QString::fromUtf8(c.name)) << c.id;
    }
}

// From check to check the follower reads again only the jobs changed since and the unnamed ones
// whose number has a name now; what it names and asks must be what a walk of every job gives.
TEST_F(ContactNamingStore, TheFollowerNamesWhatChangedBetweenChecksAsAWalkOfEveryJobWould)
{
    Store store(path("home"), clock);
    ASSERT_FALSE(store.readOnly());
    Loop unnamed = job("L1", "(555) 123-0000", kDana);
    Loop named = job("L2", "Cy Lee", "+15557770000");
    Loop other = job("L3", "(555) 999-0000", "+15559990000");
    store.setLoops({unnamed, named, other});

    ContactNaming::Follower follower;
    QStringList handles = follower.handles(store);
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, QStringList({kDana, "+15559990000"}));
    follower.nameJobs(store, {});
    EXPECT_EQ(store.loops().at(0).contact, QStringLiteral("(555) 123-0000"));

    // Between checks: the named job gains a party at its sender still read by the number, and a new
    // job comes in from a number.
    store.editLoop(1, [](Loop &loop) { loop.parties = QList<LoopParty>{party("(555) 777-0000", "+15557770000")}; });
    store.appendLoop(job("L4", "(555) 444-0000", "+15554440000"));
    handles = follower.handles(store);
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, QStringList({kDana, "+15554440000", "+15559990000"}));
    // Dana's job did not change; her number has a name now.
    follower.nameJobs(store, {{kDana, "Dana Reyes"}, {"+15554440000", "Bo Park"}});

    EXPECT_EQ(store.loops().at(0).contact, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(store.loops().at(1).parties->at(0).name, QStringLiteral("Cy Lee"));
    EXPECT_EQ(store.loops().at(2).contact, QStringLiteral("(555) 999-0000"));
    EXPECT_EQ(store.loops().at(3).contact, QStringLiteral("Bo Park"));
    EXPECT_EQ(follower.handles(store), QStringList({"+15559990000"}));
}

} // namespace
} // namespace ContactNamingTestsFile
