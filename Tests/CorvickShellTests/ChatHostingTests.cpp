// The chat panel and the command palette hosted in the shell: the window's context reaches the
// panel, the chat route shows it, and the palette opens as a sheet with a fresh model that writes
// the window's text, closes through a choice, and goes away with the sheet.
#include "ShellTestSupport.hpp"

#include "Corvick/App/ChatHosting.hpp"
#include "Corvick/UI/Chat/ChatScreens.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Corvick_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Corvick_ChatPlugin)

using namespace ShellTest;
using CorvickTest::ScreenHarness;

namespace {

const QUrl shellUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml"));

QCoro::Task<QString> composed(QString id)
{
    co_return id;
}

class ChatHostingTest : public ShellFixture
{
protected:
    QStringList compositions;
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
            *model, settings.get(), false);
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
    QStringList contextKeys() const
    {
        QStringList keys;
        for (const ChatContextRef &ref : hosting->panel().context())
            keys.append(ref.key());
        return keys;
    }
};

} // namespace

TEST_F(ChatHostingTest, WindowContextReachesThePanel)
{
    EXPECT_EQ(contextKeys(), QStringList({"today:today"}));
    model->setSelectedText(QStringLiteral("B"));
    EXPECT_EQ(contextKeys(), QStringList({"today:today", "job:B"}));
    model->open(QStringLiteral("C"));
    EXPECT_EQ(contextKeys(), QStringList({"job:C"}));
    EXPECT_EQ(ChatUI::ChatScreens::instance()->panel(), &hosting->panel());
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
