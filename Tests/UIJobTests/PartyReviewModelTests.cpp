// The rail's first slot: party rows with role lines, dividers and the latest inbound message; the
// party actions; and the place's people with repeated names keyed by position.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/PartyReviewModel.hpp"

namespace PartyReviewModelTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::PartyReviewModel;

const QByteArray kProjects = R"({"projects":[{"id":"P1","name":"Maple",
"places":[{"id":"PL1","address":"12 Oak St"},{"id":"PL2","address":"3 Elm St"}],
"people":[
 {"id":"own","name":"Olive","endpoints":[{"id":"E-own","kind":"phone","value":"+15550103333"}],
  "relationships":[{"role":"owner","place":"PL1"},{"role":"tenant","place":"PL1"}]},
 {"id":"ten","name":"Ana Ruiz","endpoints":[{"id":"E-ten","kind":"phone","value":"+15550102222"},
                                            {"id":"E-ten2","kind":"email","value":"ana@example.com"}],
  "relationships":[{"role":"tenant","place":"PL1"},{"role":"tenant","place":"PL2"}]},
 {"id":"ven","name":"Vic","endpoints":[],"relationships":[{"role":"vendor","place":"PL1"},{"role":"lead","place":"PL1"}]},
 {"id":"cus","name":"Cy","endpoints":[],"relationships":[{"role":"customer","place":"PL2"}]}],
"playbook":[]}]})";

LoopParty party(const QString &id, const QString &name, std::optional<Relationship::Role> role, bool confirmed,
                std::optional<QString> personID = std::nullopt, std::optional<QString> endpointID = std::nullopt)
{
    LoopParty p;
    p.id = id;
    p.name = name;
    p.role = role;
    p.confirmed = confirmed;
    p.personID = std::move(personID);
    p.endpointID = std::move(endpointID);
    return p;
}

LedgerMessage message(const QString &id, const QString &conversation, qint64 seconds,
                      LedgerMessage::Direction direction, const QString &text)
{
    LedgerMessage m;
    m.id = id;
    m.conversationID = conversation;
    m.at = EngineTest::at(seconds);
    m.direction = direction;
    m.text = text;
    return m;
}

class PartyReviewTest : public JobControllerFixture
{
protected:
    void SetUp() override
    {
        JobControllerFixture::SetUp();
        // The re-evaluations these actions queue resolve a frame naming nobody, so no party is
        // linked back while a test looks at the parties.
        frames->frame = ContextFrame{};
        writeProjects(kProjects);
    }
};

TEST_F(PartyReviewTest, PartyRowsAndTheirLatestMessages)
{
    addJob("J1", true, [](Loop &l) {
        l.projectID = "P1";
        l.placeID = "PL1";
        l.conversationIDs = {"c1"};
        l.parties = QList<LoopParty>{party("a", "Ana Ruiz", Relationship::Role::tenant, true, "ten"),
                                     party("gone", "Gone", std::nullopt, false),
                                     party("b", "Bo", std::nullopt, false, std::nullopt, "E-bo"),
                                     party("c", "Cal", Relationship::Role::vendor, false)};
        l.parties.value()[1].removed = true;
    });
    Conversation c1;
    c1.id = "c1";
    c1.participantIDs = {"E-ten"};
    Conversation c2; // another job's conversation with Ana's other address still counts
    c2.id = "c2";
    c2.participantIDs = {"E-ten2"};
    Conversation c3;
    c3.id = "c3";
    c3.participantIDs = {"E-bo"};
    store->setConversations({c1, c2, c3});
    for (const LedgerMessage &m : {message("m0", "c1", -50, LedgerMessage::Direction::inbound, "before the job"),
                                   message("m1", "c1", 10, LedgerMessage::Direction::inbound, "first at ten"),
                                   message("m2", "c2", 10, LedgerMessage::Direction::inbound, "second at ten"),
                                   message("m3", "c2", 20, LedgerMessage::Direction::outbound, "ours, later"),
                                   message("m4", "c3", 30, LedgerMessage::Direction::call, "a call"),
                                   message("m5", "c3", 5, LedgerMessage::Direction::outbound, "ours")})
        store->messageIndex().insert(m);

    auto review = make<PartyReviewModel>("J1");
    EXPECT_EQ(review->panel(), "parties");
    EXPECT_EQ(review->title(), "Parties");
    EXPECT_EQ(review->placeAddress(), "12 Oak St");
    const JobRowsModel &rows = *review->parties();
    EXPECT_EQ(column(rows, "partyID"), QStringList({"a", "b", "c"}));
    EXPECT_EQ(column(rows, "roleLine"),
              QStringList({"Tenant", "Participant \u00B7 Suggested by Corvick", "Vendor \u00B7 Suggested by Corvick"}));
    EXPECT_EQ(column(rows, "divider"), QStringList({"true", "true", "false"}));
    EXPECT_EQ(column(rows, "canOpen"), QStringList({"true", "true", "false"}));
    // Equal times keep the first the index lists; only inbound messages since the job count.
    EXPECT_EQ(column(rows, "latest"), QStringList({"first at ten", "", ""}));

    // A strictly later inbound message replaces it.
    store->messageIndex().insert(message("m6", "c2", 11, LedgerMessage::Direction::inbound, "a second later"));
    review->refresh();
    EXPECT_EQ(rows.value(0, "latest").toString(), "a second later");
}

