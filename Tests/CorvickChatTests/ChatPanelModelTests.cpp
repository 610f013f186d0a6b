// The chat panel's view-model over a real store and the chat engine with a model double: chips,
// "@" completion, drops, Return, read-only, sending through dictation, the cards and their
// buttons, and the turn list's row-level changes.
#include "Corvick/UI/Chat/ChatPanelModel.hpp"

#include "ChatTestGate.hpp"
#include "CorvickCore/Chat/ChatEngine.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "CorvickCoreTests/ChatTestSupport.hpp"
#include "TestSupport/HeldPool.hpp"

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ChatPanelModelTestsFile {
namespace {

using namespace ChatTest;
using namespace Corvick::ChatUI;
using CorvickTest::runTask;

// Both parameters are taken by value, so they live in the coroutine's own frame while it is
// suspended; references could dangle before the gate lets it go on. Only the test that needs to
// look at the panel in the middle of a send sets a gate. The others pass a null one.
QCoro::Task<QJsonObject> answerAfter(QPointer<Gate> gate, QByteArray bytes)
{
    QCoro::Task<void> passing = passGate(std::move(gate));
    co_await std::move(passing);
    co_return Json::parseObject(bytes);
}

// Dictation still running in a field: the follow-up waits until the test lets it go.
struct FakeDictation
{
    // One entry for each finish request: the field's name, with " cancel" after it when the words
    // are to be thrown away.
    QStringList finished;
    // Holds one follow-up at a time. A second finish before commit() replaces the first, which
    // then never runs.
    std::function<void()> pending;

    // The returned callback captures this object, so the fake must stay where it is for as long as
    // a panel may call the callback.
    ChatDictation seam()
    {
        ChatDictation dictation;
        dictation.finish = [this](const QString &field, bool cancel, std::function<void()> then) {
            finished.append(field + (cancel ? QStringLiteral(" cancel") : QString()));
            pending = std::move(then);
        };
        return dictation;
    }
    // Runs the stored follow-up at most once; with nothing stored it does nothing.
    void commit()
    {
        // The follow-up is moved out and the slot emptied before the call. If the follow-up asks
        // for another finish, that new one is kept instead of being wiped afterwards. The explicit
        // nullptr is needed because a moved-from std::function has no promised state.
        auto then = std::move(pending);
        pending = nullptr;
        if (then)
            then();
    }
};

ChatContextRef ref(const char *kind, const char *id, const char *label)
{
    return {QString::fromUtf8(kind), QString::fromUtf8(id), QString::fromUtf8(label)};
}

// Writes each chip as one string in row order: "+" for an active chip, "?" for a suggested one,
// then the key. An attached job J1 reads "+job:J1".
QStringList chipTexts(const ChatReferenceModel &model)
{
    QStringList texts;
    for (const ChatReferenceModel::Row &row : model.rows())
        texts.append((row.active ? QStringLiteral("+") : QStringLiteral("?")) + row.ref.key());
    return texts;
}

QStringList labels(const ChatReferenceModel &model)
{
    QStringList texts;
    for (const ChatReferenceModel::Row &row : model.rows())
        texts.append(row.ref.label);
    return texts;
}

// SetUp fills the store, the test changes what it needs, and make() then builds the engine, the
// panel and the model testers over it. Settings, store contents and useDictation that the panel
// should start with must be in place before make(). The gate and the answer are read later, when
// the panel asks for a model, so they may be set up to the moment of sending.
class ChatPanelTest : public ChatStoreTest
{
protected:
    // The order of these members matters. They are destroyed from last to first, so the testers go
    // before the panel, and the panel goes before the engine and the settings it was built on.
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ChatEngine> chat;
    std::unique_ptr<ChatPanelModel> panel;
    // These watch the three list models during the whole test and check that every announced row
    // change agrees with what the model then holds.
    std::unique_ptr<QAbstractItemModelTester> turnsTester, chipsTester, choicesTester;
    FakeDictation dictation;
    bool useDictation = false;
    // Set before sending to hold the reply back. The test that creates the gate also deletes it,
    // and the pointer then turns null by itself.
    QPointer<Gate> gate;
    QByteArray answer = R"({"reply": "Sure.", "actions": []})";
    // Gets an entry when the panel asks for a model, while prompts gets one only when that model
    // is run. Comparing the two tells a prepared send from a real one.
    QStringList runners;
    QStringList prompts;
    QList<ChatAction> opened;

    void SetUp() override
    {
        // The base class must run first, since the lines below read and change the store it sets
        // up.
        ChatStoreTest::SetUp();
        Project oak = store->projects().projects.first();
        Person dana;
        dana.id = QStringLiteral("P-dana");
        dana.name = QStringLiteral("Dana Whitfield");
        oak.people = {dana};
        // The store is left with this one business and its one person, so the tests can compare
        // whole lists of labels.
        store->editableProjects().projects = {oak};
        // J2 is the base job under another id and title; its other values stay as job() gives
        // them.
        Loop second = job();
        second.id = QStringLiteral("J2");
        second.title = QStringLiteral("Dana's deposit");
        store->editAllLoops([&](QList<Loop> &loops) { loops.append(second); });
        // A failed save is a fatal failure in SetUp, so the test body is then not run on a
        // half-prepared store.
        ASSERT_TRUE(store->save());
        settings = std::make_unique<QSettings>(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    void make()
    {
        // The engine starts with an empty model. Replies in these tests come from the model that
        // makeModel below hands out.
        chat = std::make_unique<ChatEngine>(*store, ChatModel(), nullptr);
        ChatPanelModel::Options options;
        options.settings = settings.get();
        if (useDictation)
            options.dictation = dictation.seam();
        // A fixed zone keeps the times on the cards the same on every machine.
        options.zone = QTimeZone::utc();
        options.open = [this](const ChatAction &action) { opened.append(action); };
        options.makeModel = [this](const Config &, const QString &, const QString &runner,
                                   std::function<void(const QString &)>) -> ChatModel {
            runners.append(runner);
            // Gate and answer are copied when the model is made, so changing the members later
            // does not alter a reply already under way.
            const QPointer<Gate> held = gate;
            const QByteArray bytes = answer;
            return [this, held, bytes](QString prompt) {
                prompts.append(prompt);
                return answerAfter(held, bytes);
            };
        };
        panel = std::make_unique<ChatPanelModel>(*store, *chat, options);
        turnsTester = std::make_unique<QAbstractItemModelTester>(panel->turns());
        chipsTester = std::make_unique<QAbstractItemModelTester>(panel->chips());
        choicesTester = std::make_unique<QAbstractItemModelTester>(panel->choices());
    }

    // Waits for the detached send to finish (the engine clears `working` at the end).
    void settle()
    {
        // With nothing being sent this returns at once, so it can also follow a call that should
        // not have sent anything. The spy cannot miss the signal, because no event loop runs on
        // this thread between the check and the wait. A timeout ends only this helper; the calling
        // test goes on.
        if (chat->working()) {
            QSignalSpy done(chat.get(), &ChatEngine::workingChanged);
            ASSERT_TRUE(done.wait(5000));
        }
    }

    // A chat with one assistant turn holding `actions`; made current.
    QString addChat(const QList<ChatAction> &actions)
    {
        Chat made;
        made.title = QStringLiteral("Test chat");
        ChatTurn ask;
        ask.role = QStringLiteral("user");
        ask.text = QStringLiteral("please");
        ChatTurn answerTurn;
        answerTurn.role = QStringLiteral("assistant");
        // The text holds tags so that a test can see it reach the row unchanged.
        answerTurn.text = QStringLiteral("<b>Here</b>");
        answerTurn.actions = actions;
        made.turns = {ask, answerTurn};
        // The list gets a copy, so the ids of the local chat stay valid and are used below.
        store->editChats([&](QList<Chat> &chats) { chats.append(made); });
        // EXPECT is needed here because the fatal ASSERT form does not compile in a function that
        // returns a value.
        EXPECT_TRUE(store->save());
        chat->setCurrentChatID(made.id);
        // Returns the id of the assistant turn, the one that holds the cards and that apply,
        // dismiss and undo ask for.
        return made.turns.at(1).id;
    }

    static ChatAction action(const char *type, const char *target, QMap<QString, QString> fields = {})
    {
        ChatAction made;
        made.type = QString::fromUtf8(type);
        made.target = QString::fromUtf8(target);
        made.summary = QStringLiteral("Summary of ") + made.type;
        made.fields = std::move(fields);
        return made;
    }

    // Returns a copy of the card as it is now. Call it again after each change, since an older
    // copy keeps its old status. In a chat from addChat the cards are in turn 1.
    ChatCard cardAt(int turn, int index) const { return panel->turns()->rows().at(turn).cards.at(index); }
};

TEST_F(ChatPanelTest, EmptyStateAndRoleLabels)
{
    make();
    EXPECT_TRUE(panel->emptyState());
    panel->newChat();
    // A new chat without turns counts as empty too, so the empty state depends on turns and not on
    // whether a chat exists.
    EXPECT_TRUE(panel->emptyState());
    addChat({});
    EXPECT_FALSE(panel->emptyState());
    const QList<ChatTurnsModel::Row> &rows = panel->turns()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].roleLabel, "You");
    EXPECT_EQ(rows[1].roleLabel, "Corvick");
    EXPECT_EQ(rows[1].text, "<b>Here</b>");
    // Only "user" and "note" have their own labels. Any other role tried here, the empty one
    // included, reads as the assistant.
    for (const auto &[role, label] :
         {std::pair{"user", "You"}, {"note", "Note"}, {"assistant", "Corvick"}, {"system", "Corvick"}, {"", "Corvick"}})
        EXPECT_EQ(ChatTurnsModel::roleLabel(QString::fromUtf8(role)), QString::fromUtf8(label)) << role;
}

TEST_F(ChatPanelTest, ChipsFollowContextRemovalsAndNewChat)
{
    make();
    const ChatContextRef today = ref("today", "today", "Today");
    const ChatContextRef job1 = ref("job", "J1", "Leak under sink");
    // Today is active from the start, while a job in view is only offered until it is pressed.
    panel->setContext({today, job1});
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"+today:today", "?job:J1"}));

    // A suggested chip joins; removing it again offers it as a suggestion once more.
    panel->pressChip(1);
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"+today:today", "+job:J1"}));
    panel->pressChip(1);
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"+today:today", "?job:J1"}));
    EXPECT_TRUE(panel->attached().isEmpty());

    // Today removed disappears while the window shows it.
    panel->pressChip(0);
    // Today was active without being attached, so removing it has to be remembered as an
    // exclusion. Without that the unchanged context would bring it straight back.
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"?job:J1"}));
    EXPECT_TRUE(panel->activeReferences().isEmpty());

    // A new context drops exclusions it no longer holds.
    panel->setContext({ref("job", "J2", "Dana's deposit")});
    // Both today and J1 had been removed by now. Neither is in the new context, so both exclusions
    // go, and today is active again when it returns.
    EXPECT_TRUE(panel->excluded().isEmpty());
    panel->setContext({today});
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"+today:today"}));
    panel->pressChip(0);
    EXPECT_EQ(panel->excluded(), QSet<QString>({"today:today"}));
    // The context stays the same here; it is the new chat alone that forgets the exclusion and
    // lets today back in.
    panel->newChat();
    EXPECT_TRUE(panel->excluded().isEmpty());
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"+today:today"}));
}

