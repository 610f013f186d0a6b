// The People directory: known and seen rows, their columns and order, the look-up by id, and the
// screen's query and summary.
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/People/PeopleQuery.hpp"

#include "CorvickCore/Presenters/PeoplePresentation.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace PeopleDirectoryTestsFile {
namespace {

using namespace Corvick;

const QDateTime base(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

Endpoint ep(const QString &value, QStringList personIDs = {})
{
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

Loop job(const QString &id, const QString &title)
{
    Loop loop;
    loop.id = id;
    loop.title = title;
    return loop;
}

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
    oak.people = {
        person("dana", "Dana Reyes", {ep("+1 (555) 010-0123")}, {rel("dana", "oak", Relationship::Role::tenant)}),
        person("unit10", "Unit 10", {ep("unit10@example.com")}), person("unit9", "unit 9", {ep("unit9@example.com")})};
    Project elm;
    elm.id = QStringLiteral("elm");
    elm.name = QStringLiteral("Elm Court");
    elm.people = {person("dana", "Dana Reyes", {}, {rel("dana", "elm", Relationship::Role::owner)})};
    in.projects.projects = {oak, elm};
    in.people = PeoplePresentation::merged(in.projects.projects);
    in.endpoints = {ep("5550100123", {"dana"}),
                    ep("+15550199999"),
                    ep("Me@Example.com"),
                    ep("unit9@example.com"),
                    ep(" "),
                    ep("5550177777")};
    in.conversations = {conversation("c1", Source::imessage, {"phone:5550100123"}, base),
                        conversation("c2", Source::quo, {"phone:5550199999", "email:me@example.com"}),
                        conversation("c3", Source::mail, {"email:unit9@example.com"}),
                        conversation("c4", Source::imessage, {ep(" ").id}, base)};
    LedgerMessage latest;
    latest.conversationID = QStringLiteral("c2");
    latest.at = base.addDays(-1);
    in.latest.insert(QStringLiteral("c2"), latest);
    Loop leak = job("J1", "Leak under sink");
    leak.personID = QStringLiteral("dana");
    Loop stranger = job("J2", "Quote for paint");
    stranger.conversationIDs = {QStringLiteral("c2")};
    Loop closed = job("J3", "Old job");
    closed.personID = QStringLiteral("unit10");
    closed.status = Loop::Status::done;
    in.loops = {leak, stranger, closed};
    in.mine = {QStringLiteral("ME@example.com ")};
    in.quoLineNames = {{QString(), QStringLiteral("Office line")}};
    return in;
}

TEST(PeopleDirectory, RowsColumnsAndOrder)
{
    const QList<PersonRow> rows = PeopleDirectory::build(fixture());
    // Open jobs first (Dana's contact is newer than the stranger's), then contact time, then the
    // name in natural order: "unit 9" before "Unit 10" although it was listed later. The owner's
    // own address, a blank address and the address without conversations make no row.
    EXPECT_EQ(ids(rows), (QStringList{"dana", "seen:phone:5550199999", "unit9", "unit10"}));

    const PersonRow &dana = rows[0];
    EXPECT_TRUE(dana.isKnown);
    EXPECT_EQ(dana.roles, (QStringList{"tenant", "owner"}));
    EXPECT_EQ(dana.roleLine(), QStringLiteral("tenant · owner · Oak Street · Elm Court"));
    EXPECT_EQ(dana.channelLine(), QStringLiteral("iMessage"));
    EXPECT_EQ(dana.conversationIDs, QStringList{"c1"});
    EXPECT_EQ(dana.lastContact, base);
    EXPECT_EQ(dana.openJobCount(), 1);
    EXPECT_EQ(dana.topJobTitle(), QStringLiteral("Leak under sink"));

    const PersonRow &seen = rows[1];
    EXPECT_FALSE(seen.isKnown);
    EXPECT_EQ(seen.name(), QStringLiteral("(555) 019-9999"));
    EXPECT_EQ(seen.channels, QStringList{"Office line"});
    EXPECT_EQ(seen.lastContact, base.addDays(-1)); // the latest message wins over no activity
    EXPECT_EQ(seen.openJobCount(), 1);

    const PersonRow &unit10 = rows[3];
    EXPECT_FALSE(unit10.lastContact.has_value());
    EXPECT_EQ(unit10.lastContactSort(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(unit10.topJobTitle().has_value()); // a done job is not open
    EXPECT_EQ(unit10.roleLine(), QString());
}

// Which rows list an open job, by each way a job can point at a person: the person's id or contact
// name and the job's parties count for known people only, the job's conversations and handle for
// seen addresses only.
TEST(PeopleDirectory, RowsListTheOpenJobsThatPointAtThem)
{
    const auto party = [](std::optional<QString> personID, std::optional<QString> endpointID, bool removed = false) {
        LoopParty p;
        p.personID = std::move(personID);
        p.endpointID = std::move(endpointID);
        p.removed = removed;
        return p;
    };
    const QString seen = QStringLiteral("seen:phone:5550199999");
    struct Case
    {
        const char *what;
        std::function<void(Loop &)> make;
        QStringList expected;
    };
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
             l.personID = QStringLiteral("dana");
             l.status = Loop::Status::done;
         },
         {}},
        {"two rows at once",
         [&](Loop &l) {
             l.personID = QStringLiteral("dana");
             l.parties = QList<LoopParty>{party({}, QStringLiteral("phone:5550199999"))};
         },
         {"dana", seen}},
    };
    for (const Case &c : cases) {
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
        listing.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(listing, expected) << c.what;
    }

    // Reached through several keys, a job is listed once; the jobs keep the store's order.
    PeopleDirectory::Input in = fixture();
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
    in.loops = {both, byName, closed, byID};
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
    EXPECT_EQ(dana->topJobTitle(), QStringLiteral("Both"));
}

TEST(PeopleDirectory, ContactNamesNameSeenRows)
{
    PeopleDirectory::Input in = fixture();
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
    in.conversations.append(
        {conversation("c5", Source::slack, {slack.id}), conversation("c6", Source::basecamp, {idle.id})});
    Loop owen = job("J5", "Key handoff");
    owen.handle = QStringLiteral("slack:demo-person");
    owen.contact = QStringLiteral("Owen Price");
    in.loops.append(owen);
    in.loops[1].contact = QStringLiteral("Paint guy"); // the stranger's job, on a phone number
    const QList<PersonRow> rows = PeopleDirectory::build(in);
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
    const auto desk = [](const QString &value) {
        return Endpoint(QStringLiteral("handle:desk"), Endpoint::Kind::phone, value);
    };
    struct Case
    {
        const char *what;
        std::function<void(PeopleDirectory::Input &)> change;
        QStringList rowIDs; // sorted
        QString rowID;      // the row whose columns are checked
        QStringList conversationIDs;
        QStringList channels;
        qsizetype openJobs;
    };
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
             in.conversations.append(conversation("c2", Source::mail, {"phone:5550199999"}, base));
         },
         {"dana", stranger, "unit10", "unit9"},
         stranger,
         {"c2"},
         {"Office line"},
         1},
        {"a participant listed twice",
         [](PeopleDirectory::Input &in) {
             in.conversations[1].participantIDs = {"phone:5550199999", "phone:5550199999"};
         },
         {"dana", stranger, "unit10", "unit9"},
         stranger,
         {"c2"},
         {"Office line"},
         1},
        {"a known person's address under another id",
         [&](PeopleDirectory::Input &in) {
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
             in.endpoints.append(desk("(555) 019-9999"));
             in.conversations.append(conversation("c5", Source::slack, {"handle:desk"}));
             Loop loop = job("J4", "By handle");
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
        rowIDs.sort();
        EXPECT_EQ(rowIDs, c.rowIDs) << c.what;
        const std::optional<PersonRow> row = PeopleDirectory::row(c.rowID, rows);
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
        EXPECT_EQ(row ? row->id() : QString(), QString::fromUtf8(c.expected)) << c.id;
    }
}

