// The main window's keys through synthetic Qt events: movement, the job keys, chords, Command
// (Ctrl) shortcuts, Escape, repeats, the back button and swipes.
#include "CorvickCore/Store/StoreViews.hpp"
#include "ShellTestSupport.hpp"

#include "Corvick/App/EngineShellActions.hpp"
#include "Corvick/App/KeyTranslation.hpp"
#include "Corvick/Platform/UrlOpener.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "CorvickTests/AlertsTestSupport.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace ShellKeysTestsFile {
namespace {

using namespace ShellTest;

class ShellKeys : public ShellFixture
{
protected:
    void SetUp() override
    {
        openStore();
        QList<Loop> loops{job("A"), job("B"), job("C"), job("CAL", [](Loop &l) { l.source = Source::calendar; })};
        for (qsizetype i = 0; i < loops.size(); ++i)
            loops[i].lastInboundAt = kNow.addSecs(-60 * (i + 1));
        store->setLoops(loops);
        store->setSteps({draft("S1", "A")});
        ASSERT_TRUE(store->save());
        makeModel();
    }

    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {}, bool repeat = false,
               KeyScene scene = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text, repeat);
        const std::optional<KeyPress> translated = translateEvent(&event);
        EXPECT_TRUE(translated);
        return translated && model->handleKey(*translated, scene);
    }
    bool letter(char c, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        return press(Qt::Key_A + (c - 'a'), modifiers, QString(QChar(c)), repeat);
    }
    bool backButton()
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::BackButton, Qt::BackButton,
                          Qt::NoModifier);
        return model->handleKey(*translateEvent(&event), {});
    }
    bool swipe(double delta)
    {
        QNativeGestureEvent event(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 1, QPointF(),
                                  QPointF(), QPointF(), delta, QPointF(delta, 0));
        return model->handleKey(*translateEvent(&event), {});
    }
};

TEST_F(ShellKeys, MovingThroughTodayClampsAtTheEnds)
{
    ASSERT_TRUE(letter('k'));
    const auto first = model->selected();
    ASSERT_TRUE(first);
    model->setSelected(std::nullopt);
    ASSERT_TRUE(letter('j'));
    const auto second = model->selected();
    EXPECT_NE(second, first);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(letter('j', Qt::NoModifier, i > 0));
    const auto last = model->selected();
    EXPECT_TRUE(letter('j'));
    EXPECT_EQ(model->selected(), last);
    // Shift does not change a letter; Ctrl and Alt chords pass on.
    EXPECT_TRUE(letter('k', Qt::ShiftModifier));
    EXPECT_NE(model->selected(), last);
    const auto before = model->selected();
    EXPECT_FALSE(letter('j', Qt::ControlModifier));
    EXPECT_FALSE(letter('j', Qt::AltModifier));
    EXPECT_FALSE(letter('j', Qt::MetaModifier));
    EXPECT_EQ(model->selected(), before);
}

TEST_F(ShellKeys, AnEditWaitingForItsCardIsDroppedWhenTheOwnerMovesOn)
{
    // No screen is made here, as in the window's first moments: "e" waits for the job's card.
    model->setSelected(QStringLiteral("A"));
    ASSERT_TRUE(letter('e'));
    EXPECT_TRUE(ItemActions::shared().takeWaitingEdit(QStringLiteral("A")));
    const QList<std::function<void()>> movesOn{
        [&] { model->setSelected(QStringLiteral("B")); },
        [&] { model->navigate(QStringLiteral("people")); },
    };
    for (const auto &moveOn : movesOn) {
        model->navigate(QStringLiteral("today"));
        model->setSelected(QStringLiteral("A"));
        ASSERT_TRUE(letter('e'));
        moveOn();
        EXPECT_FALSE(ItemActions::shared().takeWaitingEdit(QStringLiteral("A")));
    }
}