TEST_F(ChatPanelTest, AtCompletionFiltersOnceBuiltCandidates)
{
    make();
    QSignalSpy choicesChanged(panel.get(), &ChatPanelModel::choicesChanged);
    panel->setText(QStringLiteral("Ask"));
    EXPECT_FALSE(panel->choicesShown());
    panel->setText(QStringLiteral("Ask @"));
    EXPECT_TRUE(panel->choicesShown());
    // Jobs, then the people directory (an address seen only in conversations comes first: it has
    // open jobs), then businesses.
    EXPECT_EQ(labels(*panel->choices()),
              QStringList({"Leak under sink", "Dana's deposit", "(555) 010-0123", "Dana Whitfield", "Oak Street"}));
    // Case is ignored, and a space does not end the search. "DANA w" is found in "Dana Whitfield"
    // but not in "Dana's deposit", where an apostrophe follows the name.
    panel->setText(QStringLiteral("Ask @DANA w"));
    EXPECT_EQ(labels(*panel->choices()), QStringList({"Dana Whitfield"}));
    panel->setText(QStringLiteral("Ask @dan"));
    EXPECT_EQ(labels(*panel->choices()), QStringList({"Dana's deposit", "Dana Whitfield"}));

    // Built once per "@": a job added meanwhile shows only after the "@" is typed again.
    Loop third = job();
    third.id = QStringLiteral("J3");
    third.title = QStringLiteral("Dangling gutter");
    store->editAllLoops([&](QList<Loop> &loops) { loops.append(third); });
    panel->setText(QStringLiteral("Ask @da"));
    EXPECT_EQ(labels(*panel->choices()), QStringList({"Dana's deposit", "Dana Whitfield"}));
    // Text without an "@" closes the list, so the next "@" builds the candidates from the store
    // again. The same pair of calls is used before each later check for that reason.
    panel->setText(QStringLiteral("Ask "));
    panel->setText(QStringLiteral("Ask @da"));
    EXPECT_EQ(labels(*panel->choices()), QStringList({"Dana's deposit", "Dangling gutter", "Dana Whitfield"}));
    // A job renamed in place is found by its new title only.
    store->editAllLoops([&](QList<Loop> &loops) { loops.last().title = QStringLiteral("Roof gutter"); });
    panel->setText(QStringLiteral("Ask "));
    panel->setText(QStringLiteral("Ask @dangl"));
    EXPECT_TRUE(panel->noMatchingContext());
    panel->setText(QStringLiteral("Ask "));
    panel->setText(QStringLiteral("Ask @ROOF"));
    EXPECT_EQ(labels(*panel->choices()), QStringList({"Roof gutter"}));
    // Jobs dropped before others, one and then two at once: every label is found by its own text.
    store->editAllLoops([&](QList<Loop> &loops) { loops.removeFirst(); });
    panel->setText(QStringLiteral("Ask "));
    panel->setText(QStringLiteral("Ask @leak"));
    EXPECT_TRUE(panel->noMatchingContext());
    panel->setText(QStringLiteral("Ask "));
    panel->setText(QStringLiteral("Ask @roof"));
    EXPECT_EQ(labels(*panel->choices()), QStringList({"Roof gutter"}));
    store->editAllLoops([&](QList<Loop> &loops) { loops.clear(); });
    panel->setText(QStringLiteral("Ask "));
    panel->setText(QStringLiteral("Ask @oak"));
    EXPECT_EQ(labels(*panel->choices()), QStringList({"Oak Street"}));

    panel->setText(QStringLiteral("Ask @zzz"));
    EXPECT_TRUE(panel->noMatchingContext());

    // Choosing attaches and cuts the text before its last "@"; choosing it again changes nothing.
    panel->setText(QStringLiteral("me@home about @whit"));
    ASSERT_EQ(panel->choices()->rowCount(), 1);
    panel->chooseChoice(0);
    EXPECT_EQ(panel->text(), "me@home about ");
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"+person:P-dana"}));
    panel->setText(QStringLiteral("@Whitfield"));
    panel->chooseChoice(0);
    EXPECT_EQ(panel->attached().size(), 1);
    EXPECT_EQ(panel->text(), "");
    EXPECT_FALSE(panel->choicesShown());
    EXPECT_GT(choicesChanged.count(), 0);
}

