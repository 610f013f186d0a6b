// The shell and the tray window loaded offscreen with demo-free and demo stores: sidebar clicks,
// Back, the chat toggle, the resize handle's drag, the setup rerun's Back, the tray's rows and a
// ready row's approve button sending through the real engine.
#include "ShellTestSupport.hpp"

#include "Corvick/App/MainWindowController.hpp"
#include "Corvick/App/Screens.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"
#include "UIJobTests/JobTestSupport.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The screens' modules this binary loads, imported once for all its files.
Q_IMPORT_QML_PLUGIN(Corvick_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_JobPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Corvick_ChatPlugin)

namespace ShellSmokeTestsFile {
namespace {

using namespace ShellTest;
using CorvickTest::ScreenHarness;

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
        store->setProjects(index);
        addJobs();
    }
    // `held` as the main window makes it: the screens and the stock controls wait for the release.
    QQuickItem *loadShell(bool held = false)
    {
        makeModel();
        sidebar = std::make_unique<SidebarModel>(*openJobs, [] { return kNow; });
        return screen.load(shellUrl,
                           {{"shell", QVariant::fromValue(model.get())},
                            {"sidebar", QVariant::fromValue(sidebar.get())},
                            {"screensHeld", held}},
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
    // The window manager's title bar is above the window: the card starts at the sidebar's top gap,
    // no band kept for a title bar drawn over the window.
    EXPECT_EQ(find("card")->mapToScene(QPointF(0, 0)).y(), 14);
    EXPECT_LE(find("tagline")->mapToScene(QPointF(0, 0)).y(), 40) << "the sidebar's brand sits at its top";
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

// Held, the shell draws its sidebar but makes nothing that needs the stock controls; released, it
// makes them on the turns that follow, not in the release's own, and they work.
TEST_F(ShellSmoke, AHeldShellMakesItsControlsOnRelease)
{
    QQuickItem *root = loadShell(true);
    ASSERT_TRUE(root);
    screen.waitForFrame();
    for (const char *name : {"navToday", "search", "sync", "syncLine", "agentsCard"})
        EXPECT_TRUE(shown(name)) << name;
    QQuickItem *content = screen.window()->contentItem();
    const auto made = [content](const char *name) {
        return ScreenHarness::findInTree(content, QString::fromLatin1(name)) != nullptr;
    };
    const char *const held[] = {"settings", "chatToggle", "backButton", "setupBack"};
    for (const char *name : held)
        EXPECT_FALSE(made(name)) << name << " made while held";
    screen.grab(QStringLiteral("shell-held"));

    root->setProperty("screensHeld", false);
    for (const char *name : held)
        EXPECT_FALSE(made(name)) << name << " made in the release's own turn";
    EXPECT_FALSE(root->property("screensMade").toBool());
    ASSERT_TRUE(screen.waitUntil([root] { return root->property("screensMade").toBool(); }));
    for (const char *name : held)
        EXPECT_TRUE(made(name)) << name;
    screen.click(find("settings"));
    EXPECT_EQ(route(), "settings");
}

// The sidebar's rows are plain items that act as buttons: Tab focus wears the ring and Space
// follows the row; a click follows it too, and the focus it takes wears no ring.
TEST_F(ShellSmoke, SidebarRowsAnswerTheKeyboardAndTheMouse)
{
    ASSERT_TRUE(loadShell());
    QQuickItem *people = find("navPeople");
    QQuickItem *routines = find("navRoutines");
    ASSERT_TRUE(people && routines);
    QQuickItem *peopleRing = ScreenHarness::requireInTree(people, QStringLiteral("focusRing"));
    QQuickItem *routinesRing = ScreenHarness::requireInTree(routines, QStringLiteral("focusRing"));

    people->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(peopleRing->isVisible());
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QGuiApplication::sendEvent(screen.window(), &space);
    }
    EXPECT_EQ(route(), "people");

    screen.click(routines);
    EXPECT_EQ(route(), "routines");
    EXPECT_TRUE(routines->hasActiveFocus()) << "a click takes focus, as a stock button's does";
    EXPECT_FALSE(routinesRing->isVisible());
    EXPECT_FALSE(peopleRing->isVisible());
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

TEST_F(ShellSmoke, AFolderHeldElsewhereShowsItsReasonNeverSetup)
{
    // The folder's own window shows no such page.
    makeModel();
    EXPECT_EQ(model->heldReason(), QString());
    model.reset();

    // Held by the first store, the folder opens read-only a second time, here through a link.
    openJobs.reset();
    const std::unique_ptr<Store> holder = std::move(store);
    ASSERT_TRUE(QFile::link(path("data"), path("link")));
    store = std::make_unique<Store>(path("link"), clock);
    ASSERT_TRUE(store->readOnly());
    openJobs = std::make_unique<OpenJobsSnapshot>(*store);
    makeModel();
    EXPECT_FALSE(model->showSetup()) << "the folder holds jobs: it only looks new from here";
    // The store works in the folder the link led to, and names that one.
    EXPECT_EQ(model->heldReason(), "Another Corvick is using " + path("data") + ". Changes here won't be saved.");
    sidebar = std::make_unique<SidebarModel>(*openJobs, [] { return kNow; });
    ASSERT_TRUE(screen.load(
        shellUrl, {{"shell", QVariant::fromValue(model.get())}, {"sidebar", QVariant::fromValue(sidebar.get())}},
        QSize(1100, 700)));
    screen.waitForFrame();
    EXPECT_TRUE(shown("heldFolder"));
    EXPECT_EQ(find("heldReason")->property("text").toString(), model->heldReason());
    EXPECT_FALSE(shown("setupFlow"));
    EXPECT_FALSE(shown("shell"));
    screen.grab(QStringLiteral("shell-held-folder"));
}

TEST_F(ShellSmoke, CtrlQQuitsAndACloseQuitsOnlyWithoutATray)
{
    makeModel();
    sidebar = std::make_unique<SidebarModel>(*openJobs, [] { return kNow; });
    MainWindowController window(*store, *model, *sidebar, {});
    QSignalSpy quit(&window, &MainWindowController::quitRequested);
    bool tray = true;
    window.setCloseQuits([&tray] { return !tray; });
    window.show();
    ASSERT_TRUE(window.visible());

    // With a tray to come back from, closing hides the window and keeps the program.
    window.window()->close();
    EXPECT_FALSE(window.visible());
    EXPECT_EQ(quit.count(), 0);
    window.show();
    tray = false;
    window.window()->close();
    EXPECT_EQ(quit.count(), 1);

    // Ctrl+Q, in the shell or the setup flow; a plain Q or another chord does not quit.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QGuiApplication::sendEvent(window.window(), &event);
    };
    press(Qt::Key_Q, Qt::NoModifier, "q");
    press(Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, "\x11");
    EXPECT_EQ(quit.count(), 1);
    press(Qt::Key_Q, Qt::ControlModifier, "\x11");
    EXPECT_EQ(quit.count(), 2);
    ASSERT_TRUE(model->runSetup());
    press(Qt::Key_Q, Qt::ControlModifier, "\x11");
    EXPECT_EQ(quit.count(), 3);
}

TEST_F(ShellSmoke, TheSyncLineEndsBeforeTheSettingsButton)
{
    SourceFreshness failing;
    failing.id = QStringLiteral("calendar");
    failing.lastError = QStringLiteral("denied");
    store->setFreshness({failing});
    CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), R"({"calendar": true})");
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

// In the smallest window the owner's row (the sync line and Settings) stays inside the window,
// with and without an update offer; a long list of businesses scrolls instead.
TEST_F(ShellSmoke, TheOwnersRowStaysInTheSmallestWindow)
{
    ProjectIndex index;
    for (int i = 0; i < 9; ++i)
        index.projects.append(Project{QStringLiteral("p%1").arg(i), QStringLiteral("Business %1").arg(i), {}, {}, {}});
    store->setProjects(index);
    ASSERT_TRUE(loadShell());
    screen.window()->resize(1100, 650);
    for (QQuickItem *top : screen.window()->contentItem()->childItems())
        top->setSize(QSizeF(1100, 650));
    for (const bool offer : {false, true}) {
        sidebar->setUpdateOffer(offer ? QStringLiteral("2.0") : QString(), QStringLiteral("https://example.com/c.deb"));
        screen.waitForFrame();
        EXPECT_EQ(shown("updateCard"), offer);
        EXPECT_EQ(shown("updateSymbol"), offer);
        for (const char *name : {"settings", "syncLine", "agentsTitle", "navLoops"}) {
            QQuickItem *item = find(name);
            ASSERT_TRUE(item && item->isVisible()) << name;
            const qreal bottom = item->mapToScene(QPointF(0, item->height())).y();
            EXPECT_LE(bottom, 650) << name << (offer ? " with the update card" : "");
        }
        const QRectF list =
            find("businessList")
                ->mapRectToScene(QRectF(0, 0, find("businessList")->width(), find("businessList")->height()));
        const QRectF agents =
            find("agentsCard")->mapRectToScene(QRectF(0, 0, find("agentsCard")->width(), find("agentsCard")->height()));
        EXPECT_LE(list.bottom(), agents.top()) << "the businesses run under the cards";
    }
    screen.grab(QStringLiteral("shell-1100x650"));
}

// A tiling compositor may give the window less than its least size: the screens keep that size and
// the window scrolls to every edge of them; at the least size or more nothing scrolls. Today and
// Settings lay themselves out in half a small screen instead: they never scroll sideways.
TEST_F(ShellSmoke, BelowItsLeastSizeTheWindowScrollsToTheScreens)
{
    makeModel();
    model->navigate(QStringLiteral("people"));
    sidebar = std::make_unique<SidebarModel>(*openJobs, [] { return kNow; });
    ASSERT_TRUE(screen.load(shellUrl,
                            {{"shell", QVariant::fromValue(model.get())},
                             {"sidebar", QVariant::fromValue(sidebar.get())},
                             {"leastSize", QSizeF(1100, 650)}},
                            QSize(683, 600)));
    screen.waitForFrame();
    QQuickItem *frame = find("shellFrame");
    QQuickItem *main = find("mainColumn");
    ASSERT_TRUE(frame && main);
    EXPECT_DOUBLE_EQ(main->width(), 1100 - 224) << "laid out at the least width, not squeezed";
    EXPECT_TRUE(frame->property("interactive").toBool());
    frame->setProperty("contentX", frame->property("contentWidth").toReal() - frame->width());
    frame->setProperty("contentY", frame->property("contentHeight").toReal() - frame->height());
    screen.waitForFrame();
    const QRectF column = main->mapRectToScene(QRectF(0, 0, main->width(), main->height()));
    EXPECT_DOUBLE_EQ(column.right(), 683) << "its right edge scrolls into the window";
    EXPECT_DOUBLE_EQ(column.bottom(), 600) << "and its bottom";
    for (const char *route : {"today", "settings"}) {
        model->navigate(QString::fromLatin1(route));
        screen.waitForFrame();
        EXPECT_DOUBLE_EQ(main->width(), 683 - 224) << route;
        EXPECT_DOUBLE_EQ(frame->property("contentWidth").toReal(), 683) << route;
    }

    screen.window()->resize(1366, 768);
    for (QQuickItem *top : screen.window()->contentItem()->childItems())
        top->setSize(QSizeF(1366, 768));
    screen.waitForFrame();
    EXPECT_FALSE(frame->property("interactive").toBool());
    EXPECT_DOUBLE_EQ(main->width(), 1366 - 224);
}

TEST_F(ShellSmoke, OutsideTextShowsAsTyped)
{
    QList<Loop> loops = store->loops();
    loops[0].title = QStringLiteral("<b>x</b>");
    store->setLoops(loops);
    ProjectIndex index;
    index.projects = {Project{"p", "<i>Shop</i>", {}, {}, {}}};
    store->setProjects(index);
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
    EXPECT_EQ(find("draftCount")->property("text").toString(), "1 draft");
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

// The tray window over the gateway's small world (job L1, fresh, with the pending text S1 to Ann),
// the real engine and its gateway with a recording sender, and hand-fired arm timers.
class TrayApproveSmoke : public JobTest::JobWorld
{
protected:
    // The screen goes first, then the tray that made the buttons, then the engine and the store.
    void TearDown() override
    {
        screen.reset();
        tray.reset();
        openJobs.reset();
        JobWorld::TearDown();
    }
    QQuickItem *readyButton(const char *loopID) const
    {
        QQuickItem *host = ScreenHarness::findInTree(screen->window()->contentItem(),
                                                     QStringLiteral("readyApprove_") + QLatin1String(loopID));
        return host && host->isVisible() ? host->property("item").value<QQuickItem *>() : nullptr;
    }
    // The tray window over the store, its ready rows hosting the approve button.
    QQuickItem *showTray()
    {
        openJobs = std::make_unique<OpenJobsSnapshot>(*store);
        tray = std::make_unique<TrayModel>(*openJobs, actions, [this] { return clock.now(); });
        Job::ApproveButtonController::Options options;
        options.timers = &timers;
        tray->setApproveButton(trayApproveButton(*engine, options));
        return screen->load(trayUrl, {{"tray", QVariant::fromValue(tray.get())}});
    }
    static Job::ApproveButtonController *controllerOf(QQuickItem *button)
    {
        return qobject_cast<Job::ApproveButtonController *>(button->property("controller").value<QObject *>());
    }

    RecordingActions actions;
    std::unique_ptr<OpenJobsSnapshot> openJobs;
    std::unique_ptr<TrayModel> tray;
    std::unique_ptr<ScreenHarness> screen = std::make_unique<ScreenHarness>();
};

TEST_F(TrayApproveSmoke, AReadyRowsButtonSendsOnlyOnTheSecondClick)
{
    QQuickItem *root = showTray();
    ASSERT_TRUE(root);
    // The tray's view follows its root's size, which grows as the rows' buttons come in.
    const auto fit = [&] {
        screen->waitForFrame();
        root->setSize(QSizeF(root->implicitWidth(), root->implicitHeight()));
        screen->window()->resize(root->size().toSize());
    };
    QQuickItem *button = readyButton("L1");
    ASSERT_TRUE(button) << "the ready row of L1 has no approve button";
    QPointer controller = controllerOf(button);
    ASSERT_TRUE(controller);
    // Bound to the row's job and step, approving the stored text and recipient, compact, and not
    // the keyboard's: no hint, and the keyboard's approve does not arm it.
    EXPECT_EQ(controller->loopId(), "L1");
    EXPECT_EQ(controller->stepId(), "S1");
    EXPECT_EQ(controller->bodyText(), "On my way");
    EXPECT_EQ(controller->recipient(), GatewayWorld::kAnn);
    EXPECT_TRUE(controller->compact());
    EXPECT_EQ(ScreenHarness::textInTree(button, "approveLater"), "") << "the compact menu shows its clock only";
    EXPECT_FALSE(controller->keyboardTarget());
    EXPECT_FALSE(controller->showKeyHint());
    EXPECT_EQ(ScreenHarness::textInTree(button, "approveMainLabel"), "Approve & send");
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    drain();
    EXPECT_FALSE(controller->armed());
    fit();
    screen->grab(QStringLiteral("tray-approve"));

    screen->click(ScreenHarness::requireInTree(button, "approveMain"));
    EXPECT_TRUE(controller->armed());
    // Sent straight to the window, as QTest's key helpers want a QApplication once widgets link.
    for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_A}) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_A ? QStringLiteral("a") : QString());
            QGuiApplication::sendEvent(screen->window(), &event);
        }
    }
    drain();
    EXPECT_TRUE(sender->sent.isEmpty()) << "the first click and no key sends";
    // A store change redraws the rows; the arm stays with the row's step.
    store->setLastError(QStringLiteral("Mail: the database is locked"));
    screen->waitForFrame();
    button = readyButton("L1");
    ASSERT_TRUE(button);
    EXPECT_EQ(ScreenHarness::textInTree(button, "approveMainLabel"), "Click to send · 5");
    fit();
    screen->grab(QStringLiteral("tray-approve-armed"));

    screen->click(ScreenHarness::requireInTree(button, "approveMain"));
    ASSERT_TRUE(settle([&] { return sender->sent.size() == 1; }));
    EXPECT_EQ(sender->sent.first().step.body, "On my way");
    EXPECT_EQ(store->steps().first().status, "sent");
    // Sent, the job needs no approval: its row and button go.
    EXPECT_TRUE(settle([&] { return controller.isNull(); }));
    EXPECT_TRUE(tray->ready().isEmpty());
}