TEST_F(ShellKeys, AllJobsMovesNewestFirstAndReturnOpensTheJob)
{
    QList<Loop> loops = store->loops();
    loops[2].updatedAt = kNow; // C is the newest
    store->setLoops(loops);
    model->navigate("loops");
    model->setSelected(std::nullopt);
    ASSERT_TRUE(letter('k'));
    EXPECT_EQ(model->selected(), QStringLiteral("C"));
    ASSERT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(route(), "loop:C");
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST_F(ShellKeys, JobKeysActOnTheFocusedJob)
{
    QSignalSpy notices(&ItemActions::shared(), &ItemActions::itemAction);
    model->setSelected(QStringLiteral("A"));
    // Today with the side chat closed: the page's controls are on screen, the notice goes at once.
    ASSERT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0), (QVariantList{"A", "approve"}));
    EXPECT_TRUE(letter('e'));
    EXPECT_EQ(notices.last(), (QVariantList{"A", "edit"}));
    EXPECT_TRUE(letter('r'));
    EXPECT_TRUE(letter('s'));
    EXPECT_TRUE(letter('d'));
    model->setSelected(QStringLiteral("B"));
    // Nothing awaits approval on B: "r" is swallowed without effect, Return opens the job (never an
    // agent run with nothing asked of it), and on its page leaves it open.
    EXPECT_TRUE(letter('r'));
    EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(route(), "loop:B");
    EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(route(), "loop:B");
    model->navigate(QStringLiteral("today"));
    model->setSelected(QStringLiteral("CAL"));
    EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(actions.calls, (QStringList{"reject A S1", "SNOOZE A", "DONE A", "OPEN CAL"}));
    // No focused job, or one the store lacks: not handled.
    model->setSelected(QStringLiteral("gone"));
    EXPECT_FALSE(letter('a'));
    model->navigate("people");
    EXPECT_FALSE(letter('a'));
    EXPECT_FALSE(letter('j'));
}

struct RecordingOpener : UrlOpener
{
    QStringList urls;
    bool open(const QUrl &url) override
    {
        urls.append(url.toString());
        return true;
    }
};

// The same keys through the engine the window runs on: each one's effect shows in the store.
TEST_F(ShellKeys, JobKeysThroughTheEngineChangeTheStore)
{
    store->editAllLoops([](QList<Loop> &loops) {
        loops.last().openURL = QStringLiteral("https://meet.example.com/abc");
        loops.last().conversationIDs = {QStringLiteral("cm")};
    });
    Conversation meeting;
    meeting.id = QStringLiteral("cm");
    meeting.activityVersion = 3;
    store->setConversations({meeting});
    store->frames().insert(QStringLiteral("C"), AlertsTest::readyFrame());
    ASSERT_TRUE(store->save());
    AlertsTest::NoticeRecorder notices;
    QStringList agentRuns;
    EngineParts parts;
    parts.agent = [&agentRuns](Loop loop, QString runner, Config, QString, QString, Harness::OnEvent) {
        agentRuns.append(loop.id + QLatin1Char(':') + runner);
        return Agent::Output{true, QStringLiteral("ok"), {}};
    };
    const auto opener = std::make_shared<RecordingOpener>();
    parts.opener = opener;
    Engine engine(*store, &notices, false, parts);
    EngineShellActions engineActions(engine);
    makeModel({}, {}, &engineActions);
    const auto loop = [&](const char *id) { return store->loops().at(*store->index(QString::fromLatin1(id))); };

    const struct
    {
        const char *job;
        int key;
        const char *text;
        std::function<void()> check;
    } rows[] = {
        {"A", Qt::Key_R, "r",
         [&] {
             const QList<Step> steps = StoreViews::steps(*store, QStringLiteral("A"));
             ASSERT_EQ(steps.size(), 1);
             EXPECT_EQ(steps[0].status, QStringLiteral("rejected"));
             EXPECT_EQ(steps[0].decidedAt, kNow);
         }},
        {"B", Qt::Key_S, "s",
         [&] {
             EXPECT_EQ(loop("B").snoozedUntil, kNow.addSecs(3600));
             EXPECT_EQ(notices.removed, QStringList{QStringLiteral("B")});
         }},
        {"C", Qt::Key_Return, "\r",
         [&] {
             CorvickTest::runTask(engine.outstandingWorkDone());
             EXPECT_EQ(route(), "loop:C");
             EXPECT_TRUE(agentRuns.isEmpty());
             EXPECT_FALSE(loop("C").agentState);
         }},
        {"CAL", Qt::Key_Return, "\r",
         [&] {
             EXPECT_EQ(opener->urls, QStringList{QStringLiteral("https://meet.example.com/abc")});
             EXPECT_EQ(loop("CAL").lastSeenActivityVersion, 3);
         }},
        {"A", Qt::Key_D, "d",
         [&] {
             EXPECT_EQ(loop("A").status, Loop::Status::done);
             EXPECT_EQ(loop("A").resolvedReason, QStringLiteral("Marked done"));
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.job) + " " + row.text);
        model->navigate(QStringLiteral("today"));
        model->setSelected(QString::fromLatin1(row.job));
        ASSERT_TRUE(press(row.key, Qt::NoModifier, QString::fromLatin1(row.text)));
        row.check();
    }
}

