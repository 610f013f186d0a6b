// The chat panel and the command palette loaded offscreen: texts by name, typing, a card's
// button, the read-only and drop states, outside text shown as typed, and the review captures
// ("chat", "chat-drop", "palette").
#include "Corvick/UI/Chat/ChatPanelModel.hpp"
#include "Corvick/UI/Chat/CommandPaletteModel.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"

#include "CorvickCore/Chat/ChatEngine.hpp"
#include "CorvickCoreTests/ChatTestSupport.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Corvick_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Corvick_ChatPlugin)

namespace ChatScreensSmokeTestsFile {
namespace {

using namespace ChatTest;
using namespace Corvick::ChatUI;
using CorvickTest::ScreenHarness;

const QUrl panelUrl(QStringLiteral("qrc:/qt/qml/Corvick/Chat/ChatPanel.qml"));
const QUrl paletteUrl(QStringLiteral("qrc:/qt/qml/Corvick/Chat/CommandPalette.qml"));

constexpr auto findItem = &CorvickTest::ScreenHarness::findInTree;

class ChatSmoke : public ChatStoreTest
{
protected:
    std::unique_ptr<ChatEngine> chat;
    std::unique_ptr<ChatPanelModel> panel;
    QString paletteText;
    QList<PaletteChoice> chosen;
    std::unique_ptr<CommandPaletteModel> palette;
    ScreenHarness screen;
    QQuickItem *root = nullptr;
    QList<ChatAction> opened;

    void make(bool pinnedDrop = false)
    {
        chat = std::make_unique<ChatEngine>(*store, ChatModel(), nullptr);
        ChatPanelModel::Options options;
        options.zone = QTimeZone::utc();
        options.dropOverlayPinned = pinnedDrop;
        options.open = [this](const ChatAction &action) { opened.append(action); };
        panel = std::make_unique<ChatPanelModel>(*store, *chat, options);
        root = screen.load(panelUrl, {{QStringLiteral("model"), QVariant::fromValue(panel.get())}}, {380, 720});
        ASSERT_TRUE(root);
    }

    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = findItem(root, name);
        EXPECT_TRUE(found) << "no item named " << name.toStdString();
        return found;
    }
    [[nodiscard]] QString textOf(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = findItem(root, name);
        return found && found->isVisible();
    }