TEST_F(ChatPanelTest, ReturnAndArrowsPickFromTheOpenAtListAndNeverSendAHalfTypedName)
{
    make();
    QSignalSpy cursor(panel.get(), &ChatPanelModel::fieldCursorRequested);
    panel->setText(QStringLiteral("What is the plan for @da"));
    ASSERT_EQ(labels(*panel->choices()), QStringList({"Dana's deposit", "Dana Whitfield"}));
    EXPECT_EQ(panel->highlightedChoice(), 0);
    panel->moveHighlight(1);
    EXPECT_EQ(panel->highlightedChoice(), 1);
    // The highlight stays in the list at both ends.
    panel->moveHighlight(1);
    EXPECT_EQ(panel->highlightedChoice(), 1);
    // One step down and then five up would give -4, which is held at 0.
    panel->moveHighlight(-5);
    EXPECT_EQ(panel->highlightedChoice(), 0);
    panel->moveHighlight(1);
    // Typing filters again and starts at the first row.
    panel->setText(QStringLiteral("What is the plan for @dan"));
    EXPECT_EQ(panel->highlightedChoice(), 0);
    // Row 1 is the person, so the Return below must attach Dana Whitfield. Had Return ignored the
    // highlight and taken the first row, the job would be attached instead.
    panel->moveHighlight(1);

    panel->returnPressed();
    // Gives a send that was started by mistake the time to finish, so the empty prompt list below
    // means something.
    settle();
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(panel->text(), "What is the plan for ");
    EXPECT_EQ(chipTexts(*panel->chips()), QStringList({"+person:P-dana"}));
    // The field's cursor goes where the "@" was, so the owner types on after the text before it.
    ASSERT_EQ(cursor.count(), 1);
    // The position is the length of the text left before the "@", here 21.
    EXPECT_EQ(cursor.at(0).at(0).toInt(), int(QStringLiteral("What is the plan for ").size()));
    EXPECT_FALSE(panel->choicesShown());
    EXPECT_EQ(panel->highlightedChoice(), -1);
    // With the list closed the arrows do nothing here, and Return sends.
    panel->moveHighlight(1);
    EXPECT_EQ(panel->highlightedChoice(), -1);
    panel->setText(QStringLiteral("What is the plan for her?"));
    panel->returnPressed();
    settle();
    EXPECT_EQ(prompts.size(), 1);

    // An "@" with nothing to pick (an address) does not hold the message back.
    panel->setText(QStringLiteral("Write to me@zzz"));
    EXPECT_TRUE(panel->noMatchingContext());
    EXPECT_EQ(panel->highlightedChoice(), -1);
    panel->returnPressed();
    settle();
    EXPECT_EQ(prompts.size(), 2);
}

