// Applying, dismissing and undoing chat proposals against a real store, kind by kind.
#include "CorvickCore/Chat/ChatActions.hpp"

#include "ChatTestSupport.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <gtest/gtest.h>

namespace ChatActionsTestsFile {
namespace {

using namespace ChatTest;

class ChatActionsTest : public ChatStoreTest
{
protected:
    QString chatID;
    QString turnID;
    RecordingHost host;

    // A chat whose assistant turn holds one pending proposal; returns its id.
    QString propose(const QString &type, const QString &target, QMap<QString, QString> fields = {})
    {
        ChatAction action;
        action.type = type;
        action.target = target;
        action.summary = QStringLiteral("Do it");
        action.requestQuote = QStringLiteral("do it");
        action.fields = std::move(fields);
        ChatTurn turn;
        turn.role = QStringLiteral("assistant");
        turn.actions = {action};
        Chat chat;
        chat.turns = {turn};
        chatID = chat.id;
        turnID = turn.id;
        store->editChats([&](QList<Chat> &chats) { chats.append(chat); });
        return action.id;
    }

    const ChatAction &card(const QString &actionID) const
    {
        for (const Chat &chat : store->chats())
            for (const ChatTurn &turn : chat.turns)
                for (const ChatAction &action : turn.actions)
                    if (action.id == actionID)
                        return action;
        throw std::logic_error("no card");
    }

    QString apply(const QString &actionID, ChatHost *with = nullptr)
    {
        return failure([&] {
            ChatActions::applyChatAction(*store, chatID, turnID, actionID, with, QStringLiteral("codex"), kNow);
        });
    }

