// The shared labels: the party line, address and sender labels, the merged people list and the
// agent tool detector.
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/PartyLine.hpp"
#include "CorvickCore/Presenters/PeoplePresentation.hpp"

#include "PresentersTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace PresenterLabelsTestsFile {
namespace {

using namespace PresentersTest;

LoopParty party(const QString &name, std::optional<Relationship::Role> role = std::nullopt, bool removed = false)
{
    LoopParty p;
    p.name = name;
    p.role = role;
    p.removed = removed;
    return p;
}

TEST(PartyLine, Text)
{
    using Role = Relationship::Role;
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case
    {
        const char *what;
        std::optional<QList<LoopParty>> parties;
        QString expected;
    };
    const Case cases[] = {
        {"no parties", std::nullopt, ""},
        {"one party without a role", QList<LoopParty>{party("Dana")}, "Dana"},
        {"two with roles", QList<LoopParty>{party("Dana", Role::tenant), party("Bo", Role::vendor)},
         "Dana" + dot + "tenant, Bo" + dot + "vendor"},
        {"five: the count and the third one's role",
         QList<LoopParty>{party("A", Role::owner), party("B"), party("C", Role::lead), party("D", Role::family),
                          party("E")},
         "A" + dot + "owner, B, +3 lead"},
        {"a third without a role is a party", QList<LoopParty>{party("A"), party("B"), party("C")}, "A, B, +1 party"},
        {"removed parties are not on the line",
         QList<LoopParty>{party("Gone", Role::owner, true), party("A"), party("B", std::nullopt, true)}, "A"},
    };
    for (const Case &c : cases) {
        Loop loop = job("J");
        loop.parties = c.parties;
        EXPECT_EQ(PartyLine::text(loop, ProjectIndex()), c.expected) << c.what;
    }
}

TEST(Display, Labels)
{
    struct Case
    {
        const char *what;
        QString value;
        QString expected;
    };
    const Case addresses[] = {
        {"a phone with +1, brackets, blanks and dashes", "phone:+1 (555) 010-0123", "(555) 010-0123"},
        {"the same ten digits plainly", "5550100123", "(555) 010-0123"},
        {"eleven digits starting with 1, with dots", " 1.555.010.0123\t", "(555) 010-0123"},
        {"twelve digits stay as written", "+44 20 7946 0958", "+44 20 7946 0958"},
        {"an extension stays as written", "555-010-0123 ext 4", "555-010-0123 ext 4"},
        {"eleven digits not starting with 1", "25550100123", "25550100123"},
        {"an e-mail loses only its prefix", "email:Dana@Example.com", "Dana@Example.com"},
        {"handle before phone: only handle goes", "handle:phone:5550100123", "phone:5550100123"},
        {"each prefix at most once", "phone:phone:5550100123", "phone:5550100123"},
        {"other numerals leave the text as written", "\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0661\u0662\u0663",
         "\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0661\u0662\u0663"},
        {"line breaks are not trimmed", "5550100123\n", "5550100123\n"},
        {"a Slack handle", "handle:slack:U123", "slack:U123"},
    };
    for (const Case &c : addresses)
        EXPECT_EQ(Display::address(c.value), c.expected) << c.what;

    EXPECT_EQ(Display::recipient("5550100123", QStringLiteral("Dana Reyes")), "Dana Reyes");
    EXPECT_EQ(Display::recipient("5550100123", QStringLiteral("555 0100")), "(555) 010-0123");
    EXPECT_EQ(Display::recipient("5550100123", QStringLiteral("dana@example.com")), "(555) 010-0123");
    EXPECT_EQ(Display::recipient("5550100123", std::nullopt), "(555) 010-0123");

    const Case senders[] = {
        {"iMessage in any case", "iMessage", "Your iMessage"},
        {"messages", "MESSAGES", "Your iMessage"},
        {"sms", "sms", "Your iMessage"},
        {"nothing", "", "Sender needed"},
        {"an address, not lower-cased", "email:Dana@Example.com", "Dana@Example.com"},
    };
    for (const Case &c : senders)
        EXPECT_EQ(Display::sender(c.value), c.expected) << c.what;

    // A draft's line: the job's line by name where the draft goes out on it.
    const struct
    {
        const char *what;
        QString sender;
        std::optional<QString> lineId, lineName;
        QString expected;
    } lines[] = {
        {"the job's line by its name", "PN1", "PN1", "Main", "Main"},
        {"another line keeps its own label", "PN2", "PN1", "Main", "PN2"},
        {"a line without a name", "PN1", "PN1", std::nullopt, "PN1"},
        {"an empty name", "PN1", "PN1", QString(), "PN1"},
        {"no line: the sender's label", "imessage", std::nullopt, "Main", "Your iMessage"},
        {"a number as sender", "+15550100123", std::nullopt, std::nullopt, "(555) 010-0123"},
    };
    for (const auto &c : lines)
        EXPECT_EQ(Display::line(c.sender, c.lineId, c.lineName), c.expected) << c.what;

    EXPECT_EQ(Display::author(""), "Claude");
    EXPECT_EQ(Display::author("Draft"), "Claude");
    EXPECT_EQ(Display::author("Codex"), "Codex");
    EXPECT_EQ(Display::author("You"), "You");
}

TEST(PeoplePresentation, Merged)
{
    using Role = Relationship::Role;
    const auto relation = [](const QString &project, Role role, const QString &place = {}) {
        Relationship r;
        r.personID = QStringLiteral("dana");
        r.projectID = project;
        r.role = role;
        if (!place.isEmpty())
            r.place = place;
        return r;
    };
    const Endpoint phone(QStringLiteral("e1"), Endpoint::Kind::phone, QStringLiteral("5550100"));
    const Endpoint mail(QStringLiteral("e2"), Endpoint::Kind::email, QStringLiteral("dana@example.com"));
    Project oak;
    oak.people = {Person{"zed", "Zed", {}, {}}, Person{"dana", "Dana", {phone}, {relation("oak", Role::tenant)}}};
    Project elm;
    elm.people = {
        Person{"dana", "Dana R.", {phone, mail}, {relation("oak", Role::tenant, "P1"), relation("elm", Role::owner)}},
        Person{"al", "al", {}, {}}, Person{"twin", "Zed", {}, {}}};
    const QList<Person> people = PeoplePresentation::merged({oak, elm});
    QStringList order;
    for (const Person &person : people)
        order.append(person.id);
    // Capital letters before small ones; equal names keep the order they were met in.
    EXPECT_EQ(order, QStringList({"dana", "zed", "twin", "al"}));
    const Person &dana = people.first();
    EXPECT_EQ(dana.name, "Dana");
    ASSERT_EQ(dana.relationships.size(), 2);
    EXPECT_EQ(dana.relationships[1].projectID, "elm");
    ASSERT_EQ(dana.endpoints.size(), 2);
    EXPECT_EQ(dana.endpoints[1].id, "e2");
}

class LocalAgentDetectorTest : public CorvickTest::TempDirTest
{
protected:
    void SetUp() override
    {
        savedHome = qgetenv("HOME");
        savedShell = qgetenv("SHELL");
        savedPath = qgetenv("PATH");
        qputenv("HOME", path("home").toUtf8());
        // No other folder and a login shell that finds nothing: only the home folder is searched.
        qputenv("PATH", "");
        qputenv("SHELL", "/bin/false");
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        qputenv("SHELL", savedShell);
        qputenv("PATH", savedPath);
    }
    QByteArray savedHome, savedShell, savedPath;
};

TEST_F(LocalAgentDetectorTest, UsesTheRunnersSearchFromHome)
{
    const LocalAgentDetector detector;
    const AgentDetecting &detecting = detector;
    // A tool name no earlier lookup in this process can have cached.
    const QString name = QStringLiteral("corvick-detector-test-tool");
    EXPECT_EQ(detecting.path(name, std::nullopt), std::nullopt);
    const QString configured = CorvickTest::writeFakeTool(path("bin"), name, "#!/bin/sh\n");
    EXPECT_EQ(detecting.path(name, configured), configured);
    const QString installed = CorvickTest::writeFakeTool(path("home/.local/bin"), name, "#!/bin/sh\n");
    EXPECT_EQ(detecting.path(name, std::nullopt), installed);
    // A path set that leads nowhere is not passed over for another tool.
    EXPECT_EQ(detecting.path(name, path("missing/tool")), std::nullopt);
}

} // namespace
} // namespace PresenterLabelsTestsFile