TEST_F(ChatPanelTest, AtListShowsAtMostEight)
{
    // The jobs are added before make(). With J1 and J2 there are 14, so both the bare "@" and
    // "@mower", which matches 12, have more rows than may be shown.
    store->editAllLoops([&](QList<Loop> &loops) {
        for (int i = 0; i < 12; ++i) {
            // A copy and not a reference, because append may move the list's storage.
            Loop more = loops.first();
            more.id = QStringLiteral("M%1").arg(i);
            more.title = QStringLiteral("Mower %1").arg(i);
            loops.append(more);
        }
    });
    make();
    panel->setText(QStringLiteral("@"));
    EXPECT_EQ(panel->choices()->rowCount(), 8);
    panel->setText(QStringLiteral("@mower"));
    EXPECT_EQ(labels(*panel->choices()).first(), "Mower 0");
    EXPECT_EQ(panel->choices()->rowCount(), 8);
}

TEST_F(ChatPanelTest, DropsAttachOnlyKnownJobsAndPeople)
{
    make();
    QSignalSpy focus(panel.get(), &ChatPanelModel::focusFieldRequested);
    // The drop asks for the field's focus, but a drop that attaches nothing is refused and leaves
    // the focus alone.
    EXPECT_FALSE(panel->receiveDrop({{QStringLiteral("job"), QStringLiteral("gone")}}, true));
    EXPECT_TRUE(panel->attached().isEmpty());
    EXPECT_FALSE(panel->dropPayload(QByteArray("not json"), false));
    // This payload decodes properly; it is turned down because the store has no job J9.
    EXPECT_FALSE(panel->dropPayload(Kit::CorvickDragRef{QStringLiteral("job"), QStringLiteral("J9")}.encode(), false));
    EXPECT_EQ(focus.count(), 0);

    // Two jobs: both attached, the second first, labelled by the store, not the drag.
    panel->setContext({ref("job", "J1", "Leak under sink")});
    // The first press attaches J1 and the second removes it, which leaves it excluded. The drop
    // below then has an exclusion to lift.
    panel->pressChip(0);
    panel->pressChip(0);
    EXPECT_EQ(panel->excluded(), QSet<QString>({"job:J1"}));
    // One known item is enough for the drop to be accepted, and the unknown J9 is skipped. Items
    // are put in front one after another, so J1 followed by J2 ends as J2, J1.
    EXPECT_TRUE(panel->receiveDrop({{QStringLiteral("job"), QStringLiteral("J1")},
                                    {QStringLiteral("job"), QStringLiteral("J2")},
                                    {QStringLiteral("job"), QStringLiteral("J9")}},
                                   false));
    EXPECT_EQ(panel->attached(),
              QList<ChatContextRef>({ref("job", "J2", "Dana's deposit"), ref("job", "J1", "Leak under sink")}));
    EXPECT_TRUE(panel->excluded().isEmpty());
    EXPECT_EQ(focus.count(), 0);
    EXPECT_TRUE(
        panel->dropPayload(Kit::CorvickDragRef{QStringLiteral("person"), QStringLiteral("P-dana")}.encode(), true));
    EXPECT_EQ(panel->attached().first(), ref("person", "P-dana", "Dana Whitfield"));
    EXPECT_EQ(focus.count(), 1);
}

