// The shell and the tray window loaded offscreen with demo-free and demo stores: sidebar clicks,
// Back, the chat toggle, the resize handle's drag, the setup rerun's Back and the tray's rows.
#include "ShellTestSupport.hpp"

#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Corvick_ShellPlugin)

using namespace ShellTest;
using CorvickTest::ScreenHarness;

namespace {

const QUrl shellUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml"));
const QUrl trayUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/TrayWindow.qml"));

class ShellSmoke : public ShellFixture
{
protected:
    void SetUp() override
    {
        openStore();
        ProjectIndex index;
        index.projects = {Project{"pmg", "Pine Manor", {}, {}, {}}};
        store->projects() = index;
        addJobs();
    }
    QQuickItem *loadShell()
    {
        makeModel();
        sidebar = std::make_unique<SidebarModel>(*openJobs, [] { return kNow; });
        return screen.load(
            shellUrl, {{"shell", QVariant::fromValue(model.get())}, {"sidebar", QVariant::fromValue(sidebar.get())}},
            QSize(1440, 900));
    }
    QQuickItem *find(const char *name) const
    {
        QQuickItem *found = ScreenHarness::findInTree(screen.window()->contentItem(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << "no item named " << name;
        return found;
    }
    bool shown(const char *name) const
    {
        QQuickItem *found = find(name);
        return found && found->isVisible();
    }
    // The kit symbol a button shows before its label, or "" when it shows none.
    static QString buttonSymbol(QQuickItem *button)
    {
        QQuickItem *symbol = button ? ScreenHarness::findInTree(button, QStringLiteral("symbol")) : nullptr;
        return symbol && symbol->isVisible() ? symbol->property("name").toString() : QString();
    }

    // Sent straight to the window: QTest's mouse helpers assume a QApplication once widgets link.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, screen.window()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        event.setTimestamp(++m_time * 16);
        QGuiApplication::sendEvent(screen.window(), &event);
    }

    // The models outlive the screen that binds to them.
    std::unique_ptr<SidebarModel> sidebar;
    std::unique_ptr<TrayModel> tray;
    quint64 m_time = 1000;
    ScreenHarness screen;
};

TEST_F(ShellSmoke, SidebarRowsBackAndTheCard)
{
    ASSERT_TRUE(loadShell());
    EXPECT_TRUE(shown("shell"));
    EXPECT_FALSE(shown("card"));
    EXPECT_EQ(model->selected(), QStringLiteral("A")) << "the appear action selects the first draft";
    const std::pair<const char *, QString> rows[] = {
        {"navPeople", "people"}, {"navRoutines", "routines"}, {"navLearned", "learned"},       {"navLoops", "loops"},
        {"navChat", "chat"},     {"settings", "settings"},    {"business-pmg", "project:pmg"}, {"navToday", "today"},
    };
    for (const auto &[name, expected] : rows) {
        screen.click(find(name));
        EXPECT_EQ(route(), expected) << name;
        screen.grab(QStringLiteral("shell-") + QString::fromLatin1(name));
    }
    model->open("A");
    model->open("B");
    screen.waitForFrame();
    EXPECT_TRUE(shown("card"));
    EXPECT_TRUE(shown("backButton"));
    EXPECT_EQ(find("backButton")->property("text").toString(), "Job");
    EXPECT_EQ(buttonSymbol(find("backButton")), "chevron.left");
    EXPECT_FALSE(shown("title")) << "a job page heads itself";
    screen.click(find("backButton"));
    EXPECT_EQ(route(), "loop:A");
    screen.click(find("backButton"));
    EXPECT_EQ(route(), "today");
    screen.waitForFrame();
    EXPECT_FALSE(shown("card"));
}

TEST_F(ShellSmoke, ChatToggleAndResizeHandle)
{
    ASSERT_TRUE(loadShell());
    model->navigate("routines");
    screen.waitForFrame();
    ASSERT_TRUE(shown("chatToggle"));
    screen.click(find("chatToggle"));
    EXPECT_TRUE(model->chatOpen());
    screen.waitForFrame();
    ASSERT_TRUE(shown("sideChat"));
    QQuickItem *handle = find("resizeHandle");
    const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, 300)).toPoint();
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step)
        mouse(QEvent::MouseMove, start - QPoint(10 * step, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start - QPoint(50, 0), Qt::NoButton);
    EXPECT_NEAR(model->chatWidth(), 430, 2);
    screen.grab(QStringLiteral("shell-side-chat"));
    // The side chat closes from the same button.
    screen.click(find("chatToggle"));
    EXPECT_FALSE(model->chatOpen());
}

