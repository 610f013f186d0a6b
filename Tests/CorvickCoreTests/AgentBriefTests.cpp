// The agent brief: scope filters, allowed recipients, the task, the floor and the context text.
#include "CorvickCore/AgentPlan/AgentBrief.hpp"
#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Domain/RequestType.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include "StoreTestSupport.hpp"

namespace AgentBriefTestsFile {
namespace {

using namespace Corvick;

template <typename T> Slot<T> slot(T value, SlotSource source)
{
    return Slot<T>{std::move(value), source, 0.9, QString()};
}

PlaybookRule rule(const QString &id, std::optional<MemoryScope> scope)
{
    PlaybookRule r;
    r.id = id;
    r.action = "Do " + id;
    r.scope = std::move(scope);
    return r;
}

Relationship relationship(Relationship::Role role, std::optional<QString> projectID, std::optional<QString> place)
{
    Relationship r;
    r.role = role;
    r.projectID = std::move(projectID);
    r.place = std::move(place);
    return r;
}

Person person(const QString &id, QStringList addresses, QList<Relationship> relationships = {})
{
    Person p;
    p.id = id;
    p.name = id;
    for (const QString &address : addresses)
        p.endpoints.append(
            Endpoint(std::nullopt, Endpoint::kindFor(address), address, Endpoint::Resolution::resolved, {id}));
    p.relationships = std::move(relationships);
    return p;
}

MemoryFact fact(MemoryScope scope)
{
    MemoryFact f;
    f.id = scope.identifier.isEmpty() ? "everywhere" : scope.identifier;
    f.scope = std::move(scope);
    f.value = "\"x\"";
    f.approvedAt = StoreTest::at(0);
    f.approvalOrder = 1;
    return f;
}

Participant participant(std::optional<QString> personID, const QString &endpoint)
{
    Participant p;
    p.personID = std::move(personID);
    p.name = endpoint;
    p.endpoint = endpoint;
    return p;
}

LoopParty party(std::optional<QString> personID, std::optional<QString> endpointID, bool confirmed = true,
                bool removed = false)
{
    LoopParty p;
    p.personID = std::move(personID);
    p.endpointID = std::move(endpointID);
    p.confirmed = confirmed;
    p.removed = removed;
    return p;
}

// The brief's inputs: a project with scoped rules, people and relationships, scoped facts, a frame.
struct Inputs
{
    Inputs()
    {
        Project elm;
        elm.id = "PR1";
        elm.name = "Elm";
        elm.places = {Place{"PR1", "PL1", "12 Elm St", {}}};
        elm.playbook = {rule("R1", std::nullopt),
                        rule("R2", MemoryScope::place("PL1")),
                        rule("R3", MemoryScope::place("PL2")),
                        rule("R4", MemoryScope::project("PR1")),
                        rule("R5", MemoryScope::project("PR2")),
                        rule("R6", MemoryScope::everywhere())};
        elm.people = {person("P1", {"+15550001111", "ann@example.com"},
                             {relationship(Relationship::Role::tenant, "PR1", "PL1"),
                              relationship(Relationship::Role::vendor, "PR2", std::nullopt),
                              relationship(Relationship::Role::owner, std::nullopt, "PL2"),
                              relationship(Relationship::Role::customer, std::nullopt, std::nullopt)}),
                      person("P2", {"bob@example.com"}), person("P3", {"+15550003333"}),
                      person("P4", {"+15550004444"})};
        Project oak;
        oak.id = "PR2";
        oak.name = "Oak";
        oak.people = {person("P1", {"+15550001111"})};
        projects.projects = {elm, oak};
        memory = {fact(MemoryScope::everywhere()), fact(MemoryScope::place("PL1")), fact(MemoryScope::place("PL2")),
                  fact(MemoryScope::project("PR1")), fact(MemoryScope::project("PR2"))};

        frame.about = slot(Subject{"PR1", "PL1", "12 Elm St"}, SlotSource::memory);
        frame.who =
            slot(QList<Participant>{participant("P1", "+15550001111"), participant(std::nullopt, "(555) 000-3333")},
                 SlotSource::conversation);
        DecisionOwner owner;
        owner.personID = "P2";
        owner.endpoints = {"bob@example.com"};
        frame.decisionOwner = slot(owner, SlotSource::systemOfRecord);

        loop = StoreTest::loop("L1");
        loop.title = "Leak at 12 Elm";
        loop.action = "Book the plumber";
    }