TEST_F(ChatPanelTest, BlankTextIsClearedAndNotSent)
{
    make();
    // White space only: the field empties and nothing is sent; "Send" stays disabled.
    panel->setText(QStringLiteral("  \n "));
    EXPECT_FALSE(panel->canSend());
    panel->submit();
    settle();
    EXPECT_EQ(panel->text(), "");
    // No empty chat is left behind in the store either.
    EXPECT_TRUE(store->chats().isEmpty());
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(ChatPanelTest, SendingCarriesActiveContextAndRunner)
{
    settings->setValue(QStringLiteral("chatRunner"), QStringLiteral("codex"));
    make();
    EXPECT_EQ(panel->runner(), "codex");
    // A name the panel does not know falls back to "claude", and the fallback is also what gets
    // stored.
    panel->setRunner(QStringLiteral("something"));
    EXPECT_EQ(panel->runner(), "claude");
    EXPECT_EQ(settings->value(QStringLiteral("chatRunner")).toString(), "claude");
    // Back to the runner that is not the fallback, so the check on runners below shows that the
    // choice itself is passed on.
    panel->setRunner(QStringLiteral("codex"));

    // Holds the reply so the panel can be looked at while it is working. The gate must live until
    // settle() has returned, since the waiting answer depends on it.
    gate = new Gate;
    panel->setContext({ref("today", "today", "Today"), ref("job", "J1", "Leak under sink")});
    panel->receiveDrop({{QStringLiteral("job"), QStringLiteral("J2")}}, false);
    panel->setText(QStringLiteral("How is Dana?"));
    EXPECT_TRUE(panel->canSend());
    QSignalSpy scroll(panel.get(), &ChatPanelModel::scrollToEndRequested);
    panel->submit();
    EXPECT_EQ(panel->text(), "");
    EXPECT_TRUE(panel->working());
    EXPECT_FALSE(panel->canSend());
    EXPECT_EQ(runners, QStringList({"codex"}));

    // While the reply is prepared, Return (the field's submit) keeps the text and sends nothing.
    panel->setText(QStringLiteral("and the deposit?"));
    // There is text to send, so the disabled state comes from the pending reply alone.
    EXPECT_FALSE(panel->canSend());
    panel->submit();
    EXPECT_EQ(panel->text(), "and the deposit?");
    EXPECT_EQ(runners.size(), 1);

    gate->open();
    settle();
    delete gate;
    EXPECT_FALSE(panel->working());
    ASSERT_TRUE(chat->current());
    const QList<ChatTurn> turns = chat->current()->turns;
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].text, "How is Dana?");
    // J1 was only suggested, so it is missing from the line. Today is active through the context
    // and J2 through the drop.
    EXPECT_EQ(turns[0].contextLine, "Context: Today, Dana's deposit");
    EXPECT_EQ(panel->turns()->rowCount(), 2);
    EXPECT_GE(scroll.count(), 1);
    // The chips stay for the next message.
    EXPECT_EQ(panel->attached().size(), 1);
}