TEST_F(ShellSmoke, BackFromASetupRerun)
{
    ASSERT_TRUE(loadShell());
    model->navigate("settings");
    ASSERT_TRUE(model->runSetup());
    screen.waitForFrame();
    EXPECT_TRUE(shown("setupFlow"));
    EXPECT_FALSE(shown("shell"));
    ASSERT_TRUE(shown("setupBack"));
    EXPECT_EQ(buttonSymbol(find("setupBack")), "chevron.left");
    screen.grab(QStringLiteral("shell-setup-rerun"));
    screen.click(find("setupBack"));
    EXPECT_FALSE(model->showSetup());
    EXPECT_EQ(store->setupStep(), std::nullopt);
    screen.waitForFrame();
    EXPECT_TRUE(shown("shell"));
}

TEST_F(ShellSmoke, TheSyncLineEndsBeforeTheSettingsButton)
{
    SourceFreshness failing;
    failing.id = QStringLiteral("calendar");
    failing.lastError = QStringLiteral("denied");
    store->setFreshness({failing});
    ASSERT_TRUE(loadShell());
    screen.waitForFrame();
    QQuickItem *line = find("syncLine");
    QQuickItem *settings = find("settings");
    ASSERT_TRUE(line && settings);
    ASSERT_EQ(line->property("text").toString(), "Calendar needs attention");
    const qreal lineEnd = line->mapToScene(QPointF(line->width(), 0)).x();
    const qreal settingsStart = settings->mapToScene(QPointF(0, 0)).x();
    EXPECT_LE(lineEnd, settingsStart) << "the line runs under the settings button";
    EXPECT_LE(line->property("contentWidth").toReal(), line->width() + 0.5) << "the line draws past its own end";
}

TEST_F(ShellSmoke, OutsideTextShowsAsTyped)
{
    QList<Loop> loops = store->loops();
    loops[0].title = QStringLiteral("<b>x</b>");
    store->setLoops(loops);
    ProjectIndex index;
    index.projects = {Project{"p", "<i>Shop</i>", {}, {}, {}}};
    store->projects() = index;
    ASSERT_TRUE(loadShell());
    QQuickItem *row = find("business-p");
    EXPECT_EQ(row->property("text").toString(), "<i>Shop</i>");
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    ScreenHarness trayScreen;
    ASSERT_TRUE(trayScreen.load(trayUrl, {{"tray", QVariant::fromValue(&tray)}}));
}

TEST_F(ShellSmoke, TrayWindowRows)
{
    tray = std::make_unique<TrayModel>(*openJobs, actions, [] { return kNow; });
    ASSERT_TRUE(screen.load(trayUrl, {{"tray", QVariant::fromValue(tray.get())}}));
    EXPECT_EQ(screen.window()->width(), 380) << "a window at the tray window's own size";
    EXPECT_EQ(find("draftCount")->property("text").toString(), "1 drafts");
    EXPECT_FALSE(shown("nothing"));
    EXPECT_FALSE(shown("priorityCard"));
    QSignalSpy show(tray.get(), &TrayModel::showRequested);
    screen.click(find("openCorvick"));
    EXPECT_EQ(show.count(), 1);
    // The stock buttons follow the theme, not the desktop's palette.
    QQuickItem *open = find("openCorvick");
    QQuickItem *label = open->property("contentItem").value<QQuickItem *>();
    QQuickItem *back = open->property("background").value<QQuickItem *>();
    ASSERT_TRUE(label && back);
    const Kit::Theme *theme = Kit::Theme::instance();
    for (const bool dark : {false, true}) {
        screen.setDark(dark);
        screen.waitForFrame();
        EXPECT_EQ(label->property("color").value<QColor>(), theme->ink()) << "dark " << dark;
        EXPECT_EQ(back->property("color").value<QColor>(), theme->group()) << "dark " << dark;
    }
    screen.setDark(false);
    screen.grab(QStringLiteral("tray"));
    // A priority job's title and the last error each carry their symbol.
    QList<Loop> loops = store->loops();
    ASSERT_FALSE(loops.isEmpty());
    loops[0].urgency = Urgency::priority;
    store->setLoops(loops);
    store->setLastError(QStringLiteral("Mail: the database is locked"));
    screen.waitForFrame();
    ASSERT_TRUE(shown("priorityCard"));
    ASSERT_TRUE(shown("prioritySymbol"));
    EXPECT_EQ(find("prioritySymbol")->property("name").toString(), "drop.fill");
    ASSERT_TRUE(shown("lastErrorSymbol"));
    EXPECT_EQ(find("lastErrorSymbol")->property("name").toString(), "exclamationmark.triangle.fill");
    EXPECT_EQ(find("lastError")->property("text").toString(), "Mail: the database is locked");
    store->setLastError(std::nullopt);
    store->setLoops({});
    screen.waitForFrame();
    EXPECT_TRUE(shown("nothing"));
    EXPECT_FALSE(shown("lastErrorSymbol"));
    EXPECT_EQ(find("status")->property("text").toString(), tray->status());
}

} // namespace