TEST_F(PartyReviewTest, ActionsAndTheSlotThatFollows)
{
    addJob("J1", true, [](Loop &l) {
        l.projectID = "P1";
        l.placeID = "PL1";
        l.conversationIDs = {"c1"};
        l.parties = QList<LoopParty>{party("b", "Bo", std::nullopt, false, std::nullopt, "E-bo")};
    });
    auto review = make<PartyReviewModel>("J1");
    QSignalSpy opened(review.get(), &PartyReviewModel::openProfileRequested);
    review->openProfile("b");
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "E-bo");
    review->openProfile("nobody");
    EXPECT_EQ(opened.count(), 1);

    review->confirm("b");
    EXPECT_TRUE(loopOf("J1").allParties().at(0).confirmed);
    EXPECT_TRUE(reevaluated());
    review->refresh();
    EXPECT_EQ(review->parties()->value(0, "roleLine").toString(), "Participant");

    // Removing the only party turns the slot into the place's people (a job without
    // conversations, which no re-evaluation touches meanwhile).
    addJob("J2", true, [](Loop &l) {
        l.projectID = "P1";
        l.placeID = "PL1";
        l.conversationIDs.clear();
        l.parties = QList<LoopParty>{party("b", "Bo", std::nullopt, false, std::nullopt, "E-bo")};
    });
    auto other = make<PartyReviewModel>("J2");
    other->remove("b");
    other->refresh();
    EXPECT_TRUE(loopOf("J2").allParties().at(0).removed);
    EXPECT_EQ(other->panel(), "place");
    EXPECT_EQ(other->title(), "Place");
    EXPECT_EQ(other->parties()->count(), 0);
}

TEST_F(PartyReviewTest, ThePlacesPeople)
{
    const struct
    {
        const char *name;
        std::optional<QString> project;
        std::optional<QString> place;
        QString contact;
        Source source;
        const char *current; // the current draft's recipient, "" for none
        QString panel;
        QStringList rows;
        bool ownerUnknown;
    } cases[] = {
        // Owner first, then tenants (a person twice), vendors; lead is not listed; the owner
        // decides when the current draft goes to one of their addresses.
        {"place",
         QString("P1"),
         QString("PL1"),
         "Someone",
         Source::imessage,
         "+15550103333",
         "place",
         {"Olive/Owner \u00B7 decides", "Olive/Tenant", "Ana Ruiz/Tenant", "Vic/Vendor"},
         false},
        // No owner at PL2; the contact is a known name in the project and is added last.
        {"noOwner",
         QString("P1"),
         QString("PL2"),
         "Cy",
         Source::imessage,
         "",
         "place",
         {"Ana Ruiz/Tenant", "Cy/Customer"},
         true},
        // A contact without letters or on a calendar job is never added.
        {"number", QString("P1"), QString("PL2"), "555 0101", Source::imessage, "", "place", {"Ana Ruiz/Tenant"}, true},
        {"meeting", QString("P1"), std::nullopt, "Cy", Source::calendar, "", "", {}, false},
        // Without a place: the People panel with the contact alone.
        {"people", QString("P1"), std::nullopt, "Cy", Source::imessage, "", "people", {"Cy/Customer"}, false},
        // Without a project nothing is listed, even for a known name.
        {"noProject", std::nullopt, std::nullopt, "Cy", Source::imessage, "", "", {}, false},
    };
    for (const auto &c : cases) {
        addJob(c.name, true, [&](Loop &l) {
            l.projectID = c.project;
            l.placeID = c.place;
            l.contact = c.contact;
            l.source = c.source;
        });
        QString current;
        if (!QString(c.current).isEmpty()) {
            Step draft = step(QString("d-") + c.name, c.name);
            draft.to = c.current;
            addSteps({draft});
            current = draft.id;
        }
        auto review = make<PartyReviewModel>(c.name, current);
        QStringList rows;
        for (int i = 0; i < review->related()->count(); ++i)
            rows.append(review->related()->value(i, "name").toString() + "/" +
                        review->related()->value(i, "role").toString());
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(review->panel(), c.panel) << c.name;
        EXPECT_EQ(review->ownerUnknown(), c.ownerUnknown) << c.name;
    }
}

} // namespace
} // namespace PartyReviewModelTestsFile
