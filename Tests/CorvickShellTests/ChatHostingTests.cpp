// The chat panel and the command palette hosted in the shell: the window's context reaches the
// panel, the chat route shows it, and the palette opens as a sheet with a fresh model that writes
// the window's text, closes through a choice, and goes away with the sheet.
#include "ShellTestSupport.hpp"

#include "Corvick/App/ChatHosting.hpp"
#include "Corvick/App/KeyTranslation.hpp"
#include "Corvick/Readers/LocalPeopleLookup.hpp"
#include "Corvick/UI/Chat/ChatScreens.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "CorvickTests/SourceFixtures.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QScopeGuard>

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The screens' modules are imported once for the binary, in ShellSmokeTests.cpp.

namespace ChatHostingTestsFile {
namespace {

using namespace ShellTest;
using CorvickTest::ScreenHarness;

const QUrl shellUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml"));

QCoro::Task<QString> composed(QString id)
{
    co_return id;
}

class ChatHostingTest : public ShellFixture
{
protected:
    QStringList compositions;
    People::PeopleModel people{&Corvick::LocalPeopleLookup::read};
    std::unique_ptr<ChatHosting> hosting;
    std::unique_ptr<SidebarModel> sidebar;
    // Last, so it goes first: its bindings read the models.
    ScreenHarness screen;