TEST_F(ShellKeys, WithTheSideChatOpenTheJobPageOpensFirst)
{
    QSignalSpy notices(&ItemActions::shared(), &ItemActions::itemAction);
    model->setChatOpen(true);
    model->setSelected(QStringLiteral("A"));
    ASSERT_TRUE(letter('a'));
    EXPECT_EQ(route(), "loop:A");
    EXPECT_EQ(notices.count(), 0);
    ASSERT_TRUE(notices.wait(2000));
    EXPECT_EQ(notices.at(0), (QVariantList{"A", "approve"}));
}

TEST_F(ShellKeys, HeldKeysNeverActTwice)
{
    QSignalSpy notices(&ItemActions::shared(), &ItemActions::itemAction);
    model->setSelected(QStringLiteral("A"));
    ASSERT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r", true));
        EXPECT_TRUE(letter('a', Qt::NoModifier, true));
    }
    EXPECT_EQ(notices.count(), 1);
    // Held movement keys repeat; other repeats are not handled.
    EXPECT_FALSE(letter('d', Qt::NoModifier, true));
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST_F(ShellKeys, ChordsAndCommandShortcuts)
{
    const std::pair<QString, QString> chords[] = {{"t", "today"}, {"p", "people"}, {"r", "routines"}};
    for (const auto &[second, expected] : chords) {
        model->navigate("learned");
        EXPECT_FALSE(letter('g'));
        EXPECT_TRUE(letter(second.at(0).toLatin1()));
        EXPECT_EQ(route(), expected);
    }
    KeyScene typing;
    typing.textFocus = true;
    EXPECT_TRUE(press(Qt::Key_K, Qt::ControlModifier, "\x0b", false, typing));
    EXPECT_TRUE(model->palette());
    model->setPalette(false);
    // Typing: letters and Escape go to the field.
    EXPECT_FALSE(press(Qt::Key_J, Qt::NoModifier, "j", false, typing));
    EXPECT_FALSE(press(Qt::Key_K, Qt::ControlModifier, "\x0b", true, typing));
    EXPECT_FALSE(press(Qt::Key_J, Qt::ControlModifier, "\x0a"));
    EXPECT_TRUE(press(Qt::Key_L, Qt::ControlModifier, "\x0c"));
    EXPECT_TRUE(model->chatOpen());
    model->navigate("chat");
    EXPECT_TRUE(press(Qt::Key_L, Qt::ControlModifier, "\x0c"));
    EXPECT_EQ(route(), "today");
    EXPECT_TRUE(press(Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", false, typing));
    EXPECT_EQ(route(), "chat");
}

// Ctrl+L from the chat's own field closes it; the words typed on are not the job's keys until the
// owner clicks or tabs somewhere.
TEST_F(ShellKeys, WordsTypedAfterClosingTheChatNeverActOnTheJob)
{
    QSignalSpy notices(&ItemActions::shared(), &ItemActions::itemAction);
    model->setSelected(QStringLiteral("A"));
    KeyScene inChat;
    inChat.textFocus = true;
    inChat.chatFieldFocus = true;
    ASSERT_TRUE(press(Qt::Key_L, Qt::ControlModifier, "\x0c"));
    ASSERT_TRUE(model->chatOpen());
    ASSERT_TRUE(press(Qt::Key_L, Qt::ControlModifier, "\x0c", false, inChat));
    ASSERT_FALSE(model->chatOpen());
    for (const char c : {'s', 'd', 'j', 'r', 'e'})
        EXPECT_TRUE(letter(c)) << c;
    EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(actions.calls, QStringList());
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(model->selectedText(), "A");

    const auto click = [&] {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        return model->handleKey(*translateEvent(&event), {});
    };
    EXPECT_FALSE(click()) << "the click goes on to what is under the pointer";
    EXPECT_TRUE(letter('s'));
    EXPECT_EQ(actions.calls, QStringList{"SNOOZE A"});

    // Closed by key from elsewhere (the page had the focus), the keys stay the page's.
    actions.calls.clear();
    ASSERT_TRUE(press(Qt::Key_L, Qt::ControlModifier, "\x0c"));
    ASSERT_TRUE(press(Qt::Key_L, Qt::ControlModifier, "\x0c"));
    ASSERT_TRUE(model->chatOpen()) << "from the page the key gives the open chat's field the keyboard";
    model->toggleChat();
    EXPECT_TRUE(letter('d'));
    EXPECT_EQ(actions.calls, QStringList{"DONE A"});
}

TEST_F(ShellKeys, EscapeGoesBackOnlyFromAJobPage)
{
    const auto escape = [&](KeyScene scene = {}) {
        return press(Qt::Key_Escape, Qt::NoModifier, "\x1b", false, scene);
    };
    EXPECT_FALSE(escape());
    model->open("A");
    KeyScene typing;
    typing.textFocus = true;
    KeyScene sheet;
    sheet.sheetOpen = true;
    EXPECT_FALSE(escape(typing));
    EXPECT_FALSE(escape(sheet));
    model->reportJobInteraction("guide", true);
    EXPECT_FALSE(escape());
    model->reportJobInteraction("guide", false);
    EXPECT_TRUE(escape());
    EXPECT_EQ(route(), "today");
}

TEST_F(ShellKeys, BackButtonAndSwipes)
{
    EXPECT_FALSE(backButton());
    EXPECT_FALSE(swipe(1));
    model->open("A");
    EXPECT_FALSE(swipe(0));
    EXPECT_FALSE(swipe(-1));
    EXPECT_TRUE(swipe(1));
    EXPECT_EQ(route(), "today");
    model->open("B");
    EXPECT_TRUE(backButton());
    EXPECT_EQ(route(), "today");
}

TEST_F(ShellKeys, AJobWaitingOnAnAnswerNeitherRunsTheAgentNorLosesItsQuestion)
{
    Step question = draft("Q1", "B");
    question.kind = StepKind::question;
    question.body = QStringLiteral("Who decides on repairs at (555) 333-4444?");
    store->setSteps({draft("S1", "A"), question});
    model->setSelected(QStringLiteral("B"));
    // Today: Return takes the owner to the question; "r" leaves it to be answered.
    EXPECT_TRUE(letter('r'));
    ASSERT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(route(), "loop:B");
    // On its page Return stays there.
    ASSERT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(route(), "loop:B");
    EXPECT_TRUE(actions.calls.isEmpty());
}

// "r" and Return act on what the job's page offers: its draft's card, else its question (asked in
// the card's place, a draft that waits on the answer behind it), else a result to accept.
TEST_F(ShellKeys, RejectAndReturnActOnWhatTheJobsPageOffers)
{
    const auto following = [](Step step, const QString &dependency) {
        step.dependsOn = {dependency};
        return step;
    };
    Step asked = PresentersTest::question(QStringLiteral("Q1"), QStringLiteral("B"));
    Step waiting = following(draft(QStringLiteral("D1"), QStringLiteral("B")), QStringLiteral("Q1"));
    waiting.createdAt = asked.createdAt->addSecs(-60);
    Step result = draft(QStringLiteral("T1"), QStringLiteral("B"));
    result.kind = StepKind::result;
    Step groupText = draft(QStringLiteral("G1"), QStringLiteral("B"));
    groupText.channel = Channel::text;
    groupText.to = QStringLiteral("chat123456789012345678");
    const struct
    {
        const char *name;
        QList<Step> steps;
        QStringList afterReject;
        QStringList afterReturn;
        const char *routeAfterReturn;
    } cases[] = {
        {"a draft waiting on the question the page asks", {waiting, asked}, {}, {}, "loop:B"},
        {"a draft after a rejected one, then the draft the card offers",
         {following(draft(QStringLiteral("D1"), QStringLiteral("B")), QStringLiteral("R0")),
          draft(QStringLiteral("R0"), QStringLiteral("B"), QStringLiteral("rejected")),
          draft(QStringLiteral("D2"), QStringLiteral("B"))},
         {QStringLiteral("reject B D2")},
         {QStringLiteral("notice approve")},
         "today"},
        {"a result awaiting approval", {result}, {QStringLiteral("reject B T1")}, {}, "loop:B"},
        {"nothing to approve or answer (the job waits on them)", {}, {}, {}, "loop:B"},
        {"a group's text, which nothing here can send", {groupText}, {QStringLiteral("reject B G1")}, {}, "loop:B"},
    };
    QStringList notices;
    QObject::connect(&ItemActions::shared(), &ItemActions::itemAction, model.get(),
                     [&](const QString &, const QString &word) { notices.append(QStringLiteral("notice ") + word); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSteps(c.steps);
        model->navigate(QStringLiteral("today"));
        model->setSelected(QStringLiteral("B"));
        actions.calls.clear();
        ASSERT_TRUE(letter('r'));
        EXPECT_EQ(actions.calls, c.afterReject);
        actions.calls.clear();
        notices.clear();
        ASSERT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
        EXPECT_EQ(actions.calls + notices, c.afterReturn);
        EXPECT_EQ(route(), QString::fromLatin1(c.routeAfterReturn));
    }
}

TEST_F(ShellKeys, DemoDataOpensTheJobInsteadOfRunningTheAgent)
{
    store.reset();
    markDemo();
    openStore();
    store->setLoops({job("B")});
    makeModel();
    model->setSelected(QStringLiteral("B"));
    ASSERT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(route(), "loop:B");
    EXPECT_TRUE(actions.calls.isEmpty());
}

} // namespace
} // namespace ShellKeysTestsFile