TEST_F(ChatPanelTest, SubmitWaitsForDictatedWords)
{
    // Must come before make(), which hands the dictation callbacks to the panel only when this is
    // set.
    useDictation = true;
    make();
    panel->setText(QStringLiteral("Tell Dana"));
    panel->submit();
    EXPECT_EQ(dictation.finished, QStringList({"chat"}));
    EXPECT_TRUE(prompts.isEmpty());
    // Stands for the last dictated words reaching the field. The prompt must hold this text, so
    // the panel has to read the field when the follow-up runs and not when submit was called.
    panel->setText(QStringLiteral("Tell Dana we are coming"));
    dictation.commit();
    settle();
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("Tell Dana we are coming")));

    // The panel may go before the words arrive: the follow-up then does nothing.
    panel->setText(QStringLiteral("again"));
    panel->submit();
    // The follow-up is still stored in the fake when the panel is destroyed. Running it must not
    // touch the panel, and the prompt count stays at 1.
    panel.reset();
    turnsTester.reset();
    dictation.commit();
    EXPECT_EQ(prompts.size(), 1);
}

TEST_F(ChatPanelTest, ReadOnlyStoreRefusesAndSaysWhy)
{
    make();
    // The text is set while the store can still be written, so canSend is false below because of
    // the block and not because the field is empty.
    panel->setText(QStringLiteral("hello"));
    QSignalSpy state(panel.get(), &ChatPanelModel::storeStateChanged);
    store->block(QStringLiteral("Another Corvick is using this folder."));
    EXPECT_EQ(state.count(), 1);
    EXPECT_TRUE(panel->readOnly());
    EXPECT_EQ(panel->readOnlyLine(), "Another Corvick is using this folder.");
    EXPECT_FALSE(panel->canSend());
    panel->submitFinalText();
    // A refused send keeps the owner's words in the field.
    EXPECT_EQ(panel->text(), "hello");
    panel->newChat();
    EXPECT_TRUE(store->chats().isEmpty());
}

TEST_F(ChatPanelTest, CardLinesByKind)
{
    make();
    // A draft without any fields still gets the reply layout, with an empty recipient and body.
    ChatAction draft = action("draft", "J1");
    // "soon" is not a date and time, so the line shows it as written.
    ChatAction scheduled =
        action("scheduleReply", "J1", {{"recipient", "phone:5550100123"}, {"body", "On my way"}, {"at", "soon"}});
    ChatAction scheduledNoTime = action("scheduleReply", "J1", {{"recipient", "a@b.co"}});
    // The fields are kept sorted by key, but the lines follow fieldLineKeys(): at, time,
    // projectID, level. The empty title gives no line, and body is not among those keys.
    ChatAction routine = action("routine", "R-none",
                                {{"level", "0"},
                                 {"projectID", "elm"},
                                 {"title", ""},
                                 {"time", "09:00"},
                                 {"at", "2025-03-05T15:00:00Z"},
                                 {"body", "not shown"}});
    ChatAction person = action("addPerson", "endpoint-7");
    ChatAction named = action("addPerson", "P-dana");
    ChatAction dropped = action("done", "J1");
    dropped.status = QStringLiteral("dropped");
    dropped.note = QStringLiteral("Not something you asked for in this message");
    const QString turnID = addChat({draft, scheduled, scheduledNoTime, routine, person, named, dropped});
    // Runs the name lookup to its end before the cards with a person are read.
    runTask(panel->refreshPersonNames());
    ASSERT_EQ(panel->turns()->rows().at(1).turnID, turnID);

    ChatCard card = cardAt(1, 0);
    EXPECT_EQ(card.jobLine, "Job: Leak under sink");
    EXPECT_TRUE(card.replyLayout);
    EXPECT_EQ(card.recipientLine, "To: ");
    EXPECT_EQ(card.body, "");
    EXPECT_FALSE(card.timeLine);
    EXPECT_EQ(card.status, "pending");

    card = cardAt(1, 1);
    EXPECT_EQ(card.recipientLine, "To: (555) 010-0123");
    EXPECT_EQ(card.body, "On my way");
    EXPECT_EQ(card.timeLine, "When: soon");
    EXPECT_TRUE(card.fieldLines.isEmpty());
    EXPECT_FALSE(cardAt(1, 2).timeLine);

    card = cardAt(1, 3);
    EXPECT_FALSE(card.jobLine);
    EXPECT_EQ(card.fieldLines, QStringList({"When: Mar 5, 2025 at 3:00 PM", "09:00", "Business: Unknown business",
                                            "Drafts only. Nothing is sent."}));
    // For a routine the time is one of the field lines; the separate time line belongs to
    // scheduled replies.
    EXPECT_FALSE(card.timeLine);

    // No person has this id, so the card shows the id itself rather than an empty name.
    EXPECT_EQ(cardAt(1, 4).personLine, "Person: endpoint-7");
    EXPECT_EQ(cardAt(1, 5).personLine, "Person: Dana Whitfield");
    EXPECT_FALSE(cardAt(1, 5).jobLine);

    card = cardAt(1, 6);
    EXPECT_EQ(card.statusWord, "Dropped");
    EXPECT_EQ(card.note, "Not something you asked for in this message");
    EXPECT_EQ(statusWord(QStringLiteral("dismissed")), "Dismissed");
    // The first letter is raised and the rest lowered, whatever case the stored status has.
    EXPECT_EQ(statusWord(QStringLiteral("UNDONE")), "Undone");
}