    [[nodiscard]] AgentBrief make() const { return AgentBrief::make(frame, loop, projects, memory, ledger); }

    ProjectIndex projects;
    QList<LedgerMessage> ledger;
    QList<MemoryFact> memory;
    ContextFrame frame;
    Loop loop;
};

QStringList ids(const QList<PlaybookRule> &rules)
{
    QStringList out;
    for (const PlaybookRule &r : rules)
        out.append(r.id);
    return out;
}

TEST(AgentBrief, ScopesTheProjectAndMemoryAndWritesTheContext)
{
    Inputs in;
    const AgentBrief brief = in.make();

    Project expected = in.projects.projects[0];
    expected.playbook = {expected.playbook[0], expected.playbook[1], expected.playbook[3], expected.playbook[5]};
    expected.people = {expected.people[0], expected.people[1]}; // a who participant and the decision owner
    expected.people[0].relationships = {expected.people[0].relationships[0], expected.people[0].relationships[3]};
    const QList<MemoryFact> facts = {in.memory[0], in.memory[1], in.memory[3]};
    EXPECT_EQ(ids(expected.playbook), QStringList({"R1", "R2", "R4", "R6"}));

    EXPECT_EQ(brief.task, "Leak at 12 Elm");
    EXPECT_EQ(brief.allowedRecipients, QStringList({"(555) 000-3333", "+15550001111", "bob@example.com"}));
    const ContextFrame approved = ContextFrames::approvedOnly(in.frame);
    EXPECT_EQ(brief.context, "# Instructions\nTask: Leak at 12 Elm\n" + ContextFrames::reason(approved) +
                                 "\nAllowed recipients: (555) 000-3333, +15550001111, bob@example.com\n"
                                 "Floor: Approval required\n" +
                                 StoreJson::json(QList<Project>{expected}) + "\nApproved scoped memory: " +
                                 StoreJson::json(facts) + "\n" + ContextFrames::contextSections(in.frame));
}

TEST(AgentBrief, ScopeWithoutAboutOrProject)
{
    Inputs in;
    in.frame.about.reset();
    AgentBrief brief = in.make();
    EXPECT_TRUE(brief.context.contains(
        "\n[]\nApproved scoped memory: " + StoreJson::json(QList<MemoryFact>{in.memory[0]}) + "\n"));

    // A provisional subject is not approved: the job's own project, and no place.
    in.frame.about = slot(Subject{"PR2", "PL1", ""}, SlotSource::provisional);
    in.loop.projectID = "PR1";
    brief = in.make();
    EXPECT_TRUE(brief.context.contains(
        "\nApproved scoped memory: " + StoreJson::json(QList<MemoryFact>{in.memory[0], in.memory[3]}) + "\n"));

    // The subject without a project: the job's project, the subject's place.
    in.frame.about = slot(Subject{std::nullopt, "PL1", ""}, SlotSource::vault);
    brief = in.make();
    EXPECT_TRUE(brief.context.contains(
        "\nApproved scoped memory: " + StoreJson::json(QList<MemoryFact>{in.memory[0], in.memory[1], in.memory[3]}) +
        "\n"));
    EXPECT_TRUE(brief.context.contains("\"R2\""));
    EXPECT_FALSE(brief.context.contains("\"R5\""));
}

TEST(AgentBrief, AllowedRecipients)
{
    struct Case
    {
        const char *what;
        std::function<void(Inputs &)> edit;
        QStringList expected;
    };
    const Case cases[] = {
        {"parties never set, who provisional: only the decision owner",
         [](Inputs &t) { t.frame.who->source = SlotSource::provisional; },
         {"bob@example.com"}},
        {"parties never set, both provisional",
         [](Inputs &t) {
             t.frame.who->source = SlotSource::provisional;
             t.frame.decisionOwner->source = SlotSource::provisional;
         },
         {}},
        {"parties set, none confirmed",
         [](Inputs &t) { t.loop.parties = QList<LoopParty>{party("P1", std::nullopt, false)}; },
         {}},
        {"parties set but empty", [](Inputs &t) { t.loop.parties = QList<LoopParty>(); }, {}},
        {"a confirmed party linked to a kept person: every endpoint of that person",
         [](Inputs &t) { t.loop.parties = QList<LoopParty>{party("P1", std::nullopt)}; },
         {"+15550001111", "ann@example.com"}},
        {"an active party's person is kept too",
         [](Inputs &t) { t.loop.parties = QList<LoopParty>{party("P4", std::nullopt)}; },
         {"+15550004444"}},
        {"a removed party neither adds nor keeps its person",
         [](Inputs &t) { t.loop.parties = QList<LoopParty>{party("P4", std::nullopt, true, true)}; },
         {}},
        {"a party by endpoint key: the participant's text as written (any who source)",
         [](Inputs &t) {
             t.frame.who->source = SlotSource::provisional;
             t.loop.parties = QList<LoopParty>{party(std::nullopt, "phone:5550003333")};
         },
         {"(555) 000-3333"}},
        {"a party whose person is in no kept project falls back to who",
         [](Inputs &t) {
             t.frame.about.reset();
             t.loop.parties = QList<LoopParty>{party("P1", std::nullopt)};
         },
         {"+15550001111"}},
        {"two parties with one address: listed once",
         [](Inputs &t) {
             t.frame.about.reset();
             t.loop.parties = QList<LoopParty>{party("P1", std::nullopt), party(std::nullopt, "phone:5550001111")};
         },
         {"+15550001111"}},
    };
    for (const Case &c : cases) {
        Inputs copy;
        c.edit(copy);
        const AgentBrief brief = copy.make();
        EXPECT_EQ(brief.allowedRecipients, c.expected) << c.what;
        EXPECT_TRUE(brief.context.contains("\nAllowed recipients: " + c.expected.join(", ") + "\nFloor: ")) << c.what;
    }
}

// A job that waits on Ann: her request, then the owner's reply.
LedgerMessage said(qint64 seconds, const QString &text,
                   LedgerMessage::Direction direction = LedgerMessage::Direction::inbound)
{
    LedgerMessage message = StoreTest::message("c1", seconds, text);
    message.direction = direction;
    return message;
}

void waiting(Inputs &t)
{
    t.loop.parties = QList<LoopParty>{party("P1", std::nullopt)};
    t.loop.contact = "Ann";
    t.ledger = {said(0, "Could you quote a new tap at 12 Elm?"),
                said(60, "Hi Ann, I can come by.\nWhat day suits you?", LedgerMessage::Direction::outbound)};
}

TEST(AgentBrief, TaskAndFloor)
{
    struct Case
    {
        const char *what;
        std::function<void(Inputs &)> edit;
        QString task;
        QString floor;
    };
    const auto legal = [](Inputs &t) { t.frame.requestType = slot(RequestType::legal, SlotSource::memory); };
    const QString followUp = "Leak at 12 Elm: draft a follow-up to Ann. Your last message went out " +
                             Fmt::isoPlain(StoreTest::at(60)) +
                             " and has no answer yet: \u201cHi Ann, I can come by. What day suits you?\u201d. Their "
                             "last message, of " +
                             Fmt::isoPlain(StoreTest::at(0)) + ", is in the conversation below";
    const Case cases[] = {
        {"a composer job with an empty task",
         [](Inputs &t) {
             t.loop.origin = LoopOrigin::composer;
             t.loop.agentTask = "";
         },
         "", "Approval required"},
        {"a job with a party and an action, no agent task",
         [](Inputs &t) { t.loop.parties = QList<LoopParty>{party("P1", std::nullopt, false, true)}; },
         "Book the plumber", "Approval required"},
        {"a job with a party but no action: the title",
         [](Inputs &t) {
             t.loop.parties = QList<LoopParty>{party("P1", std::nullopt)};
             t.loop.action = "";
         },
         "Leak at 12 Elm", "Approval required"},
        {"an approved playbook rule beats the agent task, named with the job it is for",
         [](Inputs &t) {
             t.loop.agentTask = "Research";
             t.frame.playbook = slot(QList<PlaybookRule>{rule("RX", std::nullopt)}, SlotSource::memory);
         },
         "Leak at 12 Elm: Do RX", "Approval required"},
        {"a rule's action the job took as its own, with its party: still named with the job",
         [](Inputs &t) {
             t.loop.parties = QList<LoopParty>{party("P1", std::nullopt)};
             t.loop.action = "Do RX";
             t.loop.agentTask = "Do RX";
             t.frame.playbook = slot(QList<PlaybookRule>{rule("RX", std::nullopt)}, SlotSource::memory);
         },
         "Leak at 12 Elm: Do RX", "Approval required"},
        {"waiting on its party with a rule's words for its task: a follow-up to what went out, their words unquoted",
         [](Inputs &t) {
             waiting(t);
             t.loop.action = "Do RX";
             t.loop.agentTask = "Do RX";
             t.frame.playbook = slot(QList<PlaybookRule>{rule("RX", std::nullopt)}, SlotSource::memory);
         },
         followUp, "Approval required"},
        {"their answer came after it: the reply to their last message",
         [](Inputs &t) {
             waiting(t);
             t.ledger.append(said(120, "Thursday works. How much will it be?"));
             t.loop.action = "Do RX";
             t.frame.playbook = slot(QList<PlaybookRule>{rule("RX", std::nullopt)}, SlotSource::memory);
         },
         "Leak at 12 Elm: draft the reply to Ann\u2019s last message, of " + Fmt::isoPlain(StoreTest::at(120)) +
             ", in the conversation below",
         "Approval required"},
        {"only the job's title to go on: what the conversation needs",
         [](Inputs &t) {
             waiting(t);
             t.loop.action = "";
         },
         followUp, "Approval required"},
        {"a task of the job's own stands while their message waits for its reply",
         [](Inputs &t) {
             waiting(t);
             t.ledger.append(said(120, "Thursday works. How much will it be?"));
             t.loop.agentTask = "Price the tap";
         },
         "Price the tap", "Approval required"},
        {"once the reply went out, the task read from their message was for it: a follow-up is left",
         [](Inputs &t) {
             waiting(t);
             t.loop.agentTask = "Prepare the reply to Ann about her tap";
         },
         followUp, "Approval required"},
        {"a provisional rule does not",
         [](Inputs &t) {
             t.loop.agentTask = "Research";
             t.frame.playbook = slot(QList<PlaybookRule>{rule("RX", std::nullopt)}, SlotSource::provisional);
         },
         "Research", "Approval required"},
        {"a request type's floor", legal, "Leak at 12 Elm", RequestTypes::floor(RequestType::legal)},
        {"first contact wins over the request type",
         [legal](Inputs &t) {
             legal(t);
             t.frame.firstContact = true;
         },
         "Leak at 12 Elm", "First contact: always needs your OK"},
    };
    for (const Case &c : cases) {
        Inputs copy;
        c.edit(copy);
        const AgentBrief brief = copy.make();
        EXPECT_EQ(brief.task, c.task) << c.what;
        EXPECT_TRUE(brief.context.startsWith("# Instructions\nTask: " + c.task + "\nWhy this action: ")) << c.what;
        EXPECT_TRUE(brief.context.contains("\nFloor: " + c.floor + "\n")) << c.what;
    }
    EXPECT_EQ(RequestTypes::floor(RequestType::legal), "Legal: always needs your OK");
}

} // namespace
} // namespace AgentBriefTestsFile
