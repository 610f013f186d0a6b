// Texts bound for Messages on a computer that can't send through it move to the phone line.
#include "CorvickCore/Gateway/TextRoutes.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "LedgerTestSupport.hpp"

#include <gtest/gtest.h>

namespace TextRoutesTestsFile {
namespace {

using namespace Corvick;

Conversation conversation(const QString &id, Source channel, const QString &account, QStringList participants,
                          bool isGroup = false)
{
    Conversation c;
    c.id = id;
    c.channel = channel;
    c.account = account;
    c.participantIDs = std::move(participants);
    c.isGroup = isGroup;
    c.activityVersion = 3;
    return c;
}

Step draft(const QString &id, const QString &conversationID, const QString &to, StepKind kind = StepKind::draft)
{
    Step step;
    step.id = id;
    step.kind = kind;
    step.loopID = QStringLiteral("L");
    step.channel = Channel::text;
    step.sender = QStringLiteral("imessage");
    step.to = to;
    step.conversationID = conversationID;
    step.conversationVersion = 3;
    StepLifecycle::plan(step, StepStatus::pending);
    return step;
}

class TextRoutesTest : public LedgerTest::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        Loop loop;
        loop.id = QStringLiteral("L");
        loop.conversationIDs = {QStringLiteral("imsg:+15553334444")};
        store->setLoops({loop});
        store->setConversations(
            {conversation("imsg:+15553334444", Source::imessage, "imessage", {"phone:5553334444"}),
             conversation("imsg:group", Source::imessage, "imessage", {"phone:5553334444", "phone:5550001111"}, true)});
    }
    const Step &step(const QString &id) const { return store->steps().at(*store->approvalIndex(id)); }
};

TEST_F(TextRoutesTest, AReplyMessagesCantSendGoesOutOnThePhoneLine)
{
    Step sent = draft("sent", "imsg:+15553334444", "+15553334444");
    sent.status = QStringLiteral("sent");
    // "spelled" holds the number as People may write it: the line's thread is the same one.
    store->setSteps({draft("reply", "imsg:+15553334444", "+15553334444"), draft("group", "imsg:group", "+15553334444"),
                     sent, draft("ask", "imsg:+15553334444", "+15553334444", StepKind::question),
                     draft("spelled", "imsg:+15553334444", "+1 (555) 333-4444")});

    // No line known yet: nothing moves.
    EXPECT_FALSE(TextRoutes::moveOffMessages(*store, "L", {}));
    ASSERT_TRUE(TextRoutes::moveOffMessages(*store, "L", {{"PN1", "Shop line"}}));
    const QString thread = Conversation::phoneLineThreadID("PN1", "+15553334444");
    EXPECT_EQ(step("reply").conversationID, thread);
    EXPECT_EQ(step("reply").sender, "PN1");
    EXPECT_EQ(step("reply").conversationVersion, 0);
    EXPECT_EQ(step("spelled").conversationID, thread);
    EXPECT_TRUE(store->loops().first().conversationIDs.contains(thread));
    EXPECT_EQ(store->loops().first().lineId, QStringLiteral("PN1"));
    EXPECT_EQ(store->loops().first().line, QStringLiteral("Shop line"));
    // A group, a sent text and a question stay as they are.
    for (const char *id : {"group", "sent", "ask"})
        EXPECT_EQ(step(QString::fromUtf8(id)).sender, "imessage") << id;
}

TEST_F(TextRoutesTest, TheLineItsThreadsNameIsUsedAndItsConversationKept)
{
    Conversation line =
        conversation(Conversation::phoneLineThreadID("PN7", "+15553334444"), Source::quo, "PN7", {"phone:5553334444"});
    store->editConversations([&](QList<Conversation> &list) { list.append(line); });
    store->setSteps({draft("reply", "imsg:+15553334444", "+15553334444")});
    const qsizetype conversations = store->conversations().size();
    ASSERT_TRUE(TextRoutes::moveOffMessages(*store, "L", {{"PN1", "Shop line"}}));
    EXPECT_EQ(step("reply").sender, "PN7");
    EXPECT_EQ(step("reply").conversationID, line.id);
    EXPECT_EQ(step("reply").conversationVersion, 3);
    EXPECT_EQ(store->conversations().size(), conversations);
}

} // namespace
} // namespace TextRoutesTestsFile