TEST_F(ChatPanelTest, CardButtonsApplyDismissUndoAndOpen)
{
    make();
    const QString turnID = addChat({action("open", "J1", {{"screen", "job"}}), action("draft", "J1"),
                                    action("handOff", "J1"), action("snooze", "J1"), action("done", "J2")});
    // Reads the id from the current rows at each call, so it does not rely on an earlier copy of a
    // card.
    const auto id = [&](int index) { return cardAt(1, index).actionID; };
    // Made after the chat is in place, so it counts only what the buttons, the store edit and the
    // sending below cause. A reset would make views rebuild every row, so the test ends by
    // expecting none.
    QSignalSpy reset(panel->turns(), &QAbstractItemModel::modelReset);

    // An "open" card routes as part of being applied and changes no job, so there is nothing to
    // undo.
    panel->apply(turnID, id(0));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].type, "open");
    EXPECT_EQ(cardAt(1, 0).status, "applied");
    EXPECT_FALSE(cardAt(1, 0).canUndo);

    // A draft applies without routing; "Open" routes afterwards.
    panel->apply(turnID, id(1));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(cardAt(1, 1).status, "applied");
    EXPECT_EQ(panel->error(), "");
    panel->open(turnID, id(1));
    EXPECT_EQ(opened.size(), 2);

    // Failures show the store's sentence; the card stays; a later success clears the line.
    panel->apply(turnID, id(2));
    EXPECT_EQ(panel->error(), "Agent unavailable");
    // A card whose action failed stays pending, so the owner can try it again or dismiss it.
    EXPECT_EQ(cardAt(1, 2).status, "pending");
    // The first card was applied above. Applying it again is refused, and the new sentence
    // replaces the one from the hand-off.
    panel->apply(turnID, id(0));
    EXPECT_EQ(panel->error(), "This suggestion was already reviewed");
    panel->dismiss(turnID, id(2));
    EXPECT_EQ(panel->error(), "");
    EXPECT_EQ(cardAt(1, 2).statusWord, "Dismissed");

    // A job change keeps its undo copy until undone; undoing twice changes nothing.
    panel->apply(turnID, id(3));
    EXPECT_TRUE(cardAt(1, 3).canUndo);
    panel->undo(turnID, id(3));
    EXPECT_EQ(cardAt(1, 3).statusWord, "Undone");
    panel->undo(turnID, id(3));
    EXPECT_EQ(panel->error(), "");

    // A job changed since cannot be undone from the card.
    panel->apply(turnID, id(4));
    // J2 is the second job in the store. Its title changes after the card was applied, so putting
    // the old copy back would lose that change; undo refuses and the card stays applied.
    store->editAllLoops([](QList<Loop> &loops) { loops[1].title = QStringLiteral("Changed"); });
    panel->undo(turnID, id(4));
    EXPECT_EQ(panel->error(), "This job changed since. Open it to undo by hand.");
    EXPECT_EQ(cardAt(1, 4).status, "applied");
    // Sending clears the line.
    panel->setText(QStringLiteral("thanks"));
    panel->submitFinalText();
    // Checked before settle(), so the line has to be cleared when the send starts and not when the
    // reply arrives.
    EXPECT_EQ(panel->error(), "");
    // Lets the send finish, so the rows it adds are included in the reset count.
    settle();
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(ChatPanelTest, RoutineUndoOnlyWhileStillProposed)
{
    make();
    // The target is empty because the card proposes a new routine; applying it is what puts the
    // routine in the store.
    ChatAction proposal = action(
        "routine", "", {{"title", "Rent reminder"}, {"frequency", "monthly"}, {"time", "09:00"}, {"level", "1"}});
    const QString turnID = addChat({proposal});
    panel->apply(turnID, cardAt(1, 0).actionID);
    ASSERT_EQ(panel->error(), "");
    EXPECT_TRUE(cardAt(1, 0).canUndo);
    // Only the store is edited here. The card must drop its undo by itself once the routine is
    // active, without any call on the panel.
    store->editRoutines(
        [](QList<PolicyKit::Routine> &routines) { routines.first().status = PolicyKit::Routine::Status::Active; });
    EXPECT_FALSE(cardAt(1, 0).canUndo);
}

