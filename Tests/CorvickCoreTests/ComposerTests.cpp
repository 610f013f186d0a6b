// The owner's own tasks as jobs: the checks, the new job, the guessed project, place and person,
// and saving.
#include "CorvickCore/AgentPlan/Composer.hpp"

#include "StoreTestSupport.hpp"

namespace ComposerTestsFile {
namespace {

using namespace Corvick;
using StoreTest::at;

Person named(const QString &id, const QString &name)
{
    Person p;
    p.id = id;
    p.name = name;
    return p;
}

Project project(const QString &id, const QString &name, QList<Person> people, QList<Place> places = {})
{
    Project p;
    p.id = id;
    p.name = name;
    p.people = std::move(people);
    p.places = std::move(places);
    return p;
}

class ComposerTest : public CorvickTest::TempDirTest
{
protected:
    ComposerTest()
    {
        store->editableProjects().projects = {
            project("PR1", "Elm", {named("P1", "Ann"), named("P2", "Bob")},
                    {Place{"PR1", "PL1", "12 Elm St", {"the Elm house"}}}),
            project("PR2", "Oak", {named("P1", "Ann"), named("P3", "Cat")}),
            project("PR3", "Pine", {}),
        };
    }

    QString create(const QString &text, const QString &runner = "claude", std::optional<QDateTime> when = {},
                   const QString &mode = "run", bool save = false)
    {
        return Composer::createComposerLoop(*store, text, runner, when, mode, at(0), save);
    }
    QString refusal(const QString &text, const QString &runner, std::optional<QDateTime> when, const QString &mode)
    {
        try {
            (void)create(text, runner, when, mode);
        } catch (const CorvickError &error) {
            return error.message();
        }
        return "(created)";
    }
    [[nodiscard]] const Loop &created(const QString &id) const { return store->loops()[*store->index(id)]; }