    void SetUp() override
    {
        openStore();
        addJobs();
        makeModel();
        hosting = std::make_unique<ChatHosting>(
            *store, nullptr,
            [this](QString text, QString runner, std::optional<QDateTime>, QString mode) {
                compositions.append(text + " " + runner + " " + mode);
                return composed(QStringLiteral("NEW"));
            },
            *model, people, settings.get(), false);
        sidebar = std::make_unique<SidebarModel>(*openJobs, [] { return kNow; });
    }
    static QQuickItem *item(QQuickItem *scope, const QString &name)
    {
        if (scope->objectName() == name)
            return scope;
        for (QQuickItem *child : scope->childItems())
            if (QQuickItem *found = item(child, name))
                return found;
        return nullptr;
    }
    QQuickItem *find(const char *name) const
    {
        // The palette sheet lives in the window's overlay, outside the shell's own tree.
        return item(screen.window()->contentItem(), QString::fromLatin1(name));
    }
    // Each key as the window hands it on: the window's keys first, the focused control after.
    void typeInTheWindow(int key, Qt::KeyboardModifiers modifiers, const QString &text)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        const std::optional<KeyPress> press = translateEvent(&event);
        if (press && model->handleKey(*press, currentKeyScene()))
            return;
        screen.type(text);
    }
    QStringList contextKeys() const
    {
        QStringList keys;
        for (const ChatContextRef &ref : hosting->panel().context())
            keys.append(ref.key());
        return keys;
    }
    // The people the chat's "@" list offers, typed afresh, sorted.
    QStringList atPeople() const
    {
        hosting->panel().setText(QString());
        hosting->panel().setText(QStringLiteral("@"));
        QStringList labels;
        for (const ChatUI::ChatReferenceModel::Row &row : hosting->panel().choices()->rows())
            if (row.ref.kind == QLatin1String("person"))
                labels.append(row.ref.label);
        labels.sort();
        return labels;
    }
};

TEST_F(ChatHostingTest, WindowContextReachesThePanel)
{
    EXPECT_EQ(contextKeys(), QStringList({"today:today"}));
    model->setSelectedText(QStringLiteral("B"));
    EXPECT_EQ(contextKeys(), QStringList({"today:today", "job:B"}));
    const auto activeKeys = [&] {
        QStringList keys;
        for (const ChatContextRef &ref : hosting->panel().activeReferences())
            keys.append(ref.key());
        return keys;
    };
    EXPECT_EQ(activeKeys(), QStringList({"today:today"})) << "a job selected on Today is only offered";
    model->open(QStringLiteral("C"));
    EXPECT_EQ(contextKeys(), QStringList({"job:C"}));
    // On a job's page the chat is about that job without a press of its chip, and only that one.
    EXPECT_EQ(activeKeys(), QStringList({"job:C"}));
    model->open(QStringLiteral("B"));
    EXPECT_EQ(activeKeys(), QStringList({"job:B"}));
    hosting->panel().pressChip(0);
    EXPECT_TRUE(activeKeys().isEmpty()) << "the owner may still take it off";
    EXPECT_EQ(ChatUI::ChatScreens::instance()->panel(), &hosting->panel());
}

TEST_F(ChatHostingTest, TheWindowsPeopleModelNamesTheChatsAndThePalettesPeople)
{
    // The address book is read under this test's own HOME.
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", path().toUtf8());
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
    {
        CorvickTest::ContactsDb book(path());
        book.card(CorvickTest::text("Sam"), CorvickTest::text("Painter"), nullptr, {CorvickTest::text("555-019-9999")});
    }
    ASSERT_TRUE(CorvickTest::writeFile(path(QStringLiteral("data/config.json")), R"({"myEmails":["Me@Example.com"]})"));
    const Endpoint stranger(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+15550199999"));
    const Endpoint owner(std::nullopt, Endpoint::Kind::email, QStringLiteral("me@example.com"));
    store->setEndpoints({stranger, owner});
    Conversation thread;
    thread.id = QStringLiteral("c1");
    thread.participantIDs = {stranger.id, owner.id};
    store->setConversations({thread});

    // Until the people model has read anything, addresses stand for names.
    EXPECT_EQ(atPeople(), QStringList({"(555) 019-9999", "me@example.com"}));

    // One publish brings the contact names and the owner's own addresses together, and starts
    // one build of the chat's person names, not one for each.
    const quint64 builds = hosting->panel().personNameBuilds();
    CorvickTest::runTask(people.refresh(*store));
    ASSERT_FALSE(people.names().isEmpty());
    ASSERT_FALSE(people.mine().isEmpty());
    EXPECT_EQ(hosting->panel().personNameBuilds(), builds + 1);
    EXPECT_EQ(atPeople(), QStringList({"Sam Painter"}));
    CorvickTest::runTask(hosting->panel().refreshPersonNames());
    EXPECT_EQ(hosting->panel().personNames().value(QStringLiteral("seen:") + stranger.id), "Sam Painter");

    model->openPalette(QStringLiteral("sam"));
    ASSERT_TRUE(hosting->palette());
    const QList<PaletteChoice> choices = hosting->palette()->currentChoices();
    ASSERT_FALSE(choices.isEmpty());
    EXPECT_EQ(choices.first().kind, PaletteChoice::Kind::person);
    EXPECT_EQ(choices.first().text, "Sam Painter");
}

TEST_F(ChatHostingTest, TheChatKeyPutsWhatIsTypedNextInTheChatField)
{
    ASSERT_TRUE(screen.load(
        shellUrl, {{"shell", QVariant::fromValue(model.get())}, {"sidebar", QVariant::fromValue(sidebar.get())}},
        QSize(1440, 900)));
    // A text field of the page's own, outside the chat.
    QQmlComponent component(&screen.engine());
    component.setData("import QtQuick\nTextInput { width: 200; height: 20 }", QUrl());
    const std::unique_ptr<QObject> made(component.create());
    auto *other = qobject_cast<QQuickItem *>(made.get());
    ASSERT_TRUE(other) << component.errorString().toStdString();
    other->setParentItem(screen.window()->contentItem());
    // Where a letter is a job's key: Today with a job selected, and a job's page.
    const std::function<void()> routes[] = {[&] { model->setSelected(QStringLiteral("A")); },
                                            [&] { model->open(QStringLiteral("A")); }};
    for (const auto &go : routes) {
        go();
        // Left from before: typing goes on after it.
        hosting->panel().setText(QStringLiteral("Ask "));
        typeInTheWindow(Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0c"));
        ASSERT_TRUE(model->sideChatShown()) << route().toStdString();
        ASSERT_TRUE(screen.waitUntil([&] { return find("chatFieldInput") != nullptr; }));
        EXPECT_TRUE(screen.waitUntil([&] { return find("chatFieldInput")->hasActiveFocus(); }))
            << route().toStdString();
        // "s" and "d" snooze and close the job when no field has the keyboard.
        for (const char c : {'s', 'd'})
            typeInTheWindow(Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
        EXPECT_EQ(hosting->panel().text(), "Ask sd") << route().toStdString();
        EXPECT_EQ(actions.calls, QStringList()) << route().toStdString();
        // Away from its field, the key brings the keyboard back to the open chat rather than
        // closing it.
        find("chatFieldInput")->setFocus(false);
        ASSERT_FALSE(find("chatFieldInput")->hasActiveFocus());
        typeInTheWindow(Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0c"));
        EXPECT_TRUE(model->sideChatShown()) << route().toStdString();
        EXPECT_TRUE(screen.waitUntil([&] { return find("chatFieldInput")->hasActiveFocus(); }))
            << route().toStdString();
        // Another field holding the keyboard (a draft whose unsaved edit came back in edit mode)
        // is the same: the key moves the keyboard to the chat, and the words go there.
        other->forceActiveFocus();
        ASSERT_TRUE(other->hasActiveFocus());
        typeInTheWindow(Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0c"));
        ASSERT_TRUE(model->sideChatShown()) << route().toStdString();
        EXPECT_TRUE(screen.waitUntil([&] { return find("chatFieldInput")->hasActiveFocus(); }))
            << route().toStdString();
        typeInTheWindow(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        EXPECT_EQ(hosting->panel().text(), "Ask sdx") << route().toStdString();
        EXPECT_EQ(other->property("text").toString(), "") << route().toStdString();
        // From the field, the same key closes it again.
        typeInTheWindow(Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0c"));
        EXPECT_FALSE(model->sideChatShown());
    }
}

TEST_F(ChatHostingTest, ChatRouteAndPaletteSheet)
{
    ASSERT_TRUE(screen.load(
        shellUrl, {{"shell", QVariant::fromValue(model.get())}, {"sidebar", QVariant::fromValue(sidebar.get())}},
        QSize(1440, 900)));
    model->navigate(QStringLiteral("chat"));
    EXPECT_TRUE(screen.waitUntil([&] { return find("chatTitle") != nullptr; }));

    EXPECT_FALSE(hosting->palette());
    model->openPalette(QStringLiteral("order "));
    QPointer<ChatUI::CommandPaletteModel> palette = hosting->palette();
    ASSERT_TRUE(palette);
    EXPECT_EQ(ChatUI::ChatScreens::instance()->palette(), palette.data());
    EXPECT_TRUE(screen.waitUntil([&] { return find("paletteField") && find("paletteField")->isVisible(); }));
    screen.grab(QStringLiteral("shell-palette"));

    // The field writes the window's text; the window's text reaches the palette's choices.
    screen.type(QStringLiteral("mulch"));
    EXPECT_EQ(model->paletteText(), "order mulch");
    ASSERT_EQ(palette->choices()->rowCount(), 1);
    palette->select(0);
    EXPECT_EQ(compositions, QStringList({"order mulch claude now"}));
    EXPECT_TRUE(screen.waitUntil([&] { return !model->palette(); }));
    EXPECT_TRUE(screen.waitUntil([&] { return palette.isNull(); }));
    EXPECT_EQ(ChatUI::ChatScreens::instance()->palette(), nullptr);

    // Each opening starts afresh; "Close" clears the voice flag with it.
    model->composer(true);
    ASSERT_TRUE(hosting->palette());
    EXPECT_NE(hosting->palette(), palette.data());
    EXPECT_TRUE(screen.waitUntil([&] { return hosting->palette()->autoListenTimer().isActive(); }));
    hosting->palette()->close();
    EXPECT_FALSE(model->palette());
    EXPECT_FALSE(model->paletteVoice());
}

} // namespace
} // namespace ChatHostingTestsFile