TEST(PeopleDirectory, FormattedAndNormalised)
{
    EXPECT_EQ(PeopleDirectory::formatted(ep("+1 555 010 0123")), QStringLiteral("(555) 010-0123"));
    EXPECT_EQ(PeopleDirectory::formatted(ep("Ann@Example.com")), QStringLiteral("Ann@Example.com"));
    EXPECT_EQ(PeopleDirectory::normalizedAddress(QStringLiteral(" Ann@Example.COM ")),
              QStringLiteral("ann@example.com"));
    EXPECT_EQ(PeopleDirectory::normalizedAddress(QStringLiteral("+1 (555) 010-0123")), QStringLiteral("5550100123"));
    EXPECT_EQ(PeopleDirectory::normalizedAddress(QStringLiteral("  ")), QString());
}

TEST(PeopleQuery, MatchesAndSummary)
{
    const QList<PersonRow> rows = PeopleDirectory::build(fixture());
    struct Case
    {
        const char *what;
        PeopleQuery query;
        QStringList expected;
    };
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
    EXPECT_EQ(PeopleQuery::summary(rows.mid(3, 1)), QStringLiteral("1 person · 0 with open jobs"));
    EXPECT_EQ(PeopleQuery::summary({}), QStringLiteral("0 people · 0 with open jobs"));
}

class PeopleDirectoryStore : public CorvickTest::TempDirTest
{
};

TEST_F(PeopleDirectoryStore, InputTakesTheLatestMessagesFromTheIndex)
{
    Store store(path());
    ASSERT_FALSE(store.readOnly());
    store.setEndpoints({ep("+15550199999")});
    store.setConversations({conversation("c2", Source::imessage, {"phone:5550199999"})});
    for (int i = 0; i < 3; ++i) {
        LedgerMessage message;
        message.id = QStringLiteral("m%1").arg(i);
        message.conversationID = QStringLiteral("c2");
        message.at = base.addSecs(i * 60);
        message.direction = i == 2 ? LedgerMessage::Direction::outbound : LedgerMessage::Direction::inbound;
        store.messageIndex().insert(message);
    }
    const PeopleDirectory::Input in = PeopleDirectory::input(store, {}, {});
    EXPECT_EQ(in.latest.value(QStringLiteral("c2")).id, QStringLiteral("m2"));
    EXPECT_EQ(in.latestInbound.value(QStringLiteral("c2")).id, QStringLiteral("m1"));
    const QList<PersonRow> rows = PeopleDirectory::build(in);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].lastContact, base.addSecs(120));
}

} // namespace
} // namespace PeopleDirectoryTestsFile