    QString undo(const QString &actionID)
    {
        return failure([&] { ChatActions::updateChatCard(*store, chatID, turnID, actionID, true); });
    }
};

TEST_F(ChatActionsTest, DraftsWaitForApprovalOnTheJob)
{
    const qsizetype before = store->steps().size();
    const QString id = propose(QStringLiteral("scheduleReply"), QStringLiteral("J1"),
                               {{QStringLiteral("body"), QStringLiteral("On my way")},
                                {QStringLiteral("at"), QStringLiteral("2026-03-03T09:00:00Z")}});
    EXPECT_EQ(apply(id), QString());
    ASSERT_EQ(store->steps().size(), before + 1);
    const Step &step = store->steps().last();
    EXPECT_EQ(step.kind, StepKind::draft);
    EXPECT_TRUE(step.awaitsApproval());
    EXPECT_EQ(step.to, QStringLiteral("+15550100123")); // the job's own address when none is named
    EXPECT_EQ(step.body, QStringLiteral("On my way"));
    EXPECT_EQ(step.conversationID, QStringLiteral("c1"));
    EXPECT_EQ(step.proposedSendAt, QDateTime(QDate(2026, 3, 3), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(card(id).status, QStringLiteral("applied"));
    EXPECT_EQ(card(id).appliedVersion, ChatActions::jobVersion(*store, job()));
    EXPECT_TRUE(store->heldSends().isEmpty()); // nothing scheduled without the approve button

    // A draft has no undo records: undo leaves it applied.
    EXPECT_EQ(undo(id), QString());
    EXPECT_EQ(card(id).status, QStringLiteral("applied"));

    // Someone outside the job is refused and nothing changes.
    const QString stranger = propose(QStringLiteral("draft"), QStringLiteral("J1"),
                                     {{QStringLiteral("recipient"), QStringLiteral("+15550177777")}});
    EXPECT_EQ(apply(stranger), QStringLiteral("Job unavailable"));
    EXPECT_EQ(store->steps().size(), before + 1);
    EXPECT_EQ(card(stranger).status, QStringLiteral("pending"));
}

TEST_F(ChatActionsTest, HostKindsNeedAHostAndAJob)
{
    struct Case
    {
        const char *type;
        const char *target;
        bool withHost;
        const char *expected;
        const char *call;
    };
    const Case cases[] = {
        {"handOff", "J1", false, "Agent unavailable", ""}, {"guide", "J1", false, "Guide unavailable", ""},
        {"handOff", "nope", true, "Job unavailable", ""},  {"handOff", "J1", true, "", "agent J1 codex"},
        {"guide", "J1", true, "", "guide J1 Call first"},
    };
    for (const Case &c : cases) {
        host.calls.clear();
        const QString id = propose(QString::fromUtf8(c.type), QString::fromUtf8(c.target),
                                   {{QStringLiteral("text"), QStringLiteral("Call first")}});
        EXPECT_EQ(apply(id, c.withHost ? &host : nullptr), QString::fromUtf8(c.expected)) << c.type;
        EXPECT_EQ(host.calls.join(QString()), QString::fromUtf8(c.call)) << c.type;
        EXPECT_EQ(card(id).status, *c.expected ? QStringLiteral("pending") : QStringLiteral("applied")) << c.type;
    }
}

TEST_F(ChatActionsTest, JobChangesUndoWhileTheJobIsUnchanged)
{
    const QString done = propose(QStringLiteral("done"), QStringLiteral("J1"));
    EXPECT_EQ(apply(done), QString());
    EXPECT_EQ(job().status, Loop::Status::done);
    ASSERT_TRUE(card(done).undoLoop.has_value());
    EXPECT_EQ(undo(done), QString());
    EXPECT_EQ(job().status, Loop::Status::open);
    EXPECT_EQ(StoreJson::json(job()), StoreJson::json(*card(done).undoLoop));
    EXPECT_EQ(card(done).status, QStringLiteral("undone"));
    EXPECT_EQ(undo(done), QString()); // no longer applied: nothing

    const QString snooze = propose(QStringLiteral("snooze"), QStringLiteral("J1"),
                                   {{QStringLiteral("until"), QStringLiteral("2026-03-05T14:00:00Z")}});
    EXPECT_EQ(apply(snooze), QString());
    EXPECT_EQ(job().snoozedUntil, QDateTime(QDate(2026, 3, 5), QTime(14, 0), Qt::UTC));
    store->editAllLoops([](QList<Loop> &loops) { loops.first().title = QStringLiteral("Changed"); });
    EXPECT_EQ(undo(snooze), QStringLiteral("This job changed since. Open it to undo by hand."));
    EXPECT_EQ(job().title, QStringLiteral("Changed"));
    EXPECT_EQ(card(snooze).status, QStringLiteral("applied"));

    store->editAllLoops([](QList<Loop> &loops) { loops.first().status = Loop::Status::done; });
    const QString reopen = propose(QStringLiteral("reopen"), QStringLiteral("J1"));
    EXPECT_EQ(apply(reopen), QString());
    EXPECT_EQ(job().status, Loop::Status::open);
}

TEST_F(ChatActionsTest, RoutinesUndoWhileStillProposedAsApplied)
{
    const QString id = propose(QStringLiteral("routine"), QString(),
                               {{QStringLiteral("title"), QStringLiteral("Rent reminder")},
                                {QStringLiteral("time"), QStringLiteral("09:30")},
                                {QStringLiteral("rules"), QStringLiteral("Be brief\n\nNo promises")},
                                {QStringLiteral("level"), QStringLiteral("0")}});
    EXPECT_EQ(apply(id), QString());
    const QString routineID = card(id).target;
    ASSERT_EQ(store->routines().size(), 1);
    const PolicyKit::Routine &routine = store->routines().first();
    EXPECT_EQ(routine.id(), routineID);
    EXPECT_EQ(routine.status, PolicyKit::Routine::Status::Proposed);
    EXPECT_EQ(routine.title, QStringLiteral("Rent reminder"));
    EXPECT_EQ(routine.rules, (QStringList{"Be brief", "No promises"}));
    EXPECT_EQ(card(id).appliedVersion, routine.version);
    EXPECT_EQ(undo(id), QString());
    EXPECT_TRUE(store->routines().isEmpty());

    const QString again =
        propose(QStringLiteral("routine"), QString(), {{QStringLiteral("title"), QStringLiteral("R")}});
    EXPECT_EQ(apply(again), QString());
    store->editRoutines(
        [](QList<PolicyKit::Routine> &routines) { routines.first().status = PolicyKit::Routine::Status::Active; });
    EXPECT_EQ(undo(again), QStringLiteral("This routine changed since. Open Routines to change it."));
    EXPECT_EQ(store->routines().size(), 1);
}

TEST_F(ChatActionsTest, TasksRulesPeopleAndOpen)
{
    const QString task =
        propose(QStringLiteral("scheduleTask"), QString(), {{QStringLiteral("text"), QStringLiteral("Order filters")}});
    EXPECT_EQ(apply(task), QString());
    const std::optional<qsizetype> taskAt = store->index(card(task).target);
    ASSERT_TRUE(taskAt.has_value());
    EXPECT_EQ(store->loops().at(*taskAt).origin, LoopOrigin::composer);

    const QString rule = propose(QStringLiteral("rule"), QStringLiteral("J1"),
                                 {{QStringLiteral("text"), QStringLiteral("Always call the plumber first")}});
    EXPECT_EQ(apply(rule), QString());
    ASSERT_EQ(store->proposedRules().size(), 1);
    EXPECT_EQ(store->proposedRules().first().projectID, QStringLiteral("oak"));
    EXPECT_EQ(store->proposedRules().first().status, QStringLiteral("proposed"));
    EXPECT_EQ(store->proposedRules().first().id, QStringLiteral("chat:") + rule)
        << "What I learned lists the chat's proposals by this name";

    const QString person = propose(
        QStringLiteral("addPerson"), QStringLiteral("seen:phone:5550100123"),
        {{QStringLiteral("title"), QStringLiteral("Dana Reyes")}, {QStringLiteral("role"), QStringLiteral("tenant")}});
    EXPECT_EQ(apply(person), QString());
    ASSERT_EQ(store->observations().size(), 1);
    const Observation &observation = store->observations().first();
    EXPECT_EQ(observation.status, Observation::Status::provisional);
    EXPECT_EQ(observation.name, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(observation.endpoints, QStringList{"+15550100123"});
    EXPECT_EQ(observation.role, Relationship::Role::tenant);

    const QString open = propose(QStringLiteral("open"), QStringLiteral("J1"));
    EXPECT_EQ(apply(open), QString());
    EXPECT_EQ(card(open).status, QStringLiteral("applied"));
}

TEST_F(ChatActionsTest, RefusalsAndDismissal)
{
    const QString id = propose(QStringLiteral("fly"), QStringLiteral("J1"));
    EXPECT_EQ(apply(id), QStringLiteral("Unknown action"));
    EXPECT_EQ(
        failure([&] { ChatActions::applyChatAction(*store, QStringLiteral("nope"), turnID, id, nullptr, {}, kNow); }),
        QStringLiteral("Chat unavailable"));

    const QString open = propose(QStringLiteral("open"), QString());
    EXPECT_EQ(apply(open), QString());
    EXPECT_EQ(apply(open), QStringLiteral("This suggestion was already reviewed"));
    ChatActions::updateChatCard(*store, chatID, turnID, open, false); // not pending: nothing
    EXPECT_EQ(card(open).status, QStringLiteral("applied"));

    const QString dismissed = propose(QStringLiteral("done"), QStringLiteral("J1"));
    EXPECT_EQ(undo(dismissed), QString()); // not applied: nothing
    EXPECT_EQ(card(dismissed).status, QStringLiteral("pending"));
    ChatActions::updateChatCard(*store, chatID, turnID, dismissed, false);
    EXPECT_EQ(card(dismissed).status, QStringLiteral("dismissed"));
    EXPECT_EQ(apply(dismissed), QStringLiteral("This suggestion was already reviewed"));
    EXPECT_EQ(job().status, Loop::Status::open);

    const QString readOnly = propose(QStringLiteral("open"), QString());
    store->block(QStringLiteral("test"));
    EXPECT_EQ(apply(readOnly), QStringLiteral("Chat unavailable"));
    ChatActions::updateChatCard(*store, chatID, turnID, readOnly, false);
    EXPECT_EQ(card(readOnly).status, QStringLiteral("pending"));
}

TEST_F(ChatActionsTest, FailedSavesSaySo)
{
    const QString applied = propose(QStringLiteral("open"), QString());
    ASSERT_TRUE(store->save());
    refuseSaves();
    EXPECT_EQ(apply(applied), QStringLiteral("Could not save action"));
    const QString dismissed = propose(QStringLiteral("open"), QString());
    EXPECT_EQ(failure([&] { ChatActions::updateChatCard(*store, chatID, turnID, dismissed, false); }),
              QStringLiteral("Could not save action"));
}

} // namespace
} // namespace ChatActionsTestsFile
