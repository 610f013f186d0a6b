// Thread-to-job matching.
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Ledger/LoopMatcher.hpp"
#include "CorvickCore/Ledger/Parties.hpp"

#include <gtest/gtest.h>

namespace LoopMatcherTestsFile {
namespace {

using namespace Corvick;
using Match = LoopMatcher::Match;

const QDateTime kT0(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// A tenant at phone:5551234567 writes in conversation "t"; jobs share her as a party.
struct Fixture
{
    QList<Conversation> conversations;
    QList<Endpoint> endpoints;
    ProjectIndex projects;
    QList<LedgerMessage> messages;

    Fixture()
    {
        Conversation c;
        c.id = QStringLiteral("t");
        c.participantIDs = {QStringLiteral("phone:5551234567")};
        conversations = {c};
    }

    static Loop job(QString id, QString subject, int createdMinutes = 0)
    {
        Loop loop;
        loop.id = std::move(id);
        loop.subjectText = std::move(subject);
        loop.status = Loop::Status::open;
        loop.createdAt = kT0.addSecs(createdMinutes * 60);
        loop.conversationIDs = {QStringLiteral("elsewhere")};
        loop.parties =
            QList<LoopParty>{Parties::make(std::nullopt, QStringLiteral("phone:5551234567"), QStringLiteral("Tenant"),
                                           std::nullopt, LoopParty::LinkedBy::sender, 0.9, false)};
        return loop;
    }

    static ThreadCtx thread(QList<std::pair<int, QString>> entries)
    {
        ThreadCtx t;
        t.id = QStringLiteral("t");
        t.source = Source::imessage;
        t.handle = QStringLiteral("+15551234567");
        for (const auto &[minutes, text] : entries) {
            Entry e;
            e.at = kT0.addSecs(minutes * 60);
            e.who = Entry::Who::them;
            e.text = text;
            t.entries.append(e);
        }
        return t;
    }

    Match match(const ThreadCtx &t, const QList<Loop> &loops) const
    {
        const Match byList = LoopMatcher::match(t, loops, conversations, messages, endpoints, projects);
        const Match byLookup =
            LoopMatcher::match(t, loops, conversations, LoopLedger::listLookup(messages), endpoints, projects);
        EXPECT_EQ(byList, byLookup);
        return byList;
    }
};

TEST(LoopMatcher, CandidatesNeedAnOpenJobWithAPartyInTheConversation)
{
    const Fixture f;
    const ThreadCtx t = Fixture::thread({{1, QStringLiteral("the garage door again")}});
    const Loop garage = Fixture::job(QStringLiteral("G"), QStringLiteral("Garage door"));
    EXPECT_EQ(f.match(t, {}), Match::none());
    EXPECT_EQ(f.match(t, {garage}), Match::attach(QStringLiteral("G")));

    Loop holds = garage;
    holds.conversationIDs.append(QStringLiteral("t"));
    Loop closed = garage;
    closed.status = Loop::Status::done;
    Loop noParty = garage;
    (*noParty.parties)[0].removed = true;
    Loop declined = garage;
    declined.declinedConversationIDs = QStringList{QStringLiteral("t")};
    Loop stranger = garage;
    (*stranger.parties)[0].endpointID = QStringLiteral("phone:8887776666");
    for (const Loop &loop : {holds, closed, noParty, declined, stranger})
        EXPECT_EQ(f.match(t, {loop}), Match::none());
}

TEST(LoopMatcher, AnswersFromSubjectLedgerAndTranscript)
{
    Fixture f;
    const Loop garage = Fixture::job(QStringLiteral("G"), QStringLiteral("Garage door"));
    const Loop roof = Fixture::job(QStringLiteral("R"), QStringLiteral("Roof leak"));
    const Loop quiet = Fixture::job(QStringLiteral("Q"), QStringLiteral("Faucet"), 5);

    // Both recent texts name their subject.
    EXPECT_EQ(f.match(Fixture::thread({{6, QStringLiteral("garage door and the roof")}}), {garage, roof}),
              Match::ambiguous({QStringLiteral("G"), QStringLiteral("R")}));

    // Neither matching nor different: ask, unless the whole transcript is a notice.
    const ThreadCtx hello = Fixture::thread({{6, QStringLiteral("hello")}});
    EXPECT_EQ(f.match(hello, {quiet}), Match::ambiguous({QStringLiteral("Q")}));
    EXPECT_EQ(f.match(Fixture::thread({{1, QStringLiteral("lease renewal")}, {6, QStringLiteral("hello")}}), {quiet}),
              Match::none());

    // The recent words (after the job was created) read as a notice, the whole transcript does not
    // (a warranty without a lease): no match, yet still worth asking about.
    EXPECT_EQ(f.match(Fixture::thread({{1, QStringLiteral("warranty card")}, {6, QStringLiteral("renewal")}}), {quiet}),
              Match::ambiguous({QStringLiteral("Q")}));

    // The job's ledger already carries this conversation: attach without asking.
    LedgerMessage earlier;
    earlier.id = QStringLiteral("m1");
    earlier.conversationID = QStringLiteral("t");
    earlier.at = kT0.addSecs(7 * 60);
    earlier.text = QStringLiteral("the faucet drips");
    earlier.direction = LedgerMessage::Direction::inbound;
    f.messages = {earlier};
    EXPECT_EQ(f.match(hello, {quiet}), Match::attach(QStringLiteral("Q")));
}

} // namespace
} // namespace LoopMatcherTestsFile
