// The People directory: known and seen rows, their columns and order, the look-up by id, and the
// screen's query and summary.
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/People/PeopleIndex.hpp"
#include "CorvickCore/People/PeopleQuery.hpp"

#include "CorvickCore/Presenters/PeoplePresentation.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace PeopleDirectoryTestsFile {
namespace {

using namespace Corvick;

// One fixed UTC instant from which the tests derive their times, so the expected orders and dates
// do not depend on the clock or the machine's time zone.
const QDateTime base(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Builds an endpoint the way the directory meets one, with the kind worked out from the value.
// Giving person ids is what marks it resolved; without them it stands for an address nobody has
// been tied to yet.
Endpoint ep(const QString &value, QStringList personIDs = {})
{
    // The missing first argument leaves the id to Endpoint. The expectations below rely on the
    // form it takes: "+15550199999" gets the id "phone:5550199999", without the leading 1.
    return Endpoint(std::nullopt, Endpoint::kindFor(value), value,
                    personIDs.isEmpty() ? Endpoint::Resolution::unresolved : Endpoint::Resolution::resolved, personIDs);
}

Person person(const QString &id, const QString &name, QList<Endpoint> endpoints, QList<Relationship> relationships = {})
{
    Person p;
    p.id = id;
    p.name = name;
    p.endpoints = std::move(endpoints);
    p.relationships = std::move(relationships);
    return p;
}

Relationship rel(const QString &personID, const QString &projectID, Relationship::Role role)
{
    Relationship r;
    r.personID = personID;
    r.projectID = projectID;
    r.role = role;
    return r;
}

// Without an activity time the conversation has no contact time of its own, so a row's last
// contact must then come from the latest message or stay unset. Tests use that to tell the two
// sources apart.
Conversation conversation(const QString &id, Source channel, QStringList participants,
                          std::optional<QDateTime> activity = std::nullopt)
{
    Conversation c;
    c.id = id;
    c.channel = channel;
    c.participantIDs = std::move(participants);
    c.lastActivityAt = activity;
    return c;
}

// Leaves the status at its default, which the directory counts as open, and sets no link to a
// person. A job from here appears on a row only after the caller gives it a person, contact,
// party, conversation or handle.
Loop job(const QString &id, const QString &title)
{
    Loop loop;
    loop.id = id;
    loop.title = title;
    return loop;
}

// Keeps the order of the rows, so comparing the result checks sorting as well as membership.
// Callers that care about membership alone sort it first.
QStringList ids(const QList<PersonRow> &rows)
{
    QStringList out;
    for (const PersonRow &row : rows)
        out.append(row.id());
    return out;
}

// Two projects, three known people, one stranger texting, the owner's own address and an
// address without digits.
PeopleDirectory::Input fixture()
{
    PeopleDirectory::Input in;
    Project oak;
    oak.id = QStringLiteral("oak");
    oak.name = QStringLiteral("Oak Street");
    // Dana's own endpoint is written with a country code and punctuation while the store's
    // endpoint below is bare digits, so both forms have to meet at 5550100123. Unit 10 is listed
    // before unit 9 so that the natural name order is seen to come from sorting rather than from
    // the input.
    oak.people = {
        person("dana", "Dana Reyes", {ep("+1 (555) 010-0123")}, {rel("dana", "oak", Relationship::Role::tenant)}),
        person("unit10", "Unit 10", {ep("unit10@example.com")}), person("unit9", "unit 9", {ep("unit9@example.com")})};
    Project elm;
    elm.id = QStringLiteral("elm");
    elm.name = QStringLiteral("Elm Court");
    // The same person id in a second project, with another role and no endpoints. Merging has to
    // give one Dana with both roles and both businesses, who keeps the phone number given under
    // Oak Street.
    elm.people = {person("dana", "Dana Reyes", {}, {rel("dana", "elm", Relationship::Role::owner)})};
    in.projects.projects = {oak, elm};
    // The people are derived from the projects set just above, so a test that changes the projects
    // of this input must merge again to keep the two in step.
    in.people = PeoplePresentation::merged(in.projects.projects);
    // Each address stands for one outcome: tied to Dana, a stranger, the owner's own, a known
    // person's by value alone, blank, and one that takes part in no conversation.
    in.endpoints = {ep("5550100123", {"dana"}),
                    ep("+15550199999"),
                    ep("Me@Example.com"),
                    ep("unit9@example.com"),
                    ep(" "),
                    ep("5550177777")};
    // The owner's address takes part in c2 and the blank one in c4, so neither can be missing from
    // the rows merely for want of a conversation. The blank endpoint's id is taken from ep itself
    // so that the participant matches whatever id Endpoint gives it.
    in.conversations = {conversation("c1", Source::imessage, {"phone:5550100123"}, base),
                        conversation("c2", Source::quo, {"phone:5550199999", "email:me@example.com"}),
                        conversation("c3", Source::mail, {"email:unit9@example.com"}),
                        conversation("c4", Source::imessage, {ep(" ").id}, base)};
    LedgerMessage latest;
    // c2 has no activity time of its own, so this message, one day before base, is the only source
    // of the stranger's last contact.
    latest.conversationID = QStringLiteral("c2");
    latest.at = base.addDays(-1);
    in.latest.insert(QStringLiteral("c2"), latest);
    Loop leak = job("J1", "Leak under sink");
    leak.personID = QStringLiteral("dana");
    Loop stranger = job("J2", "Quote for paint");
    // The stranger's job is tied by its conversation alone, because a seen address has no person
    // id that a job could name.
    stranger.conversationIDs = {QStringLiteral("c2")};
    Loop closed = job("J3", "Old job");
    closed.personID = QStringLiteral("unit10");
    // Unit 10's only job is done, so the row must have no open job and no top title even though
    // the job names the person.
    closed.status = Loop::Status::done;
    in.loops = {leak, stranger, closed};
    in.mine = {QStringLiteral("ME@example.com ")};
    // Gives the channel name that the stranger's row shows for c2: the row lists "Office line"
    // where Dana's row lists the name of a service.
    in.quoLineNames = {{QString(), QStringLiteral("Office line")}};
    return in;
}

TEST(PeopleDirectory, RowsColumnsAndOrder)
{
    // Neither unit has an open job or a contact time, since c3 carries no activity and has no
    // latest message. They tie on the first two sort keys, which leaves the name to decide between
    // them.
    const QList<PersonRow> rows = PeopleDirectory::build(fixture());
    // Open jobs first (Dana's contact is newer than the stranger's), then contact time, then the
    // name in natural order: "unit 9" before "Unit 10" although it was listed later. The owner's
    // own address, a blank address and the address without conversations make no row.
    EXPECT_EQ(ids(rows), (QStringList{"dana", "seen:phone:5550199999", "unit9", "unit10"}));

    const PersonRow &dana = rows[0];
    EXPECT_TRUE(dana.isKnown);
    // The roles follow the order of the projects: tenant comes from Oak Street, which is listed
    // first, and owner from Elm Court.
    EXPECT_EQ(dana.roles, (QStringList{"tenant", "owner"}));
    // The line puts the roles first and the business names after them, each group in project
    // order.
    EXPECT_EQ(dana.roleLine(), QStringLiteral("tenant · owner · Oak Street · Elm Court"));
    EXPECT_EQ(dana.channelLine(), QStringLiteral("iMessage"));
    EXPECT_EQ(dana.conversationIDs, QStringList{"c1"});
    // c1 has no entry among the latest messages, so the conversation's own activity time is used.
    EXPECT_EQ(dana.lastContact, base);
    EXPECT_EQ(dana.openJobCount(), 1);
    EXPECT_EQ(dana.topJobTitle(), QStringLiteral("Leak under sink"));

    const PersonRow &seen = rows[1];
    EXPECT_FALSE(seen.isKnown);
    // Nobody has named this address, so the row goes by its number: 5550199999 is shown as (555)
    // 019-9999.
    EXPECT_EQ(seen.name(), QStringLiteral("(555) 019-9999"));
    EXPECT_EQ(seen.channels, QStringList{"Office line"});
    EXPECT_EQ(seen.lastContact, base.addDays(-1)); // the latest message wins over no activity
    EXPECT_EQ(seen.openJobCount(), 1);

    const PersonRow &unit10 = rows[3];
    EXPECT_FALSE(unit10.lastContact.has_value());
    // A missing contact time sorts as the first day of year 1. With the newest contact first, such
    // a row falls behind rows that have a real date and the same standing on open jobs.
    EXPECT_EQ(unit10.lastContactSort(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(unit10.topJobTitle().has_value()); // a done job is not open
    // The line stays empty although Unit 10 is listed under Oak Street. Business names here come
    // from relationships, and this person has none.
    EXPECT_EQ(unit10.roleLine(), QString());
}

// Which rows list an open job, by each way a job can point at a person: the person's id or contact
// name and the job's parties count for known people only, the job's conversations and handle for
// seen addresses only.
TEST(PeopleDirectory, RowsListTheOpenJobsThatPointAtThem)
{
    // A party names a person, an endpoint or both. An empty brace for either argument leaves that
    // side unset, so a case can test one way of linking at a time.
    const auto party = [](std::optional<QString> personID, std::optional<QString> endpointID, bool removed = false) {
        LoopParty p;
        p.personID = std::move(personID);
        p.endpointID = std::move(endpointID);
        p.removed = removed;
        return p;
    };
    // The id of a seen row is "seen:" followed by the endpoint's id. Jobs name the endpoint id
    // without that prefix.
    const QString seen = QStringLiteral("seen:phone:5550199999");
    struct Case
    {
        const char *what;
        // Turns an open job without any link into the one under test, so whatever row lists it was
        // reached through what this function set.
        std::function<void(Loop &)> make;
        QStringList expected;
    };
    // The cases come in pairs that mark the limits of each link. A contact must equal the name
    // exactly, letter case included, whereas a handle is normalised: "+1 555-019-9999" becomes
    // 5550199999 and finds the stranger. A conversation or handle that leads to Dana's address
    // links nothing, because known people are not reached that way.
    const Case cases[] = {
        {"person id", [](Loop &l) { l.personID = QStringLiteral("dana"); }, {"dana"}},
        {"contact equal to the name", [](Loop &l) { l.contact = QStringLiteral("Dana Reyes"); }, {"dana"}},
        {"contact in another case", [](Loop &l) { l.contact = QStringLiteral("dana reyes"); }, {}},
        {"party by person id",
         [&](Loop &l) { l.parties = QList<LoopParty>{party(QStringLiteral("unit10"), {})}; },
         {"unit10"}},
        {"removed party", [&](Loop &l) { l.parties = QList<LoopParty>{party(QStringLiteral("dana"), {}, true)}; }, {}},
        {"party at a store endpoint tied to a person",
         [&](Loop &l) { l.parties = QList<LoopParty>{party({}, QStringLiteral("phone:5550100123"))}; },
         {"dana"}},
        {"party at a person's own endpoint",
         [&](Loop &l) { l.parties = QList<LoopParty>{party({}, QStringLiteral("email:unit9@example.com"))}; },
         {"unit9"}},
        {"party at a seen endpoint",
         [&](Loop &l) { l.parties = QList<LoopParty>{party({}, QStringLiteral("phone:5550199999"))}; },
         {seen}},
        {"seen address's conversation", [](Loop &l) { l.conversationIDs = {QStringLiteral("c2")}; }, {seen}},
        {"known person's conversation", [](Loop &l) { l.conversationIDs = {QStringLiteral("c1")}; }, {}},
        {"handle at a seen address, normalised", [](Loop &l) { l.handle = QStringLiteral("+1 555-019-9999"); }, {seen}},
        {"handle at a known person's address", [](Loop &l) { l.handle = QStringLiteral("555-010-0123"); }, {}},
        {"a seen row's id as person id", [&](Loop &l) { l.personID = seen; }, {}},
        {"done",
         [](Loop &l) {
             // The same link as in the first case, so the status alone accounts for the empty
             // result.
             l.personID = QStringLiteral("dana");
             l.status = Loop::Status::done;
         },
         {}},
        {"two rows at once",
         [&](Loop &l) {
             // The person id reaches Dana and the party's endpoint reaches the stranger, so one
             // job is listed on two rows.
             l.personID = QStringLiteral("dana");
             l.parties = QList<LoopParty>{party({}, QStringLiteral("phone:5550199999"))};
         },
         {"dana", seen}},
    };
    for (const Case &c : cases) {
        // Each case starts from a new fixture and replaces its jobs, so the fixture's own jobs
        // cannot put a row into the listing.
        PeopleDirectory::Input in = fixture();
        Loop loop = job("J", "Case");
        c.make(loop);
        in.loops = {loop};
        QStringList listing;
        for (const PersonRow &row : PeopleDirectory::build(in)) {
            for (const Loop &open : row.openJobs)
                EXPECT_EQ(open.id, QStringLiteral("J")) << c.what;
            if (!row.openJobs.isEmpty())
                listing.append(row.id());
        }
        // Both sides are sorted because the table states which rows list the job, not where they
        // stand. Giving a row a job also moves it up in the directory.
        listing.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(listing, expected) << c.what;
    }

    // Reached through several keys, a job is listed once; the jobs keep the store's order.
    PeopleDirectory::Input in = fixture();
    // This job reaches Dana three times over, by its person id, by a party's person id and by that
    // party's endpoint, yet it may be listed only once.
    Loop both = job("J3", "Both");
    both.personID = QStringLiteral("dana");
    both.parties = QList<LoopParty>{party(QStringLiteral("dana"), QStringLiteral("phone:5550100123"))};
    Loop byName = job("J1", "By name");
    byName.contact = QStringLiteral("Dana Reyes");
    Loop closed = job("J0", "Closed");
    closed.personID = QStringLiteral("dana");
    closed.status = Loop::Status::done;
    Loop byID = job("J2", "By id");
    byID.personID = QStringLiteral("dana");
    // The ids run J3, J1, J0, J2 on purpose. The expected J3, J1, J2 is the order of this list
    // with the closed job left out; sorting by id would give another result.
    in.loops = {both, byName, closed, byID};
    // The list from build is a temporary. The row is held in its own optional, which the checks
    // below go on reading after that list is gone.
    const std::optional<PersonRow> dana = PeopleDirectory::row(QStringLiteral("dana"), PeopleDirectory::build(in));
    ASSERT_TRUE(dana.has_value());
    QStringList jobs;
    for (const Loop &open : dana->openJobs)
        jobs.append(open.id);
    EXPECT_EQ(jobs, (QStringList{"J3", "J1", "J2"}));
    // The copies handed to the person page are the same jobs in the same order.
    QStringList copied;
    for (const Loop &open : dana->openJobs.toList())
        copied.append(open.id);
    EXPECT_EQ(copied, jobs);
    // The top job is the first open one in the store's order, here J3.
    EXPECT_EQ(dana->topJobTitle(), QStringLiteral("Both"));
}

TEST(PeopleDirectory, ContactNamesNameSeenRows)
{
    PeopleDirectory::Input in = fixture();
    // Contact names are keyed by the endpoint's id, while the row is looked up with the "seen:"
    // prefix in front of the same id.
    in.contactNames.insert(QStringLiteral("phone:5550199999"), QStringLiteral("Sam Painter"));
    const std::optional<PersonRow> row =
        PeopleDirectory::row(QStringLiteral("seen:phone:5550199999"), PeopleDirectory::build(in));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->name(), QStringLiteral("Sam Painter"));
}

// A seen work-app identity is named after the party its open job names; without a job it keeps
// its id, and a phone number stays a number whatever its job calls the party.
TEST(PeopleDirectory, SeenWorkAppIdentitiesGoByTheirJobsParty)
{
    PeopleDirectory::Input in = fixture();
    const Endpoint slack = ep(QStringLiteral("slack:demo-person"));
    const Endpoint idle = ep(QStringLiteral("basecamp:demo-person"));
    in.endpoints.append({slack, idle});
    // Both identities need a conversation, since an address that takes part in none makes no row.
    in.conversations.append(
        {conversation("c5", Source::slack, {slack.id}), conversation("c6", Source::basecamp, {idle.id})});
    Loop owen = job("J5", "Key handoff");
    // The handle ties the job to the seen identity, and the contact on the same job then supplies
    // the row's name.
    owen.handle = QStringLiteral("slack:demo-person");
    owen.contact = QStringLiteral("Owen Price");
    in.loops.append(owen);
    // Position 1 is the stranger's job in the fixture's list, and the append above leaves that
    // position unchanged.
    in.loops[1].contact = QStringLiteral("Paint guy"); // the stranger's job, on a phone number
    const QList<PersonRow> rows = PeopleDirectory::build(in);
    // A row that is not found becomes a default one, so a wrong id shows up as a failed name
    // comparison and the remaining checks still run.
    const auto name = [&](const QString &id) { return PeopleDirectory::row(id, rows).value_or(PersonRow{}).name(); };
    EXPECT_EQ(name(QStringLiteral("seen:") + slack.id), QStringLiteral("Owen Price"));
    EXPECT_EQ(name(QStringLiteral("seen:") + idle.id), QStringLiteral("basecamp:demo-person"));
    EXPECT_EQ(name(QStringLiteral("seen:phone:5550199999")),
              PeopleDirectory::formatted(ep(QStringLiteral("+15550199999"))));
}

// Repeated ids and one address under several ids or forms: each row counts an endpoint id and a
// conversation id once, a stranger's address under two ids makes two rows, and a known person's
// address under another id makes none.
TEST(PeopleDirectory, RepeatedIdsAndAddressesInOtherForms)
{
    const QString stranger = QStringLiteral("seen:phone:5550199999");
    // The id is fixed and the value varies, which puts a phone number under an id that ep would
    // not give it. That separates matching by id from matching by normalised address.
    const auto desk = [](const QString &value) {
        return Endpoint(QStringLiteral("handle:desk"), Endpoint::Kind::phone, value);
    };
    struct Case
    {
        const char *what;
        std::function<void(PeopleDirectory::Input &)> change;
        QStringList rowIDs; // sorted
        // Only this row's columns are compared. The ids of all rows are checked for each case in
        // any event.
        QString rowID;      // the row whose columns are checked
        QStringList conversationIDs;
        QStringList channels;
        qsizetype openJobs;
    };
    // The untouched stranger has conversation c2, the channel "Office line" and one open job. The
    // cases that merely repeat something expect exactly these values, so counting anything twice
    // would show.
    const Case cases[] = {
        {"an endpoint listed twice",
         [](PeopleDirectory::Input &in) { in.endpoints.append(ep("+1 555 019 9999")); },
         {"dana", stranger, "unit10", "unit9"},
         stranger,
         {"c2"},
         {"Office line"},
         1},
        {"a conversation id listed twice, the first one counted",
         [](PeopleDirectory::Input &in) {
             // The repeated c2 differs in channel and activity. If it were counted, "Email" would
             // appear beside "Office line".
             in.conversations.append(conversation("c2", Source::mail, {"phone:5550199999"}, base));
         },
         {"dana", stranger, "unit10", "unit9"},
         stranger,
         {"c2"},
         {"Office line"},
         1},
        {"a participant listed twice",
         [](PeopleDirectory::Input &in) {
             // Position 1 is c2. Its participants are replaced outright, so the owner's address no
             // longer takes part here.
             in.conversations[1].participantIDs = {"phone:5550199999", "phone:5550199999"};
         },
         {"dana", stranger, "unit10", "unit9"},
         stranger,
         {"c2"},
         {"Office line"},
         1},
        {"a known person's address under another id",
         [&](PeopleDirectory::Input &in) {
             // These digits normalise to 5550100123, which is Dana's, so this id makes no row of
             // its own. The conversation added next does not join Dana's row either: it names only
             // the id "handle:desk", and she keeps c1 and iMessage alone.
             in.endpoints.append(desk("555-010-0123"));
             in.conversations.append(conversation("c5", Source::slack, {"handle:desk"}));
         },
         {"dana", stranger, "unit10", "unit9"},
         "dana",
         {"c1"},
         {"iMessage"},
         1},
        {"a stranger's address in another form under another id, reached by the same handle",
         [&](PeopleDirectory::Input &in) {
             // The digits are the stranger's, but no known person owns them, so this id gets a row
             // beside the first. Conversations go by id: c5 belongs to the new row, and the
             // stranger's row still has only c2.
             in.endpoints.append(desk("(555) 019-9999"));
             in.conversations.append(conversation("c5", Source::slack, {"handle:desk"}));
             Loop loop = job("J4", "By handle");
             // Normalised to 5550199999, the handle finds the stranger's row, which then has two
             // open jobs: J2 through its conversation and J4 through this handle.
             loop.handle = QStringLiteral("+1 555.019.9999");
             in.loops.append(loop);
         },
         {"dana", "seen:handle:desk", stranger, "unit10", "unit9"},
         stranger,
         {"c2"},
         {"Office line"},
         2},
        {"an email handle in another case and with blanks",
         [](PeopleDirectory::Input &in) {
             in.endpoints.append(ep("sam@example.com"));
             in.conversations.append(conversation("c5", Source::mail, {"email:sam@example.com"}));
             Loop loop = job("J4", "By handle");
             loop.handle = QStringLiteral(" Sam@Example.COM ");
             in.loops.append(loop);
         },
         {"dana", "seen:email:sam@example.com", stranger, "unit10", "unit9"},
         "seen:email:sam@example.com",
         {"c5"},
         {"Email"},
         1},
        {"a channel that one row adds to keeps its list for the next rows",
         [](PeopleDirectory::Input &in) {
             // Position 2 is c3, so unit 9 now has the same channel as Dana. She also gains an
             // email conversation below. If the rows changed one shared channel list in place, her
             // "Email" would appear on unit 9's row as well.
             in.conversations[2].channel = Source::imessage;
             in.conversations.append(conversation("c5", Source::mail, {"phone:5550100123"}));
         },
         {"dana", stranger, "unit10", "unit9"},
         "unit9",
         {"c3"},
         {"iMessage"},
         0},
        {"a store endpoint tied to two people",
         [](PeopleDirectory::Input &in) {
             // One endpoint tied to two people makes no seen row. Unit 10 is the row checked: it
             // gets the conversation, the Slack channel and the job whose party names this
             // endpoint, while its own job J3 stays out because it is done.
             in.endpoints.append(ep("5550155555", {"dana", "unit10"}));
             in.conversations.append(conversation("c5", Source::slack, {"phone:5550155555"}));
             Loop loop = job("J4", "Shared line");
             LoopParty party;
             party.endpointID = QStringLiteral("phone:5550155555");
             loop.parties = QList<LoopParty>{party};
             in.loops.append(loop);
         },
         {"dana", stranger, "unit10", "unit9"},
         "unit10",
         {"c5"},
         {"Slack"},
         1},
    };
    for (const Case &c : cases) {
        PeopleDirectory::Input in = fixture();
        c.change(in);
        const QList<PersonRow> rows = PeopleDirectory::build(in);
        QStringList rowIDs = ids(rows);
        // Plain string order puts "unit10" before "unit9", the reverse of the directory's natural
        // order, and the expected lists are written that way.
        rowIDs.sort();
        EXPECT_EQ(rowIDs, c.rowIDs) << c.what;
        const std::optional<PersonRow> row = PeopleDirectory::row(c.rowID, rows);
        // The checks below read through the optional, so a missing row has to end the test here.
        ASSERT_TRUE(row.has_value()) << c.what;
        EXPECT_EQ(row->id(), c.rowID) << c.what;
        EXPECT_EQ(row->conversationIDs, c.conversationIDs) << c.what;
        EXPECT_EQ(row->channels, c.channels) << c.what;
        EXPECT_EQ(row->openJobCount(), c.openJobs) << c.what;
    }
}

TEST(PeopleDirectory, RowLookUp)
{
    const QList<PersonRow> rows = PeopleDirectory::build(fixture());
    struct Case
    {
        const char *id;
        const char *expected; // empty for none
    };
    // The look-up tries more than the exact id. "phone:15550100123" finds Dana because the leading
    // 1 is dropped, leaving 5550100123, and the capitals in UNIT9 do not matter. An id that has
    // nothing after its prefix finds no row.
    const Case cases[] = {
        {"dana", "dana"},
        {"seen:phone:5550199999", "seen:phone:5550199999"},
        // A seen id whose address now belongs to a known person finds that person.
        {"seen:phone:5550100123", "dana"},
        {"seen:email:UNIT9@example.com", "unit9"},
        {"phone:15550100123", "dana"},
        {"nobody", ""},
        {"seen:", ""},
    };
    for (const Case &c : cases) {
        const std::optional<PersonRow> row = PeopleDirectory::row(QString::fromUtf8(c.id), rows);
        // QString compares null and empty as equal, so a look-up that finds nothing agrees with an
        // empty expectation.
        EXPECT_EQ(row ? row->id() : QString(), QString::fromUtf8(c.expected)) << c.id;
    }
}

TEST(PeopleDirectory, FormattedAndNormalised)
{
    // Eleven digits with a leading 1 are cut to ten and then grouped as three, three and four. An
    // email address, by contrast, is shown as it was typed.
    EXPECT_EQ(PeopleDirectory::formatted(ep("+1 555 010 0123")), QStringLiteral("(555) 010-0123"));
    EXPECT_EQ(PeopleDirectory::formatted(ep("Ann@Example.com")), QStringLiteral("Ann@Example.com"));
    // For comparison, unlike display, an email address loses its outer blanks and its capitals.
    // Matching on the displayed form would treat the two spellings as different people.
    EXPECT_EQ(PeopleDirectory::normalizedAddress(QStringLiteral(" Ann@Example.COM ")),
              QStringLiteral("ann@example.com"));
    EXPECT_EQ(PeopleDirectory::normalizedAddress(QStringLiteral("+1 (555) 010-0123")), QStringLiteral("5550100123"));
    // A value of blanks alone normalises to nothing, so it offers no key to match on.
    EXPECT_EQ(PeopleDirectory::normalizedAddress(QStringLiteral("  ")), QString());
}

TEST(PeopleQuery, MatchesAndSummary)
{
    const QList<PersonRow> rows = PeopleDirectory::build(fixture());
    struct Case
    {
        const char *what;
        // Each case sets a single member. Those left at their defaults must not restrict anything,
        // or rows would go missing for a reason the case does not name.
        PeopleQuery query;
        QStringList expected;
    };
    // From three digits on, punctuation and blanks are ignored: "0100-123" becomes 0100123, the
    // end of 5550100123. Two digits are searched as typed, so "10" finds Unit 10 and Dana's
    // number, whereas "1 0" finds nothing. The expected ids stand in directory order, because
    // filtering keeps it.
    const Case cases[] = {
        {"blanks match every row", {.text = "  \n"}, ids(rows)},
        {"name, folded", {.text = "DANA"}, {"dana"}},
        {"business name", {.text = "elm court"}, {"dana"}},
        {"role", {.text = "tenant"}, {"dana"}},
        {"endpoint value", {.text = "unit9@"}, {"unit9"}},
        {"open job title", {.text = "paint"}, {"seen:phone:5550199999"}},
        {"three digits across punctuation", {.text = "0100-123"}, {"dana"}},
        {"digits with a blank between", {.text = "555 0199"}, {"seen:phone:5550199999"}},
        {"two digits as typed, in a name or an address", {.text = "10"}, {"dana", "unit10"}},
        {"two digits apart match nothing", {.text = "1 0"}, {}},
        {"business filter", {.business = "elm"}, {"dana"}},
        {"role filter", {.role = "owner"}, {"dana"}},
        {"channel filter", {.channel = "Email"}, {"unit9"}},
        {"with open jobs", {.openJobs = "yes"}, {"dana", "seen:phone:5550199999"}},
        {"without open jobs", {.openJobs = "no"}, {"unit9", "unit10"}},
        {"no match", {.text = "zebra"}, {}},
    };
    for (const Case &c : cases) {
        QList<PersonRow> visible;
        for (const PersonRow &row : rows)
            if (c.query.matches(row))
                visible.append(row);
        EXPECT_EQ(ids(visible), c.expected) << c.what;
    }
    EXPECT_EQ(PeopleQuery::summary(rows), QStringLiteral("4 people · 2 with open jobs"));
    // The row at position 3 is Unit 10, whose only job is done. It checks the singular "person"
    // and a count of zero together.
    EXPECT_EQ(PeopleQuery::summary(rows.mid(3, 1)), QStringLiteral("1 person · 0 with open jobs"));
    // An empty list still gives a full sentence, with the plural form for zero.
    EXPECT_EQ(PeopleQuery::summary({}), QStringLiteral("0 people · 0 with open jobs"));
}

// The tests on this fixture go through a real Store opened at the path its base class provides,
// where the earlier ones hand a plain Input to build. GoogleTest makes a new fixture object for
// each test.
class PeopleDirectoryStore : public CorvickTest::TempDirTest
{
};

TEST_F(PeopleDirectoryStore, InputTakesTheLatestMessagesFromTheIndex)
{
    Store store(path());
    ASSERT_FALSE(store.readOnly());
    store.setEndpoints({ep("+15550199999")});
    // No activity time is given, so the last contact checked at the end can come only from the
    // message index.
    store.setConversations({conversation("c2", Source::imessage, {"phone:5550199999"})});
    for (int i = 0; i < 3; ++i) {
        LedgerMessage message;
        message.id = QStringLiteral("m%1").arg(i);
        message.conversationID = QStringLiteral("c2");
        message.at = base.addSecs(i * 60);
        // Only the last of the three messages is outbound. The newest message, m2, and the newest
        // inbound one, m1, therefore differ, and mixing up the two maps would show.
        message.direction = i == 2 ? LedgerMessage::Direction::outbound : LedgerMessage::Direction::inbound;
        store.messageIndex().insert(message);
    }
    const PeopleDirectory::Input in = PeopleDirectory::input(store, {}, {});
    EXPECT_EQ(in.latest.value(QStringLiteral("c2")).id, QStringLiteral("m2"));
    EXPECT_EQ(in.latestInbound.value(QStringLiteral("c2")).id, QStringLiteral("m1"));
    const QList<PersonRow> rows = PeopleDirectory::build(in);
    ASSERT_EQ(rows.size(), 1);
    // The third message was sent 2 × 60 = 120 seconds after base. It counts although it is
    // outbound, so contact in either direction moves the time.
    EXPECT_EQ(rows[0].lastContact, base.addSecs(120));
}

TEST_F(PeopleDirectoryStore, AnAddressTheOwnerApprovedANameForGoesByThatName)
{
    Store store(path());
    ASSERT_FALSE(store.readOnly());
    store.setEndpoints({ep("+15550199999"), ep("+15550188888")});
    store.setConversations(
        {conversation("c1", Source::quo, {"phone:5550199999"}), conversation("c2", Source::quo, {"phone:5550188888"})});
    // Makes a person observation that ties a name to one address. The name serves as the id too,
    // so two facts in one test need different names.
    const auto fact = [](const QString &name, const QString &address, Observation::Status status) {
        Observation o;
        o.id = name;
        o.kind = Observation::Kind::person;
        o.name = name;
        o.endpoints = {address};
        o.status = status;
        return o;
    };
    // Added in People as "(555) 019-9999" is "Bo Park", then approved; Cy Lee still waits for review.
    store.setObservations({fact("Bo Park", "(555) 019-9999", Observation::Status::accepted),
                           fact("Cy Lee", "+15550188888", Observation::Status::provisional)});
    // The address book names both numbers, so the test shows precedence: the accepted "Bo Park"
    // wins over "Bobby", while the provisional "Cy Lee" gives way to "Cyrus".
    const QMap<QString, QString> addressBook = {{"phone:5550199999", "Bobby"}, {"phone:5550188888", "Cyrus"}};
    const QList<PersonRow> rows = PeopleDirectory::build(PeopleDirectory::input(store, addressBook, {}));
    const auto nameOf = [&](const QString &id) { return PeopleDirectory::row(id, rows)->name(); };
    EXPECT_EQ(nameOf("seen:phone:5550199999"), QStringLiteral("Bo Park"));
    EXPECT_EQ(nameOf("seen:phone:5550188888"), QStringLiteral("Cyrus"));
    QStringList listed;
    // The list of names is read separately from the rows, so the approved name has to reach both.
    for (const PeopleDirectory::Name &name : PeopleDirectory::names(store, addressBook, {}))
        listed.append(name.name);
    EXPECT_TRUE(listed.contains(QStringLiteral("Bo Park"))) << listed.join(", ").toStdString();
}

// A row as the table below writes it: a known row's name or a seen row's id, its conversations and
// its open jobs; with `full`, also its roles, channels and last contact.
QString describe(const PersonRow &row, bool full = false)
{
    // Parts with nothing to say are left out, so a person without conversations or open jobs is
    // just "Lee Park", while a full line reads "Dana Reyes c1,c3 jobs J1". Seen rows go by id here
    // because their names depend on formatting.
    QStringList parts{row.isKnown ? row.name() : row.id()};
    if (!row.conversationIDs.isEmpty())
        parts.append(row.conversationIDs.join(QLatin1Char(',')));
    QStringList jobs;
    for (const Loop &loop : row.openJobs)
        jobs.append(loop.id);
    if (!jobs.isEmpty())
        parts.append(QStringLiteral("jobs ") + jobs.join(QLatin1Char(',')));
    if (full)
        parts << row.name() << row.roleLine() << row.channelLine()
              << (row.lastContact ? row.lastContact->toString(Qt::ISODate) : QString());
    return parts.join(QLatin1Char(' '));
}

// The rows described one a line.
std::string describe(const QList<PersonRow> &rows, bool full = false)
{
    // A std::string is returned because GoogleTest prints it readably, and one row a line lets a
    // failure show which row differs.
    QStringList out;
    for (const PersonRow &row : rows)
        out.append(describe(row, full));
    return out.join(QLatin1Char('\n')).toStdString();
}

// A thread with one message, for Store::observe to take in. The time of that message decides where
// the row lands among the others, and the handle may be an address the store has not met.
ThreadCtx text(const QString &id, const QString &handle, const QDateTime &at)
{
    ThreadCtx thread;
    thread.id = id;
    thread.handle = handle;
    Entry entry;
    entry.at = at;
    entry.text = QStringLiteral("Are you around?");
    thread.entries = {entry};
    return thread;
}

// The store keeps the directory's index between reads; after each change the "@" names and the
// rows read through it are those of an index made afresh from the same lists, and the expected ones.
TEST_F(PeopleDirectoryStore, NamesAndJobLinksFollowTheStore)
{
    Store store(path());
    ASSERT_FALSE(store.readOnly());
    Project oak;
    oak.id = QStringLiteral("oak");
    oak.name = QStringLiteral("Oak Street");
    oak.people = {person("dana", "Dana Reyes", {ep("5550100123")}),
                  person("lee", "Lee Park", {ep("lee@example.com")}, {rel("lee", "oak", Relationship::Role::tenant)})};
    store.setProjects(ProjectIndex{.projects = {oak}});
    // Dana's second line is tied to her in the store only; the last address has no conversation.
    store.setEndpoints({ep("5550100123", {"dana"}), ep("lee@example.com", {"lee"}), ep("+15550199999"),
                        ep("5550177777", {"dana"}), ep("5550188888")});
    store.setConversations({conversation("c1", Source::imessage, {"phone:5550100123"}, base),
                            conversation("c2", Source::quo, {"phone:5550199999"}, base.addDays(-1)),
                            conversation("c3", Source::imessage, {"phone:5550177777"}, base.addDays(-2))});
    Loop leak = job("J1", "Leak under sink");
    leak.personID = QStringLiteral("dana");
    Loop quote = job("J2", "Quote for paint");
    quote.conversationIDs = {QStringLiteral("c2")};
    Loop keys = job("J3", "Keys for the shed");
    // Nobody has this name at first, so the job is on no row. It appears once Lee Park is renamed
    // to Lee Ann Park.
    keys.contact = QStringLiteral("Lee Ann Park");
    store.setLoops({leak, quote, keys});

    // The return type is spelled out because a lambda would otherwise return a copy of the list,
    // and the edits made through it would never reach the store.
    const auto people = [](Store &s) -> QList<Person> & { return s.editableProjects().projects[0].people; };
    struct Case
    {
        const char *what;
        std::function<void(Store &)> change;
        QStringList expected;
    };
    // The cases build on one another: each change is applied to the store as the one before left
    // it, and the positions they use depend on that. Moving, adding or dropping a case alters what
    // the later ones must expect.
    const Case cases[] = {
        {"as made", [](Store &) {}, {"Dana Reyes c1,c3 jobs J1", "seen:phone:5550199999 c2 jobs J2", "Lee Park"}},
        {"a person added",
         [&](Store &s) { people(s).append(person("kim", "Kim Ode", {ep("kim@example.com")})); },
         {"Dana Reyes c1,c3 jobs J1", "seen:phone:5550199999 c2 jobs J2", "Kim Ode", "Lee Park"}},
        {"a person renamed, now the contact of a job",
         [&](Store &s) { people(s)[1].name = QStringLiteral("Lee Ann Park"); },
         {"Dana Reyes c1,c3 jobs J1", "seen:phone:5550199999 c2 jobs J2", "Lee Ann Park jobs J3", "Kim Ode"}},
        {"the project renamed",
         [](Store &s) { s.editableProjects().projects[0].name = QStringLiteral("Oak Court"); },
         {"Dana Reyes c1,c3 jobs J1", "seen:phone:5550199999 c2 jobs J2", "Lee Ann Park jobs J3", "Kim Ode"}},
        {"a person removed",
         [&](Store &s) { people(s).removeLast(); },
         {"Dana Reyes c1,c3 jobs J1", "seen:phone:5550199999 c2 jobs J2", "Lee Ann Park jobs J3"}},
        {"an endpoint moved to another person",
         [](Store &s) { s.editEndpoints([](QList<Endpoint> &list) { list[3].personIDs = {QStringLiteral("lee")}; }); },
         {"Dana Reyes c1 jobs J1", "seen:phone:5550199999 c2 jobs J2", "Lee Ann Park c3 jobs J3"}},
        {"new activity in a conversation",
         [](Store &s) {
             // Position 2 is c3, which the case before gave to Lee together with its endpoint. At
             // one day after base it is newer than Dana's c1 at base, so Lee moves ahead of her.
             s.editConversations([](QList<Conversation> &list) { list[2].lastActivityAt = base.addDays(1); });
         },
         {"Lee Ann Park c3 jobs J3", "Dana Reyes c1 jobs J1", "seen:phone:5550199999 c2 jobs J2"}},
        {"a conversation with a new address",
         [](Store &s) { s.observe(text("c4", "+15550166666", base.addDays(2))); },
         {"Lee Ann Park c3 jobs J3", "Dana Reyes c1 jobs J1", "seen:phone:5550199999 c2 jobs J2",
          "seen:phone:5550166666 c4"}},
        {"a conversation with a known person",
         [](Store &s) { s.observe(text("c5", "+1 555 010 0123", base.addDays(3))); },
         {"Dana Reyes c1,c5 jobs J1", "Lee Ann Park c3 jobs J3", "seen:phone:5550199999 c2 jobs J2",
          "seen:phone:5550166666 c4"}},
        {"an address without conversations takes part in one",
         [](Store &s) { s.observe(text("c6", "5550188888", base.addDays(4))); },
         {"Dana Reyes c1,c5 jobs J1", "Lee Ann Park c3 jobs J3", "seen:phone:5550199999 c2 jobs J2",
          "seen:phone:5550188888 c6", "seen:phone:5550166666 c4"}},
        {"a job opened",
         [](Store &s) {
             // The address of c4 now has an open job, so its row leaves the group without jobs.
             // Its contact, two days after base, places it between Dana at three days and Lee at
             // one.
             Loop call = job("J4", "Call back");
             call.handle = QStringLiteral("+15550166666");
             s.appendLoop(call);
         },
         {"Dana Reyes c1,c5 jobs J1", "seen:phone:5550166666 c4 jobs J4", "Lee Ann Park c3 jobs J3",
          "seen:phone:5550199999 c2 jobs J2", "seen:phone:5550188888 c6"}},
        {"a job closed",
         [](Store &s) { s.editLoop(0, [](Loop &loop) { loop.status = Loop::Status::done; }); },
         {"seen:phone:5550166666 c4 jobs J4", "Lee Ann Park c3 jobs J3", "seen:phone:5550199999 c2 jobs J2",
          "seen:phone:5550188888 c6", "Dana Reyes c1,c5"}},
    };
    for (const Case &c : cases) {
        c.change(store);
        // This read comes straight after the change, so it has to bring the index held by the
        // store up to date before the input is taken from it.
        const QList<PeopleDirectory::Name> names = PeopleDirectory::names(store, {}, {});
        // This input carries the index and the open jobs the store holds. The copy below drops
        // both, which makes build work them out from the same lists, and the two results can then
        // be compared.
        const PeopleDirectory::Input held = PeopleDirectory::input(store, {}, {});
        PeopleDirectory::Input fresh = held;
        fresh.index.reset();
        fresh.openJobs.reset();
        const QList<PersonRow> rows = PeopleDirectory::build(fresh);
        // The rows made afresh are checked against the table and the held ones against the fresh.
        // A failure here points at the directory's rules, and one in the next check at how the
        // held index was updated.
        EXPECT_EQ(describe(rows), c.expected.join(QLatin1Char('\n')).toStdString()) << c.what;
        EXPECT_EQ(describe(PeopleDirectory::build(held), true), describe(rows, true)) << c.what;
        // The names must agree with the rows in order as well as in id and text, so both lists are
        // joined without sorting.
        QStringList named, expectedNames;
        for (const PeopleDirectory::Name &name : names)
            named.append(name.id + QLatin1Char(' ') + name.name);
        for (const PersonRow &row : rows)
            expectedNames.append(row.id() + QLatin1Char(' ') + row.name());
        EXPECT_EQ(named.join(QLatin1Char('\n')).toStdString(), expectedNames.join(QLatin1Char('\n')).toStdString())
            << c.what;
    }
}

// Each row with open jobs, and its jobs.
std::string linkedJobs(const Store &store, const PeopleOpenJobs &held)
{
    QStringList out;
    // The job lists run parallel to the rows of the index: entry n holds the jobs of row n as
    // positions in the store's loops. They can be read only against the same loops they were made
    // from. Rows come out in the order of the index, not sorted by contact as the directory's are.
    for (qsizetype row = 0; row < held.index->rows().size(); ++row) {
        QStringList jobs;
        for (const qsizetype position : held.jobs[size_t(row)])
            jobs.append(store.loops().at(position).id);
        if (!jobs.isEmpty())
            out.append(held.index->rows().at(row).person.id + QLatin1Char(' ') + jobs.join(QLatin1Char(',')));
    }
    return out.join(QLatin1String("; ")).toStdString();
}

// An edit or append of one job keeps the open jobs the store holds, and the next read links that job
// alone again: each row's jobs are then those of linking every job afresh, as the table expects.
TEST_F(PeopleDirectoryStore, AnEditOfOneJobLinksThatJobAgain)
{
    Store store(path());
    ASSERT_FALSE(store.readOnly());
    Project oak;
    oak.id = QStringLiteral("oak");
    oak.people = {person("dana", "Dana Reyes", {ep("5550100123")}), person("lee", "Lee Park", {ep("lee@example.com")})};
    store.setProjects(ProjectIndex{.projects = {oak}});
    store.setEndpoints({ep("5550100123", {"dana"}), ep("lee@example.com", {"lee"}), ep("+15550199999")});
    store.setConversations({conversation("c1", Source::imessage, {"phone:5550100123"}, base),
                            conversation("c2", Source::quo, {"phone:5550199999"}, base)});
    Loop leak = job("J1", "Leak under sink");
    leak.personID = QStringLiteral("dana");
    Loop quote = job("J2", "Quote for paint");
    quote.conversationIDs = {QStringLiteral("c2")};
    Loop keys = job("J3", "Keys for the shed");
    keys.contact = QStringLiteral("Lee Park");
    Loop call = job("J4", "Call back");
    call.handle = QStringLiteral("+1 555 019 9999");
    // The job starts closed so that a later case can reopen it, which must add a link that was not
    // there when the jobs were first linked.
    call.status = Loop::Status::done;
    // J5 has no link at all until a case gives it a party.
    store.setLoops({leak, quote, keys, call, job("J5", "Gutters")});

    const auto linked = [&store](const PeopleOpenJobs &held) { return linkedJobs(store, held); };
    // The position and the change are captured by value, because the returned function is stored
    // in the table and runs long after this call has ended.
    const auto edit = [](qsizetype position, std::function<void(Loop &)> change) {
        return [position, change](Store &s) { s.editLoop(position, change); };
    };
    LoopParty seen;
    seen.endpointID = QStringLiteral("phone:5550199999");
    struct Case
    {
        const char *what;
        std::function<void(Store &)> change;
        const char *expected;
    };
    // The changes add up from case to case. Positions 0 to 4 are J1 to J5, and the job opened
    // later takes position 5. Removing the party relies on the case before having set the party
    // list.
    const Case cases[] = {
        {"a job closed", edit(0, [](Loop &l) { l.status = Loop::Status::done; }), "lee J3; seen:phone:5550199999 J2"},
        {"a job reopened", edit(3, [](Loop &l) { l.status = Loop::Status::open; }),
         "lee J3; seen:phone:5550199999 J2,J4"},
        {"a job's person set", edit(2, [](Loop &l) { l.personID = QStringLiteral("dana"); }),
         "dana J3; lee J3; seen:phone:5550199999 J2,J4"},
        {"a job's contact cleared", edit(2, [](Loop &l) { l.contact.clear(); }),
         "dana J3; seen:phone:5550199999 J2,J4"},
        {"a party added", edit(4, [seen](Loop &l) { l.parties = QList<LoopParty>{seen}; }),
         "dana J3; seen:phone:5550199999 J2,J4,J5"},
        {"a party removed", edit(4, [](Loop &l) { (*l.parties)[0].removed = true; }),
         "dana J3; seen:phone:5550199999 J2,J4"},
        {"a conversation taken off a job", edit(1, [](Loop &l) { l.conversationIDs.clear(); }),
         "dana J3; seen:phone:5550199999 J4"},
        {"a job opened",
         [](Store &s) {
             Loop opened = job("J6", "Fence");
             opened.personID = QStringLiteral("lee");
             s.appendLoop(opened);
         },
         "dana J3; lee J6; seen:phone:5550199999 J4"},
        {"two jobs edited before a read",
         [&](Store &s) {
             // No read comes between these two edits, so the store has to remember both jobs, not
             // just the last. J6 already belongs to Lee and now gains the stranger's handle, which
             // puts it on two rows.
             edit(0, [](Loop &l) { l.status = Loop::Status::open; })(s);
             edit(5, [](Loop &l) { l.handle = QStringLiteral("5550199999"); })(s);
         },
         "dana J1,J3; lee J6; seen:phone:5550199999 J4,J6"},
    };
    (void)PeopleDirectory::names(store, {}, {});
    for (const Case &c : cases) {
        c.change(store);
        // Checked before the next read. Had the edit thrown the held jobs away, that read would
        // link everything afresh and the comparisons below would pass without showing that one job
        // can be linked again by itself.
        ASSERT_TRUE(store.peopleHeld().openJobs) << c.what;
        (void)PeopleDirectory::names(store, {}, {});
        // Taken after the read, because that read is what links the edited job again.
        const PeopleOpenJobs &held = *store.peopleHeld().openJobs;
        EXPECT_EQ(linked(held), c.expected) << c.what;
        // The full linking uses the same index as the held jobs, so a difference can only lie in
        // the job links and not in the rows.
        EXPECT_EQ(linked(held), linked(PeopleOpenJobs::of(held.index, store.loops()))) << c.what;
    }
}

// Addresses and conversations added to those the index read keep the open jobs the store holds:
// the next read links again the jobs naming what they add (a new address, a conversation a seen
// row now takes part in, an endpoint a known person now reaches), and each row's jobs are then
// those of linking every job afresh, as the table expects.
TEST_F(PeopleDirectoryStore, ANewAddressLinksTheJobsThatNameIt)
{
    Store store(path());
    ASSERT_FALSE(store.readOnly());
    Project oak;
    oak.id = QStringLiteral("oak");
    oak.people = {person("dana", "Dana Reyes", {ep("5550100123")})};
    store.setProjects(ProjectIndex{.projects = {oak}});
    store.setEndpoints({ep("5550100123", {"dana"}), ep("+15550199999")});
    store.setConversations({conversation("c1", Source::imessage, {"phone:5550100123"}, base),
                            conversation("c2", Source::quo, {"phone:5550199999"}, base)});
    // Makes a job with a given id and a single kind of link. The titles are all alike because the
    // results are compared by job id.
    const auto with = [](const char *id, std::function<void(Loop &)> set) {
        Loop loop = job(QString::fromLatin1(id), QStringLiteral("Job"));
        set(loop);
        return loop;
    };
    LoopParty second;
    second.endpointID = QStringLiteral("phone:5550177777");
    // At first only J4 is on a row. The other open jobs name an address, a conversation or an
    // endpoint that does not exist yet, and each waits for the case that adds it. J6 names the
    // same address as J1 but is done, so it must never appear.
    store.setLoops({
        with("J1", [](Loop &l) { l.handle = QStringLiteral("+1 555 016 6666"); }),
        with("J2", [](Loop &l) { l.conversationIDs = {QStringLiteral("c5")}; }),
        with("J3", [second](Loop &l) { l.parties = QList<LoopParty>{second}; }),
        with("J4", [](Loop &l) { l.personID = QStringLiteral("dana"); }),
        with("J5", [](Loop &l) { l.conversationIDs = {QStringLiteral("c7")}; }),
        with("J6",
             [](Loop &l) {
                 l.handle = QStringLiteral("5550166666");
                 l.status = Loop::Status::done;
             }),
        with("J7", [](Loop &l) { l.conversationIDs = {QStringLiteral("c6")}; }),
    });
    struct Case
    {
        const char *what;
        std::function<void(Store &)> change;
        const char *expected;
    };
    // The changes accumulate, so each expected line contains the one before it. Seen rows stand in
    // the order their addresses were stored, which is why the stranger's row, once it has a job,
    // comes before those of addresses added later.
    const Case cases[] = {
        {"a thread from the address a job names", [](Store &s) { s.observe(text("c4", "+15550166666", base)); },
         "dana J4; seen:phone:5550166666 J1"},
        {"a thread a job lists, from a new address", [](Store &s) { s.observe(text("c5", "+15550155555", base)); },
         "dana J4; seen:phone:5550166666 J1; seen:phone:5550155555 J2"},
        {"an endpoint tied to a known person, a job's party",
         [](Store &s) { s.editEndpoints([](QList<Endpoint> &list) { list.append(ep("5550177777", {"dana"})); }); },
         "dana J3,J4; seen:phone:5550166666 J1; seen:phone:5550155555 J2"},
        {"a seen address in a new conversation a job lists",
         [](Store &s) {
             // The address is an old one and only the conversation is new. J5 has to be found
             // through the conversation id, since no new row points to it.
             s.editConversations([](QList<Conversation> &list) {
                 list.append(conversation("c7", Source::quo, {"phone:5550199999"}, base));
             });
         },
         "dana J3,J4; seen:phone:5550199999 J5; seen:phone:5550166666 J1; seen:phone:5550155555 J2"},
        {"a conversation whose address is not yet stored",
         [](Store &s) {
             // The conversation comes before its address, so there is no row yet and the expected
             // line stays as it was. When the endpoint is stored in the next case, J7 must still
             // be found through a conversation that is no longer new.
             s.editConversations([](QList<Conversation> &list) {
                 list.append(conversation("c6", Source::quo, {"phone:5550144444"}, base));
             });
         },
         "dana J3,J4; seen:phone:5550199999 J5; seen:phone:5550166666 J1; seen:phone:5550155555 J2"},
        {"its address stored after it",
         [](Store &s) { s.editEndpoints([](QList<Endpoint> &list) { list.append(ep("+15550144444")); }); },
         "dana J3,J4; seen:phone:5550199999 J5; seen:phone:5550166666 J1; seen:phone:5550155555 J2; "
         "seen:phone:5550144444 J7"},
    };
    (void)PeopleDirectory::names(store, {}, {});
    for (const Case &c : cases) {
        c.change(store);
        (void)PeopleDirectory::names(store, {}, {});
        // The read has just brought the held jobs up to date, and they must be present before the
        // reference below is taken.
        ASSERT_TRUE(store.peopleHeld().openJobs) << c.what;
        const PeopleOpenJobs &held = *store.peopleHeld().openJobs;
        EXPECT_EQ(linkedJobs(store, held), c.expected) << c.what;
        EXPECT_EQ(linkedJobs(store, held), linkedJobs(store, PeopleOpenJobs::of(held.index, store.loops()))) << c.what;
    }
}

// The index the store holds stays through what leaves the people, endpoints and conversations as
// they were: the project file read again as it was, new activity, the project index set again or
// given a new rule. An edit of its people in memory makes it anew, and the file read again brings
// its people back.
TEST_F(PeopleDirectoryStore, TheIndexStaysWhileWhatItReadsDoes)
{
    Store store(path());
    ASSERT_FALSE(store.readOnly());
    // Writes a project file with one person whose id and phone number stay the same, so the name
    // is all that can differ between two versions. The name goes into the JSON as it is and must
    // need no escaping.
    const auto file = [&](const char *name) {
        return CorvickTest::writeFile(path("projects.json"),
                                      QByteArray(R"({"projects": [{"id": "oak", "name": "Oak Street", "people": [
            {"id": "lee", "name": ")") + name +
                                          R"(", "endpoints": [{"kind": "phone", "value": "5550100123"}]}]}]})");
    };
    // Asking for the names is what makes the store refresh its index if it has to. Each check of
    // the pointer below therefore follows a call of this.
    const auto listed = [&] {
        QStringList out;
        for (const PeopleDirectory::Name &name : PeopleDirectory::names(store, {}, {}))
            out.append(name.name);
        return out;
    };
    ASSERT_TRUE(file("Lee Park"));
    store.loadProjects();
    store.setConversations({conversation("c1", Source::imessage, {"phone:5550100123"}, base)});
    EXPECT_EQ(listed(), QStringList{"Lee Park"});
    // Kept only to compare identity: an equal pointer later means the index was kept, which equal
    // names alone could not show. It owns nothing and is never read through.
    const PeopleIndex *held = store.peopleHeld().index.get();
    ASSERT_NE(held, nullptr);

    store.loadProjects();
    store.editConversations([](QList<Conversation> &list) { list[0].lastActivityAt = base.addDays(1); });
    EXPECT_EQ(listed(), QStringList{"Lee Park"});
    EXPECT_EQ(store.peopleHeld().index.get(), held);

    // Sets a copy of the store's own projects, so the content is equal though the object is new.
    // The index has to be judged by what the people are, not by the fact that the projects were
    // set.
    store.setProjects(ProjectIndex(store.projects()));
    PlaybookRule rule;
    rule.id = QStringLiteral("r1");
    rule.trigger = QStringLiteral("A leak is reported");
    rule.action = QStringLiteral("Call the plumber");
    // This goes through the same editable access as the change of name below. Handing out that
    // access cannot be taken as a change of people in itself, or a new rule would cost a new
    // index.
    store.editableProjects().projects[0].playbook.append(rule);
    EXPECT_EQ(listed(), QStringList{"Lee Park"});
    EXPECT_EQ(store.peopleHeld().index.get(), held);

    // Only the copy in memory changes and the file still says Lee Park. The load that follows must
    // therefore restore the name even though the file is the same as at the last load.
    store.editableProjects().projects[0].people[0].name = QStringLiteral("Lee Ann Park");
    EXPECT_EQ(listed(), QStringList{"Lee Ann Park"});
    store.loadProjects();
    EXPECT_EQ(listed(), QStringList{"Lee Park"});
    ASSERT_TRUE(file("Lee Parker"));
    store.loadProjects();
    EXPECT_EQ(listed(), QStringList{"Lee Parker"});
}

} // namespace
} // namespace PeopleDirectoryTestsFile
