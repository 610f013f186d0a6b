// Which conversations a job's agent may use, and the end of a timed review, on a real store.
#include "CorvickCore/Triage/AgentConversations.hpp"

#include "CorvickCore/Store/Store.hpp"

#include "LedgerTestSupport.hpp"
#include "StoreTestSupport.hpp"

#include <gtest/gtest.h>

namespace AgentConversationsTestsFile {
namespace {

using namespace Corvick;

// Tina rents in the Elm project; her e-mail address is also known to the Oak project.
class AgentConversationsTest : public LedgerTest::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        Person tina;
        tina.id = "tina";
        tina.name = "Tina";
        tina.endpoints = {
            Endpoint(std::nullopt, Endpoint::Kind::phone, "+1 (555) 000-1111", Endpoint::Resolution::resolved,
                     {"tina"}),
            Endpoint(std::nullopt, Endpoint::Kind::email, "Tina@Example.com", Endpoint::Resolution::resolved, {"tina"}),
            Endpoint(std::nullopt, Endpoint::Kind::handle, "slack:tina", Endpoint::Resolution::resolved, {"tina"})};
        Project elm;
        elm.id = "elm";
        elm.people = {tina};
        Person office;
        office.id = "office";
        office.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::email, " tina@example.com\n",
                                     Endpoint::Resolution::resolved, {"office"})};
        Project oak;
        oak.id = "oak";
        oak.people = {office};
        store->projects().projects = {elm, oak};

        // The addresses as some conversations met them, written differently; other conversations
        // name the person's own endpoints.
        store->setEndpoints({Endpoint("E-phone", Endpoint::Kind::phone, "555.000.1111"),
                             Endpoint("E-mail", Endpoint::Kind::email, " TINA@example.com"),
                             Endpoint("E-handle", Endpoint::Kind::handle, "slack:Tina")});
        store->setConversations(
            {StoreTest::conversation("c-own", {"E-other"}), StoreTest::conversation("c-phone", {"E-phone"}),
             StoreTest::conversation("c-mail", {"E-mail"}), StoreTest::conversation("c-handle", {"E-handle"}),
             StoreTest::conversation("c-direct-phone", {"phone:5550001111"}),
             StoreTest::conversation("c-direct-mail", {"email:tina@example.com"})});
    }

    QStringList allowed(const Loop &loop) const
    {
        QStringList ids;
        for (const Conversation &conversation : agentConversations(*store, loop))
            ids.append(conversation.id);
        return ids;
    }
};

TEST_F(AgentConversationsTest, PersonConversationsTheProjectMakesSafe)
{
    Loop job = StoreTest::loop("L1", {"c-own"});
    // No person: only the job's own conversations.
    EXPECT_EQ(allowed(job), QStringList({"c-own"}));

    // Of her conversations no job of the project uses, only the one at an address no other
    // project's people share (her phone; her e-mail is also known to Oak).
    job.personID = "tina";
    job.projectID = "elm";
    store->setLoops({job});
    EXPECT_EQ(allowed(job), QStringList({"c-own", "c-direct-phone"}));

    // Conversations another job of the project uses are safe when they reach her, also at an
    // address written differently; a handle differing in letter case is someone else.
    Loop sibling = StoreTest::loop("L2", {"c-phone", "c-mail", "c-handle", "c-direct-mail"});
    store->setLoops({job, sibling});
    EXPECT_EQ(allowed(job), QStringList({"c-own", "c-direct-phone"})) << "a job of no project";
    sibling.projectID = "elm";
    store->setLoops({job, sibling});
    EXPECT_EQ(allowed(job), QStringList({"c-own", "c-phone", "c-mail", "c-direct-phone", "c-direct-mail"}));

    // Without a project the job has no project conversations; her only project still makes her
    // phone exclusive.
    job.projectID.reset();
    EXPECT_EQ(allowed(job), QStringList({"c-own", "c-direct-phone"}));
}

TEST_F(AgentConversationsTest, PartiesDecideWhenThereAreAny)
{
    Loop job = StoreTest::loop("L1", {"c-own"});
    job.personID = "tina";
    job.projectID = "elm";
    LoopParty party;
    party.name = "Tina";
    party.endpointID = "E-mail";
    party.confirmed = true;
    job.parties = QList<LoopParty>{party};
    store->setLoops({job});
    EXPECT_EQ(allowed(job), QStringList({"c-own", "c-mail"}));

    // A removed party leaves the job without parties again.
    job.parties->first().removed = true;
    EXPECT_EQ(allowed(job), QStringList({"c-own", "c-direct-phone"}));
}

TEST_F(AgentConversationsTest, FinishTimedReview)
{
    // Friday 2026-03-06 10:30 UTC.
    const QDateTime friday(QDate(2026, 3, 6), QTime(10, 30), Qt::UTC);
    const QDateTime past = friday.addSecs(-60);
    const QDateTime later = friday.addSecs(3600);
    const auto job = [&](const QString &id, LoopState state, QStringList conversations) {
        Loop loop = StoreTest::loop(id, std::move(conversations));
        loop.state = state;
        loop.dueAt = past;
        loop.snoozedUntil = friday;
        loop.nextCheckAt = past;
        return loop;
    };
    Loop future = job("future", LoopState::waitingOnThem, {"c1"});
    future.nextCheckAt = later;
    future.dueAt = later;
    store->setLoops({job("waiting", LoopState::waitingOnThem, {"c1"}), job("needs", LoopState::needsYou, {"c1"}),
                     job("done", LoopState::done, {"c1"}), job("elsewhere", LoopState::needsYou, {"c2"}), future});

    finishTimedReview(*store, "c1", friday, QTimeZone("UTC"));
    const QList<Loop> &loops = store->loops();
    // Passed times go; the next check of a job waiting on the other side moves three weekdays on.
    EXPECT_EQ(loops[0].nextCheckAt, QDateTime(QDate(2026, 3, 11), QTime(10, 30), Qt::UTC));
    EXPECT_FALSE(loops[0].dueAt || loops[0].snoozedUntil);
    EXPECT_FALSE(loops[1].nextCheckAt || loops[1].dueAt || loops[1].snoozedUntil);
    // A done job and a job of another conversation are left alone; later times stay.
    for (const int untouched : {2, 3})
        EXPECT_TRUE(loops[untouched].dueAt && loops[untouched].snoozedUntil && loops[untouched].nextCheckAt);
    EXPECT_EQ(loops[4].nextCheckAt, later);
    EXPECT_EQ(loops[4].dueAt, later);
    EXPECT_FALSE(loops[4].snoozedUntil);
}

} // namespace
} // namespace AgentConversationsTestsFile
