// Checking an agent's proposed steps: refusals, recipients, routing, splitting, held drafts and
// the drafts a moved conversation makes stale.
#include "CorvickCore/AgentPlan/AgentSteps.hpp"

#include "StoreTestSupport.hpp"

namespace AgentStepsTestsFile {
namespace {

using namespace Corvick;

const QString ours = "+15550009999";
const QString which = "Which recipient, sender and conversation should this draft use?\n";
const QString group = "Reply in the group, or text each person separately? Corvick won't split a group message on "
                      "its own.\n";

Agent::Action action(const QString &key, StepKind kind, QStringList to = {},
                     std::optional<QString> conversation = std::nullopt, QStringList dependsOn = {},
                     const QString &body = "Hello")
{
    Agent::Action a;
    a.key = key;
    a.kind = kind;
    a.to = std::move(to);
    a.conversation_id = std::move(conversation);
    a.depends_on = std::move(dependsOn);
    a.body = body;
    a.why = "because " + key;
    if (kind == StepKind::draft && a.conversation_id) {
        a.channel = "text";
        a.from = ours;
    }
    return a;
}

Conversation conversation(const QString &id, Source channel, const QString &account, QStringList participants,
                          bool isGroup = false, qint64 version = 4)
{
    Conversation c = StoreTest::conversation(id, std::move(participants));
    c.channel = channel;
    c.account = account;
    c.isGroup = isGroup;
    c.activityVersion = version;
    return c;
}

Endpoint person(const QString &value, const QString &personID)
{
    return Endpoint(std::nullopt, Endpoint::kindFor(value), value, Endpoint::Resolution::resolved, {personID});
}

class AgentStepsTest : public ::testing::Test
{
protected:
    AgentStepsTest()
    {
        frame.loopID = "L1";
        frame.runID = "R1";
        frame.by = "Agent";
        frame.now = StoreTest::at(50);
        frame.emailAccounts = {"me@work.example"};
        frame.conversations = {
            conversation("c1", Source::imessage, ours, {"phone:5550001111", "phone:5550002222", "phone:5550003333"}),
            conversation("g1", Source::imessage, ours, {"phone:5550001111", "phone:5550002222"}, true),
            conversation("m1", Source::mail, "me@work.example", {"email:ann@example.com"}),
            conversation("m2", Source::mail, "other@work.example", {"email:ann@example.com"}),
        };
        frame.endpoints = {
            person("+1 (555) 000-1111", "P1"), person("+15550002222", "P2"),
            person("+15550003333", "P3"),      person("+15550005555", "P5"),
            person("ann@example.com", "P1"),   Endpoint(std::nullopt, Endpoint::Kind::phone, "+15550004444")};
    }

    QList<Step> prepare(const QList<Agent::Action> &actions)
    {
        return AgentSteps::prepare(Agent::Output{true, "done", actions}, frame);
    }
    QString refusal(const QList<Agent::Action> &actions)
    {
        try {
            (void)prepare(actions);
        } catch (const CorvickError &error) {
            return error.message();
        }
        return "(no refusal)";
    }