TEST_F(TrayApproveSmoke, ADraftTooLongToShowWholeOpensItsJobInstead)
{
    QString letter;
    for (int i = 1; i <= 30; ++i)
        letter += QStringLiteral("Line %1 of what goes out to Ann.\n").arg(i);
    editStep([&](Step &s) { s.body = letter; });
    ASSERT_TRUE(showTray());
    screen->waitForFrame();
    QQuickItem *open = ScreenHarness::requireInTree(screen->window()->contentItem(), QStringLiteral("readyOpen_L1"));
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(readyButton("L1")) << "no approving a draft the tray shows in part";
    QSignalSpy opened(tray.get(), &TrayModel::openJobRequested);
    screen->click(open);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "L1");

    // Short again, it is approved where it is read.
    editStep([](Step &s) { s.body = QStringLiteral("On my way"); });
    screen->waitForFrame();
    EXPECT_TRUE(readyButton("L1"));
    QQuickItem *openAgain = ScreenHarness::findInTree(screen->window()->contentItem(), QStringLiteral("readyOpen_L1"));
    EXPECT_TRUE(!openAgain || !openAgain->isVisible());
}

TEST_F(TrayApproveSmoke, AScheduledSendNeedingTheOwnerOffersTheGuideAsEdit)
{
    ASSERT_TRUE(showTray());
    QQuickItem *button = readyButton("L1");
    ASSERT_TRUE(button);
    Job::ApproveButtonController *controller = controllerOf(button);
    ASSERT_TRUE(controller);
    controller->chooseLater(QStringLiteral("In 1 hour"));
    controller->press();
    ASSERT_EQ(controller->display(), Job::ApproveButtonController::Display::Scheduled);
    EXPECT_FALSE(ScreenHarness::findInTree(button, QStringLiteral("guideButton"))) << "no guide while it holds";

    store->editHeldSends([](QList<HeldSend> &held) {
        held.first().state = HeldSend::State::needsYou;
        held.first().error = QStringLiteral("Ann replied after you scheduled this");
    });
    screen->waitForFrame();
    button = readyButton("L1");
    ASSERT_TRUE(button) << "the row of a step whose scheduled send needs the owner stays";
    EXPECT_EQ(ScreenHarness::textInTree(button, "approveScheduleLine"), "Ann replied after you scheduled this");
    QQuickItem *edit = ScreenHarness::findInTree(button, QStringLiteral("guideButton"));
    ASSERT_TRUE(edit) << "no \"Edit\" beside the scheduled send";
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->property("text").toString(), "Edit");
    EXPECT_FALSE(edit->property("keyboardTarget").toBool());
    EXPECT_FALSE(edit->property("compact").toBool());
    // The guide is about the row's job and step, over the tray's store.
    auto *guide = edit->property("guide").value<QObject *>();
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->property("loopID").toString(), "L1");
    EXPECT_EQ(guide->property("stepID").toString(), "S1");
    auto *actions = qobject_cast<Corvick::JobActions *>(guide->property("actions").value<QObject *>());
    ASSERT_TRUE(actions);
    EXPECT_EQ(&actions->store(), store.get());
}

} // namespace
} // namespace ShellSmokeTestsFile