    // The demo conversation: one routine proposal, plus a turn of outside text with markup.
    void addTurns()
    {
        chat->installDemo();
        store->editChats([](QList<Chat> &chats) {
            ChatTurn odd;
            odd.role = QStringLiteral("assistant");
            odd.text = QStringLiteral("<b>bold?</b>");
            ChatAction draft;
            draft.type = QStringLiteral("draft");
            draft.target = QStringLiteral("J1");
            draft.summary = QStringLiteral("<i>Reply</i> to Dana");
            draft.fields = {{QStringLiteral("recipient"), QStringLiteral("phone:5550100123")},
                            {QStringLiteral("body"), QStringLiteral("<a href=\"x\">On my way</a>")}};
            odd.actions = {draft};
            chats.last().turns.append(odd);
        });
    }
};

TEST_F(ChatSmoke, EmptyPanelTypingAndSendState)
{
    make();
    EXPECT_EQ(textOf("chatTitle"), "Chat with Corvick");
    EXPECT_TRUE(shown("chatEmptyState"));
    EXPECT_EQ(textOf("chatEmptyTitle"), "What do you need done?");
    EXPECT_FALSE(item("chatSendButton")->isEnabled());
    screen.click(item("chatField"));
    screen.type(QStringLiteral("Tell @leak"));
    EXPECT_EQ(panel->text(), "Tell @leak");
    EXPECT_TRUE(item("chatSendButton")->isEnabled());
    EXPECT_TRUE(screen.waitUntil([&] { return shown("choice_0"); }));
    screen.click(item("choice_0"));
    EXPECT_EQ(panel->text(), "Tell ");
    EXPECT_TRUE(screen.waitUntil([&] { return findItem(root, "chip_job:J1") != nullptr; }));
    // The pick leaves the cursor where the "@" was: typing goes on after the words before it.
    screen.type(QStringLiteral("them"));
    EXPECT_EQ(panel->text(), "Tell them");
}

TEST_F(ChatSmoke, ReturnPicksFromTheOpenAtListWithoutSending)
{
    make();
    screen.click(item("chatField"));
    screen.type(QStringLiteral("Ask @"));
    EXPECT_TRUE(screen.waitUntil([&] { return shown("choice_1"); }));
    QTest::keyClick(screen.window(), Qt::Key_Down);
    EXPECT_TRUE(item("choice_1")->property("highlighted").toBool());
    const QString second = item("choice_1")->property("label").toString();
    QTest::keyClick(screen.window(), Qt::Key_Return);
    EXPECT_EQ(panel->text(), "Ask ");
    EXPECT_TRUE(store->chats().isEmpty());
    ASSERT_EQ(panel->attached().size(), 1);
    EXPECT_EQ(panel->attached().at(0).label, second);
    screen.type(QStringLiteral("about it"));
    EXPECT_EQ(panel->text(), "Ask about it");
}

TEST_F(ChatSmoke, TheRunnerPickerShowsEachRunnersWholeName)
{
    make();
    QQuickItem *picker = item("chatRunnerPicker");
    ASSERT_TRUE(picker);
    for (const char *runner : {"claude", "codex"}) {
        panel->setRunner(QString::fromLatin1(runner));
        screen.waitForFrame();
        auto *text = picker->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(text);
        const qreal room =
            text->width() - text->property("leftPadding").toReal() - text->property("rightPadding").toReal();
        EXPECT_LE(text->property("contentWidth").toReal(), room)
            << runner << ": \"" << picker->property("displayText").toString().toStdString() << "\" is cut off";
    }
}

TEST_F(ChatSmoke, TheChatFieldShowsTheApplicationsDictation)
{
    make();
    Corvick::Voice::VoiceInput &voice = Corvick::Voice::VoiceInput::shared();
    voice.installDemo();
    screen.waitForFrame();
    EXPECT_TRUE(shown("chatFieldPartial")) << "the field follows another dictation controller";
    EXPECT_EQ(textOf("chatFieldPartial"), voice.partial());
    voice.finish(std::nullopt, true);
    screen.waitForFrame();
    EXPECT_FALSE(shown("chatFieldPartial"));
}

TEST_F(ChatSmoke, MessageFieldGrowsFromTwoLinesToSeven)
{
    make();
    const auto heightFor = [&](int lines) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(QStringLiteral("line %1").arg(i + 1));
        panel->setText(text.join(QLatin1Char('\n')));
        screen.waitForFrame();
        QQuickItem *field = item("chatField");
        return field ? field->height() : 0.0;
    };
    const qreal empty = heightFor(0);
    EXPECT_EQ(heightFor(1), empty);
    EXPECT_EQ(heightFor(2), empty);
    EXPECT_GT(heightFor(3), empty);
    EXPECT_GT(heightFor(7), heightFor(3));
    // Past the limit the field scrolls instead of growing.
    EXPECT_EQ(heightFor(12), heightFor(10));
}