    QString home() const { return path("data"); }
    std::unique_ptr<Store> store = std::make_unique<Store>(home());
};

TEST_F(ComposerTest, Checks)
{
    struct Case
    {
        const char *what;
        QString text, runner;
        std::optional<QDateTime> when;
        QString mode, expected;
    };
    const Case cases[] = {
        {"a wrong runner comes first", " \n", "Claude", std::nullopt, "run", "Runner must be claude or codex."},
        {"only blanks and line breaks", " \n\t\u2028 ", "codex", std::nullopt, "run", "Enter a task first."},
        {"a time equal to now", "Pay rent", "claude", at(0), "run", "Choose a future time."},
        {"a time in the past", "Pay rent", "claude", at(-60), "remind", "Choose a future time."},
        {"a future time with another mode", "Pay rent", "claude", at(60), "later", "Choose a future time."},
        {"no time: any mode", "Pay rent", "claude", std::nullopt, "whatever", "(created)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal(c.text, c.runner, c.when, c.mode), c.expected) << c.what;
    EXPECT_EQ(store->loops().size(), 1);
}

TEST_F(ComposerTest, NewJobs)
{
    const QString id = create("  Pay the\nwater bill \n", "codex");
    const Loop &job = created(id);
    EXPECT_EQ(store->loops().last().id, id);
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(job.origin, LoopOrigin::composer);
    EXPECT_EQ(job.state, LoopState::working);
    EXPECT_EQ(job.status, Loop::Status::open);
    EXPECT_EQ(job.title, "Pay the\nwater bill");
    EXPECT_EQ(job.action, job.title);
    EXPECT_EQ(job.agentTask, job.title);
    EXPECT_EQ(job.why, "Your task");
    EXPECT_EQ(job.doneCondition, "Review the result");
    EXPECT_EQ(job.handler, "codex");
    EXPECT_EQ(job.contact, "You");
    EXPECT_TRUE(job.handle.isEmpty() && job.openURL.isEmpty() && job.reply.isEmpty() && job.lastMessage.isEmpty());
    EXPECT_EQ(job.source, Source::imessage);
    EXPECT_FALSE(job.isGroup);
    EXPECT_EQ(job.urgency, Urgency::normal);
    EXPECT_TRUE(job.triggers.isEmpty() && job.conversationIDs.isEmpty());
    EXPECT_EQ(job.lastSeenActivityVersion, 0);
    EXPECT_EQ(job.createdAt, at(0));
    EXPECT_EQ(job.updatedAt, at(0));
    EXPECT_EQ(job.lastInboundAt, at(0));
    EXPECT_FALSE(job.scheduledTask || job.dueAt || job.visibleFrom || job.parties || job.guidance || job.line ||
                 job.transcript || job.agentState || job.evaluatedAt || job.projectID || job.placeID || job.personID);
    EXPECT_TRUE(store->steps().isEmpty());

    struct Case
    {
        const char *mode;
        QString handler;
    };
    for (const Case &c : {Case{"run", "claude"}, Case{"remind", "you"}}) {
        const Loop &scheduled = created(create("Renew the lease", "claude", at(3600), c.mode));
        EXPECT_EQ(scheduled.state, LoopState::promised) << c.mode;
        EXPECT_EQ(scheduled.handler, c.handler) << c.mode;
        EXPECT_EQ(scheduled.scheduledTask, true) << c.mode;
        EXPECT_EQ(scheduled.dueAt, at(3600)) << c.mode;
        EXPECT_EQ(scheduled.visibleFrom, at(3600)) << c.mode;
    }
}

TEST_F(ComposerTest, GuessesProjectPlaceAndPerson)
{
    struct Case
    {
        const char *text;
        std::optional<QString> projectID, placeID, personID;
    };
    const Case cases[] = {
        {"Fix the sink at 12 ELM ST for Oak", "PR1", "PL1", std::nullopt},
        {"Ask Bob about the Elm house", "PR1", "PL1", "P2"},
        {"Oak and Pine taxes with Cat", std::nullopt, std::nullopt, "P3"},
        {"Call ann about oak", "PR2", std::nullopt, "P1"},
        {"Call Ann", std::nullopt, std::nullopt, "P1"}, // one person under two projects
        {"Call Ann and Cat", std::nullopt, std::nullopt, std::nullopt},
        {"Call Bob about Oak", "PR2", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const Loop &job = created(create(c.text));
        EXPECT_EQ(job.projectID, c.projectID) << c.text;
        EXPECT_EQ(job.placeID, c.placeID) << c.text;
        EXPECT_EQ(job.personID, c.personID) << c.text;
    }
}

TEST_F(ComposerTest, SavingImmediately)
{
    const QString kept = create("Pay rent", "claude", {}, "run", true);
    const QString unsaved = create("Call the bank");
    store->block("Read-only for the test.");
    try {
        (void)create("Water the plants", "claude", {}, "run", true);
        ADD_FAILURE() << "the failed save was not reported";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), "Couldn't save the task.");
    }
    EXPECT_EQ(store->loops().size(), 3); // the job stays in memory
    store.reset();                       // the folder's lock goes with it
    store = std::make_unique<Store>(home());
    ASSERT_FALSE(store->readOnly());
    EXPECT_TRUE(store->index(kept).has_value());
    EXPECT_FALSE(store->index(unsaved).has_value());
}

// "Text (555) 321-7654 that …": the number's conversation on the owner's phone line is the job's
// route, whatever other conversation the number has.
TEST_F(ComposerTest, ATaskThatNamesANumberGoesToItOnThePhoneLine)
{
    const QString named = "+15553217654";
    const QString thread = Conversation::phoneLineThreadID("PN1", named);
    const auto withChannel = [](Conversation c, Source channel, const QString &account) {
        c.channel = channel;
        c.account = account;
        return c;
    };
    const struct
    {
        const char *name;
        QString task;
        bool lineKnown;
        bool messagesThread; // the number texted the owner's Messages before
        bool lineThread;     // and the phone line before
        bool routed;
    } cases[] = {
        {"known only in Messages", "Text (555) 321-7654 that the part came in", true, true, false, true},
        {"known on the line", "Text 555-321-7654 that the part came in", true, true, true, true},
        {"never seen", "Text +1 555 321 7654 that the part came in", true, false, false, true},
        {"no phone line known", "Text (555) 321-7654 that the part came in", false, true, false, false},
        {"two numbers", "Text (555) 321-7654 and (555) 000-1111", true, true, false, false},
        {"no number", "Order more mulch", true, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset(); // the folder's lock goes with it
        store = std::make_unique<Store>(home());
        ASSERT_FALSE(store->readOnly());
        store->setLoops({});
        const QString endpoint = store->endpointFor(named);
        QList<Conversation> conversations;
        if (c.lineKnown)
            conversations.append(
                withChannel(StoreTest::conversation(Conversation::phoneLineThreadID("PN1", "+15550002222"),
                                                    {store->endpointFor("+15550002222")}),
                            Source::quo, "PN1"));
        if (c.messagesThread)
            conversations.append(withChannel(StoreTest::conversation(Conversation::messagesThreadID(named), {endpoint}),
                                             Source::imessage, "imessage"));
        if (c.lineThread)
            conversations.append(withChannel(StoreTest::conversation(thread, {endpoint}), Source::quo, "PN1"));
        store->setConversations(conversations);
        const QString id = create(c.task);
        Composer::routeNamedNumber(*store, id);
        const Loop &job = created(id);
        if (!c.routed) {
            EXPECT_TRUE(job.conversationIDs.isEmpty());
            EXPECT_FALSE(job.lineId);
            EXPECT_EQ(store->conversations().size(), conversations.size());
            continue;
        }
        EXPECT_EQ(job.conversationIDs, QStringList{thread});
        EXPECT_EQ(job.source, Source::quo);
        EXPECT_EQ(job.lineId, QStringLiteral("PN1"));
        EXPECT_EQ(job.handle, named);
        ASSERT_TRUE(job.parties && job.parties->size() == 1);
        EXPECT_TRUE(job.parties->first().confirmed);
        const auto opened = std::find_if(store->conversations().cbegin(), store->conversations().cend(),
                                         [&](const Conversation &conversation) { return conversation.id == thread; });
        ASSERT_NE(opened, store->conversations().cend());
        EXPECT_EQ(opened->channel, Source::quo);
        EXPECT_EQ(std::count_if(store->conversations().cbegin(), store->conversations().cend(),
                                [&](const Conversation &conversation) { return conversation.id == thread; }),
                  1);
    }
}

} // namespace
} // namespace ComposerTestsFile