    AgentSteps::Frame frame;
};

TEST_F(AgentStepsTest, RefusalsEndTheWholeAnswer)
{
    const QString duplicate = "Agent returned duplicate or empty step keys. Run it again.";
    const QString circular = "Agent returned missing or circular step dependencies. Run it again.";
    const QString draftOnly =
        "Only draft steps can be dependencies. Return the question or result first, then run again after review.";
    const Agent::Action good = action("a", StepKind::draft, {"+15550001111"}, "c1");
    struct Case
    {
        const char *what;
        QList<Agent::Action> actions;
        QString expected;
    };
    const Case cases[] = {
        {"a wait among valid steps", {good, action("w", StepKind::wait)}, "Waits are added from sent questions."},
        {"two actions with one key", {good, action("a", StepKind::result)}, duplicate},
        {"an empty key", {good, action("", StepKind::result)}, duplicate},
        {"a step depending on itself", {action("a", StepKind::draft, {"+15550001111"}, "c1", {"a"})}, circular},
        {"two steps depending on each other",
         {action("a", StepKind::draft, {"+15550001111"}, "c1", {"b"}),
          action("b", StepKind::draft, {"+15550001111"}, "c1", {"a"})},
         circular},
        {"a longer cycle behind a finished branch",
         {action("x", StepKind::draft, {}, std::nullopt, {}),
          action("a", StepKind::draft, {}, std::nullopt, {"x", "b"}),
          action("b", StepKind::draft, {}, std::nullopt, {"c"}), action("c", StepKind::draft, {}, std::nullopt, {"a"})},
         circular},
        {"a key no action has", {action("a", StepKind::draft, {"+15550001111"}, "c1", {"zzz"})}, circular},
        {"a draft depending on a question",
         {action("q", StepKind::question), action("a", StepKind::draft, {"+15550001111"}, "c1", {"q"})},
         draftOnly},
        {"a draft depending on a draft that could not be routed",
         {action("a", StepKind::draft, {"+15550001111"}), action("b", StepKind::draft, {"+15550001111"}, "c1", {"a"})},
         "A dependency needs sender and conversation details. Run again after review."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal(c.actions), c.expected) << c.what;
    // A diamond is no cycle.
    EXPECT_EQ(prepare({action("a", StepKind::draft, {"+15550001111"}, "c1"),
                       action("b", StepKind::draft, {"+15550001111"}, "c1", {"a"}),
                       action("c", StepKind::draft, {"+15550001111"}, "c1", {"a"}),
                       action("d", StepKind::draft, {"+15550001111"}, "c1", {"b", "c"})})
                  .size(),
              4);
}

TEST_F(AgentStepsTest, RecipientsAreNormalised)
{
    // Not routed (no conversation), so each entry becomes its own question showing the recipient.
    const QList<Step> steps = prepare({action("a", StepKind::draft,
                                              {"phone:(555) 000-1111", "phone:555-01", "email:Ann@Example.com",
                                               "phone:1 555 000 2222", "phone:5550003333", "Bob"})});
    QStringList recipients;
    for (const Step &step : steps)
        recipients.append(step.to);
    // "phone:5550003333" is the identifier of a known endpoint: its value as written.
    EXPECT_EQ(recipients,
              QStringList({"+15550001111", "phone:555-01", "Ann@Example.com", "+15550002222", "+15550003333", "Bob"}));
    for (const Step &step : steps) {
        EXPECT_EQ(step.kind, StepKind::question);
        EXPECT_TRUE(step.body.startsWith(which));
        EXPECT_EQ(step.destinations, QStringList{step.to});
    }
}

TEST_F(AgentStepsTest, RoutedDraftFields)
{
    Agent::Action mail = action("a", StepKind::draft, {"ann@example.com"}, "m1");
    mail.channel = "email";
    mail.from = "me@work.example";
    mail.subject = "Invoice";
    const QList<Step> steps = prepare({mail});
    ASSERT_EQ(steps.size(), 1);
    const Step &s = steps[0];
    EXPECT_EQ(s.id.size(), 36);
    EXPECT_EQ(s.kind, StepKind::draft);
    EXPECT_EQ(s.revision, 1);
    EXPECT_EQ(s.sender, "me@work.example");
    EXPECT_EQ(s.to, "ann@example.com");
    EXPECT_EQ(s.destinations, QStringList{"ann@example.com"});
    EXPECT_EQ(s.conversationID, "m1");
    EXPECT_EQ(s.conversationVersion, 4);
    EXPECT_EQ(s.channel, Channel::email);
    EXPECT_EQ(s.subject, "Invoice");
    EXPECT_EQ(s.body, "Hello");
    EXPECT_EQ(s.why, "because a");
    EXPECT_EQ(s.by, "Agent");
    EXPECT_EQ(s.status, "pending");
    EXPECT_EQ(s.loopID, "L1");
    EXPECT_EQ(s.runID, "R1");
    EXPECT_EQ(s.createdAt, StoreTest::at(50));
    EXPECT_EQ(s.newRecipient, std::nullopt);
    EXPECT_FALSE(s.title || s.wait || s.proposedSendAt || s.partyVersions || s.error || s.decidedAt);
}

TEST_F(AgentStepsTest, RoutingTable)
{
    struct Case
    {
        const char *what;
        Agent::Action action;
        std::optional<QStringList> allowed;
        StepKind kind;
        QString prefix; // of the body
    };
    Agent::Action wrongSender = action("a", StepKind::draft, {"+15550001111"}, "c1");
    wrongSender.from = "+15550008888";
    Agent::Action foreignMail = action("a", StepKind::draft, {"ann@example.com"}, "m2");
    foreignMail.channel = "email";
    foreignMail.from = "other@work.example"; // the conversation's account, but not one of ours
    Agent::Action noChannel = action("a", StepKind::draft, {"+15550001111"}, "c1");
    noChannel.channel.reset();
    Agent::Action wrongChannel = action("a", StepKind::draft, {"+15550001111"}, "c1");
    wrongChannel.channel = "email";
    Agent::Action unknownConversation = action("a", StepKind::draft, {"+15550001111"}, "nope");
    Agent::Action emptyFrom = action("a", StepKind::draft, {"+15550001111"}, "c1");
    emptyFrom.from = "";
    const Case cases[] = {
        {"participants of the conversation", action("a", StepKind::draft, {"+15550001111", "(555) 000-2222"}, "c1"),
         std::nullopt, StepKind::draft, "Hello"},
        {"no recipients", action("a", StepKind::draft, {}, "c1"), std::nullopt, StepKind::question, which},
        {"a sender other than the conversation's account", wrongSender, std::nullopt, StepKind::question, which},
        {"a mail account that is not the owner's", foreignMail, std::nullopt, StepKind::question, which},
        {"an empty sender", emptyFrom, std::nullopt, StepKind::question, which},
        {"a conversation but no channel", noChannel, std::nullopt, StepKind::question, which},
        {"the wrong channel for the conversation", wrongChannel, std::nullopt, StepKind::question, which},
        {"a conversation that is not offered", unknownConversation, std::nullopt, StepKind::question, which},
        {"an unresolved endpoint nobody owns", action("a", StepKind::draft, {"+15550004444"}, "c1"), std::nullopt,
         StepKind::question, which},
        {"two recipients in a group", action("a", StepKind::draft, {"+15550001111", "+15550002222"}, "g1"),
         std::nullopt, StepKind::question, group},
        {"one recipient in a group", action("a", StepKind::draft, {"+15550001111"}, "g1"), std::nullopt,
         StepKind::draft, "Hello"},
        {"the allow-list holds the address in another form", action("a", StepKind::draft, {"+15550001111"}, "c1"),
         QStringList{"(555) 000-1111"}, StepKind::draft, "Hello"},
        {"the allow-list lacks the address", action("a", StepKind::draft, {"+15550001111"}, "c1"),
         QStringList{"+15550002222"}, StepKind::question, which},
        {"a result is routed without a conversation", action("r", StepKind::result), std::nullopt, StepKind::result,
         "Hello"},
        {"a question to someone outside the allow-list", action("q", StepKind::question, {"+15550007777"}),
         QStringList{"+15550001111"}, StepKind::question, which},
        {"a result whose recipient is no address matches no other text", action("r", StepKind::result, {"Mary"}),
         QStringList{"Bob"}, StepKind::question, which},
    };
    for (const Case &c : cases) {
        frame.allowedRecipients = c.allowed;
        const QList<Step> steps = prepare({c.action});
        ASSERT_FALSE(steps.isEmpty()) << c.what;
        for (const Step &step : steps) {
            EXPECT_EQ(step.kind, c.kind) << c.what;
            EXPECT_TRUE(step.body.startsWith(c.prefix)) << c.what << ": " << step.body.toStdString();
            if (c.kind == StepKind::question) {
                EXPECT_TRUE(step.body.endsWith("Hello")) << c.what;
            }
        }
    }
}

TEST_F(AgentStepsTest, ADraftThatLeavesOutItsRouteTakesTheJobsOneConversation)
{
    // The job's one conversation: a stranger who texted the phone line.
    frame.conversations = {conversation("q1", Source::quo, "PN1", {"phone:5553334444"})};
    frame.endpoints.append(Endpoint(std::nullopt, Endpoint::Kind::phone, "+15553334444"));
    const auto draft = [](QStringList to, std::optional<QString> conversationID, std::optional<QString> channel,
                          std::optional<QString> from) {
        Agent::Action a = action("d", StepKind::draft, std::move(to));
        a.conversation_id = std::move(conversationID);
        a.channel = std::move(channel);
        a.from = std::move(from);
        return a;
    };
    const struct
    {
        const char *name;
        Agent::Action action;
        bool routed;
    } cases[] = {
        {"nothing named", draft({}, std::nullopt, std::nullopt, std::nullopt), true},
        {"only the person", draft({"+1 555 333 4444"}, std::nullopt, std::nullopt, QString()), true},
        {"all of it, as given", draft({"+15553334444"}, "q1", "text", "PN1"), true},
        {"someone else", draft({"+15550004444"}, std::nullopt, std::nullopt, std::nullopt), false},
        {"another sender", draft({}, std::nullopt, std::nullopt, "imessage"), false},
        {"another channel", draft({}, std::nullopt, "email", std::nullopt), false},
    };
    for (const auto &c : cases) {
        const QList<Step> steps = prepare({c.action});
        ASSERT_EQ(steps.size(), 1) << c.name;
        const Step &step = steps.first();
        EXPECT_EQ(step.kind, c.routed ? StepKind::draft : StepKind::question) << c.name;
        if (!c.routed)
            continue;
        EXPECT_EQ(step.conversationID, QStringLiteral("q1")) << c.name;
        EXPECT_EQ(step.sender, "PN1") << c.name;
        EXPECT_EQ(step.channel, Channel::text) << c.name;
        EXPECT_EQ(Endpoint::key(Endpoint::Kind::phone, step.to), Endpoint::key(Endpoint::Kind::phone, "+15553334444"))
            << c.name;
    }
    // Two conversations leave the choice to the owner.
    frame.conversations.append(conversation("m1", Source::mail, "me@work.example", {"email:ann@example.com"}));
    EXPECT_EQ(prepare({draft({}, std::nullopt, std::nullopt, std::nullopt)}).first().kind, StepKind::question);
    // Unless the job's last reply went out on one of them: the follow-up goes the same way, whichever
    // conversation the text first came in on (here the Messages one, which this computer can't send on).
    frame.conversations = {conversation("i1", Source::imessage, "imessage", {"phone:5553334444"}),
                           conversation("q1", Source::quo, "PN1", {"phone:5553334444"})};
    frame.wentOutOn = QStringLiteral("q1");
    const Step followUp = prepare({draft({}, std::nullopt, std::nullopt, std::nullopt)}).first();
    EXPECT_EQ(followUp.kind, StepKind::draft);
    EXPECT_EQ(followUp.conversationID, QStringLiteral("q1"));
    EXPECT_EQ(followUp.sender, "PN1");
    // A draft that names the other route keeps it.
    EXPECT_EQ(prepare({draft({"+15553334444"}, "i1", "text", "imessage")}).first().conversationID,
              QStringLiteral("i1"));
}

TEST_F(AgentStepsTest, SplitsGroupsAndNewRecipients)
{
    const QList<Step> steps =
        prepare({action("a", StepKind::draft, {"+15550001111", "+15550002222", "+15550003333"}, "c1"),
                 action("b", StepKind::draft, {"+15550001111"}, "c1", {"a"}, "Thanks, all confirmed."),
                 action("g", StepKind::draft, {"+15550001111", "+15550002222"}, "g1"),
                 action("n", StepKind::draft, {"+15550005555"}, "c1")});
    ASSERT_EQ(steps.size(), 6);
    EXPECT_EQ(steps[3].dependsOn, QStringList({steps[0].id, steps[1].id, steps[2].id}));
    EXPECT_EQ(QStringList({steps[0].to, steps[1].to, steps[2].to}),
              QStringList({"+15550001111", "+15550002222", "+15550003333"}));
    EXPECT_EQ(steps[3].status, "pending"); // its dependency only thanks and confirms

    const Step &groupQuestion = steps[4];
    EXPECT_EQ(groupQuestion.kind, StepKind::question);
    EXPECT_TRUE(groupQuestion.body.startsWith(group));
    EXPECT_EQ(groupQuestion.to, "");
    EXPECT_TRUE(groupQuestion.destinations.isEmpty());

    const Step &fresh = steps[5];
    EXPECT_EQ(fresh.kind, StepKind::draft);
    EXPECT_EQ(fresh.newRecipient, true);
    EXPECT_EQ(fresh.conversationID, std::nullopt);
    EXPECT_EQ(fresh.conversationVersion, 0);

    QSet<QString> ids;
    for (const Step &step : steps)
        ids.insert(step.id);
    EXPECT_EQ(ids.size(), steps.size());
}

TEST_F(AgentStepsTest, DraftsAfterAnAskingDraftWait)
{
    struct Case
    {
        const char *dependencyBody;
        bool held;
    };
    const Case cases[] = {
        {"Could you send the invoice by Friday", false}, // no phrase, no question mark
        {"Can you send the quote by Friday", true},
        {"Please APPROVE the plan", true},
        {"What day works", false},
        {"What day works?", true},
        {"Here are our quotes.", false},
        {"Our estimate is attached", true},
        {"Let me know", true},
        {"Thanks, confirmed.", false},
    };
    for (const Case &c : cases) {
        const QList<Step> steps = prepare({action("a", StepKind::draft, {"+15550001111"}, "c1", {}, c.dependencyBody),
                                           action("b", StepKind::draft, {"+15550002222"}, "c1", {"a"}, "Booked")});
        ASSERT_EQ(steps.size(), 2);
        EXPECT_EQ(steps[1].status, c.held ? "later" : "pending") << c.dependencyBody;
        EXPECT_EQ(steps[1].body, c.held ? "Drafts after the answer arrives" : "Booked") << c.dependencyBody;
        EXPECT_EQ(steps[1].title, c.held ? std::optional<QString>("Text +15550002222") : std::nullopt)
            << c.dependencyBody;
        EXPECT_EQ(steps[0].status, "pending");
    }
}

TEST_F(AgentStepsTest, MovedConversationsMakeDraftsStale)
{
    QList<Step> steps = prepare({action("a", StepKind::draft, {"+15550001111"}, "c1"),
                                 action("n", StepKind::draft, {"+15550005555"}, "c1"), action("q", StepKind::question),
                                 action("u", StepKind::draft, {"+15550001111"})});
    ASSERT_EQ(steps.size(), 4);
    steps[3].kind = StepKind::draft; // a draft without a conversation
    struct Case
    {
        const char *what;
        QList<Conversation> current;
        QStringList statuses;
    };
    Conversation moved = frame.conversations[0];
    moved.activityVersion = 5;
    const Case cases[] = {
        {"unchanged", frame.conversations, {"pending", "pending", "pending", "stale"}},
        {"moved on", {moved}, {"stale", "pending", "pending", "stale"}},
        {"no conversations now", {}, {"stale", "pending", "pending", "stale"}},
    };
    for (const Case &c : cases) {
        QList<Step> copy = steps;
        AgentSteps::invalidateChangedConversations(copy, c.current);
        QStringList statuses;
        for (const Step &step : copy)
            statuses.append(step.status);
        EXPECT_EQ(statuses, c.statuses) << c.what;
    }
}

} // namespace
} // namespace AgentStepsTestsFile