TEST_F(ChatPanelTest, PersonNamesFollowContactNames)
{
    make();
    runTask(panel->refreshPersonNames());
    EXPECT_EQ(panel->personNames().value(QStringLiteral("P-dana")), "Dana Whitfield");

    // New contact names build the names again.
    Project oak = store->projects().projects.first();
    // The stored name is changed without telling the panel, so the new value below can only come
    // from names built again.
    oak.people.first().name = QStringLiteral("Dana X.");
    store->editableProjects().projects = {oak};
    // The spy is set up before the call because the signal may already come during it.
    QSignalSpy changed(panel.get(), &ChatPanelModel::personNamesChanged);
    panel->setContactNames({{QStringLiteral("phone:5550100123"), QStringLiteral("Dana from contacts")}});
    // A build that ends before the pool's answer is awaited is applied within the call itself.
    ASSERT_TRUE(changed.count() > 0 || changed.wait(10000));
    // The contact entry belongs to a phone number. The person's own name from the store is the one
    // shown for P-dana.
    EXPECT_EQ(panel->personNames().value(QStringLiteral("P-dana")), "Dana X.");
}

// The person names are read from the store as they are asked for, and nothing goes on holding
// the store's jobs after: the store's next edit of one job copies no other, even while the
// background pool is busy.
TEST_F(ChatPanelTest, PersonNamesLeaveTheStoresJobsUnshared)
{
    // Taken before make(), so the pool is already held when the panel is built and the names have
    // to be there without it.
    CorvickTest::HeldPool held(offMainPool());
    make();
    EXPECT_EQ(panel->personNames().value(QStringLiteral("P-dana")), "Dana Whitfield");
    panel->setContactNames({{QStringLiteral("phone:5550100123"), QStringLiteral("Dana from contacts")}});
    // QList shares its storage between copies and makes a new block when a shared list is edited.
    // If anything still held a copy of the jobs, the edit below would move them and the address
    // would differ. constData reads the address without causing such a copy itself.
    const Loop *jobs = store->loops().constData();
    store->editLoop(0, [](Loop &loop) { loop.title = QStringLiteral("Renamed"); });
    EXPECT_EQ(store->loops().constData(), jobs);
}

TEST_F(ChatPanelTest, HistoryAndSwitchingKeepChipsAndText)
{
    make();
    // addChat makes its chat current, so the id is read right after it in the same expression.
    const QString first = (addChat({}), chat->currentChatID().value());
    panel->newChat();
    panel->receiveDrop({{QStringLiteral("job"), QStringLiteral("J1")}}, false);
    panel->setText(QStringLiteral("draft"));
    // Two entries: the chat from addChat and the new one, which is listed although it has no turns
    // yet.
    const QVariantList history = panel->history();
    ASSERT_EQ(history.size(), 2);
    panel->selectChat(first);
    EXPECT_EQ(chat->currentChatID(), first);
    EXPECT_EQ(panel->turns()->rowCount(), 2);
    EXPECT_EQ(panel->attached().size(), 1);
    EXPECT_EQ(panel->text(), "draft");
}

TEST_F(ChatPanelTest, DropOverlay)
{
    make();
    EXPECT_FALSE(panel->dropOverlayShown());
    panel->setInputDropTargeted(true);
    EXPECT_TRUE(panel->dropOverlayShown());
    // The first flag is cleared before the other is set, so each is shown to bring up the overlay
    // alone.
    panel->setInputDropTargeted(false);
    panel->setDropTargeted(true);
    EXPECT_TRUE(panel->dropOverlayShown());
}

} // namespace
} // namespace ChatPanelModelTestsFile