TEST_F(ChatSmoke, TurnsCardsAndOutsideText)
{
    make();
    addTurns();
    EXPECT_TRUE(screen.waitUntil([&] { return findItem(root, "chatTurn_2") != nullptr; }));
    EXPECT_FALSE(shown("chatEmptyState"));
    QQuickItem *turn = item("chatTurn_2");
    QQuickItem *turnText = findItem(turn, "turnText");
    ASSERT_TRUE(turnText);
    EXPECT_EQ(turnText->property("text").toString(), "<b>bold?</b>");
    EXPECT_EQ(turnText->property("textFormat").toInt(), 0); // PlainText
    QQuickItem *summary = findItem(turn, "cardSummary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->property("text").toString(), "<i>Reply</i> to Dana");
    EXPECT_EQ(summary->property("textFormat").toInt(), 0);
    EXPECT_EQ(findItem(turn, "cardRecipient")->property("text").toString(), "To: (555) 010-0123");
    EXPECT_EQ(findItem(turn, "cardJobLine")->property("text").toString(), "Job: Leak under sink");
    screen.grab(QStringLiteral("chat"));

    // The routine card's Apply goes through the store.
    QQuickItem *routineCard = item("chatTurn_1");
    QQuickItem *apply = findItem(routineCard, "cardApply");
    ASSERT_TRUE(apply);
    screen.click(apply);
    EXPECT_TRUE(screen.waitUntil([&] {
        QQuickItem *undo = findItem(item("chatTurn_1"), "cardUndo");
        return undo && undo->isVisible();
    }));
    EXPECT_EQ(store->chats().last().turns.at(1).actions.at(0).status, "applied");
}

TEST_F(ChatSmoke, HistoryMenuSwitchesChats)
{
    make();
    chat->installDemo();
    const QString demoID = chat->currentChatID().value();
    panel->newChat();
    ASSERT_NE(chat->currentChatID().value(), demoID);
    screen.click(item("chatHistoryButton"));
    // The menu opens in the window's overlay, outside the panel's own tree.
    QQuickItem *entry = nullptr;
    EXPECT_TRUE(screen.waitUntil([&] {
        for (const char *name : {"chatHistoryItem_0", "chatHistoryItem_1"}) {
            QQuickItem *found = findItem(screen.window()->contentItem(), QString::fromLatin1(name));
            if (found && found->isVisible() && found->property("text").toString() == "Rent reminders")
                entry = found;
        }
        return entry != nullptr;
    }));
    ASSERT_TRUE(entry);
    screen.click(entry);
    EXPECT_EQ(chat->currentChatID(), demoID);
    EXPECT_TRUE(screen.waitUntil([&] { return findItem(root, "chatTurn_1") != nullptr; }));
}

TEST_F(ChatSmoke, ReadOnlyAndDropOverlay)
{
    make(true);
    EXPECT_TRUE(shown("chatDropOverlay"));
    screen.grab(QStringLiteral("chat-drop"));
    store->block(QStringLiteral("Corvick can’t save changes to this data folder."));
    EXPECT_TRUE(screen.waitUntil([&] { return shown("chatReadOnlyLine"); }));
    EXPECT_EQ(textOf("chatReadOnlyLine"), "Corvick can’t save changes to this data folder.");
    EXPECT_FALSE(item("chatField")->isEnabled());
    EXPECT_FALSE(item("chatNewButton")->isEnabled());
}

TEST_F(ChatSmoke, PaletteRowsAndHint)
{
    CommandPaletteModel::Options options;
    options.readText = [this] { return paletteText; };
    options.writeText = [this](const QString &value) { paletteText = value; };
    options.choose = [this](const PaletteChoice &choice) { chosen.append(choice); };
    Person dana;
    dana.id = QStringLiteral("P-dana");
    dana.name = QStringLiteral("Dana <Whitfield>");
    options.people = {dana};
    palette = std::make_unique<CommandPaletteModel>(*store, options);
    root = screen.load(paletteUrl, {{QStringLiteral("model"), QVariant::fromValue(palette.get())}});
    ASSERT_TRUE(root);
    EXPECT_TRUE(shown("paletteHint"));
    EXPECT_EQ(textOf("paletteHint"), "Type a name to open it, or a task to hand off.");
    EXPECT_FALSE(shown("paletteTimeRow"));
    screen.type(QStringLiteral("call Dana"));
    EXPECT_EQ(paletteText, "call Dana");
    EXPECT_TRUE(screen.waitUntil([&] { return findItem(root, "paletteChoice_1") != nullptr; }));
    EXPECT_FALSE(shown("paletteHint"));
    EXPECT_EQ(findItem(item("paletteChoice_0"), "paletteChoiceTitle")->property("text").toString(),
              "Hand off: call Dana");
    EXPECT_EQ(findItem(item("paletteChoice_1"), "paletteChoiceTitle")->property("text").toString(),
              "Open Dana <Whitfield>");
    screen.click(item("paletteWhen_remind"));
    EXPECT_EQ(palette->when(), "remind");
    EXPECT_TRUE(shown("paletteTimeRow"));
    // The row just shown is placed when the next frame is prepared: until then its buttons are
    // not where they will be clicked.
    screen.waitForFrame();
    // The time is the kit's date-time field over the palette's `at`.
    const QDate day = palette->picker()->date();
    screen.click(item("dateTimeFieldLater"));
    EXPECT_EQ(palette->picker()->date(), day.addDays(1));
    EXPECT_EQ(palette->at().toTimeZone(palette->picker()->zone()).date(), day.addDays(1));
    screen.grab(QStringLiteral("palette"));
    screen.click(item("paletteChoice_1"));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].id(), "person:P-dana");
}

} // namespace
} // namespace ChatScreensSmokeTestsFile
