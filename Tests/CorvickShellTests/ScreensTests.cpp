// The hosted screens inside the loaded shell: each route shows its screen with its view-model.
// Today and All jobs follow the shell's selection and query and send the owner to a job's page; the
// job's page comes up by route and in Today's detail region; the People, business, Routines, "What
// I learned", Settings and setup pages come up over the window's models and hand the owner on.
#include "ShellTestSupport.hpp"

#include "Corvick/App/MainWindowController.hpp"
#include "Corvick/App/Screens.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/UI/Job/ConversationModel.hpp"
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/People/ProjectViewModel.hpp"
#include "Corvick/UI/Routines/BatchApprovals.hpp"
#include "Corvick/UI/Routines/RoutinesViewModel.hpp"
#include "Corvick/UI/Setup/SetupDesktop.hpp"
#include "Corvick/UI/Shell/ShellDestinations.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Today/TodayViewModel.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "PolicyKit/RepeatRule.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace ScreensTestsFile {
namespace {

using namespace ShellTest;
using CorvickTest::ScreenHarness;

struct NoAgents : AgentDetecting
{
    std::optional<QString> path(const QString &, const std::optional<QString> &) const override { return std::nullopt; }
};

struct RecordingDesktop : Setup::SetupDesktop
{
    QStringList revealed;
    void reveal(const QString &path) override { revealed.append(path); }
    void openFile(const QString &) override {}
    bool openUrl(const QUrl &) override { return true; }
    void copy(const QString &) override {}
    void relaunch() override {}
};

class HostedScreens : public ShellFixture
{
protected:
    void SetUp() override
    {
        plantProjects();
        openStore();
        addJobs();
        // A's draft waits on the card, B has none; C's conversation was never checked.
        store->editAllLoops([](QList<Loop> &loops) { loops[2].conversationIDs = {QStringLiteral("chat-C")}; });
        engine = std::make_unique<Engine>(*store, nullptr, false, EngineParts{});
        features = std::make_unique<FeatureModel>(*store);
        ScreenServices services(*store, actions);
        services.engine = engine.get();
        services.features = features.get();
        services.people = &people;
        services.approvals = &approvals;
        services.agents = std::make_shared<NoAgents>();
        services.desktop = desktop;
        services.workApps = [] {
            WorkAppsUI::WorkAppsViewModel::Services apps;
            apps.secrets = std::make_shared<WorkAppSecrets>(std::make_shared<MemorySecretStore>());
            return apps;
        };
        services.pickFolder = [this](const std::function<void(const QString &)> &chosen) {
            ++picks;
            chosen(path(QStringLiteral("notes")));
        };
        registerScreens(services);
        makeModel();
        sidebar = std::make_unique<SidebarModel>(*openJobs, [] { return kNow; });
        ASSERT_TRUE(
            screen.load(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml")),
                        {{"shell", QVariant::fromValue(model.get())}, {"sidebar", QVariant::fromValue(sidebar.get())}},
                        QSize(1440, 900)));
    }
    void TearDown() override { ShellDestinations::clear(); }

    QQuickItem *find(const QString &name) const
    {
        return ScreenHarness::findInTree(screen.window()->contentItem(), name);
    }
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    // The view-model of the job page item named `name` ("jobPage" or "jobPane").
    [[nodiscard]] Job::JobPageModel *jobModel(const QString &name) const
    {
        QQuickItem *page = find(name);
        return page ? page->property("model").value<Job::JobPageModel *>() : nullptr;
    }

    // Goes to a route and waits for the named item of its screen.
    QQuickItem *show(const QString &kind, const QString &id, const QString &name)
    {
        model->navigate(kind, id);
        if (!screen.waitUntil([&] { return find(name) != nullptr; }))
            return nullptr;
        screen.waitForFrame();
        return find(name);
    }
    // The local sources switched on, on a first run that reads nothing: the source card with three rows.
    void failLocalSources() const
    {
        CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")),
                               R"({"imessage": true, "mail": true, "calendar": true})");
        store->recordFreshness(QStringLiteral("imessage"),
                               path(QStringLiteral("home/Library/Messages/chat.db: file not found")));
        store->recordFreshness(QStringLiteral("mail"), path(QStringLiteral("home/Library/Mail: file not found")));
        store->recordFreshness(QStringLiteral("calendar"),
                               path(QStringLiteral("home/Library/Calendars/Calendar.sqlitedb: file not found")));
    }
    // The view-model of the screen holding the named item.
    QObject *modelAround(const QString &name) const
    {
        QObject *item = find(name);
        while (item && !item->property("model").isValid())
            item = item->parent();
        return item ? item->property("model").value<QObject *>() : nullptr;
    }

    // One business with a place, a person and a rule; written before the store opens.
    void plantProjects() const
    {
        QDir().mkpath(path(QStringLiteral("data")));
        QFile file(path(QStringLiteral("data/projects.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"projects":[{"id":"oak","name":"Oak Rentals",
            "places":[{"id":"P1","address":"12 Oak St"}],
            "people":[{"id":"ann","name":"Ann Lee","endpoints":[{"kind":"email","value":"ann@example.com"}],
                       "relationships":[{"projectID":"oak","role":"tenant","place":"P1"}]},
                      {"id":"bo","name":"Bo Park","endpoints":[{"kind":"email","value":"bo@example.com"}],
                       "relationships":[{"projectID":"oak","role":"owner","place":"P1"}]}],
            "playbook":[{"id":"R1","trigger":"leak","action":"Call the plumber"}]}]})");
    }

    std::unique_ptr<FeatureModel> features;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    int picks = 0;
    People::PeopleModel people;
    Routines::BatchApprovals approvals;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<SidebarModel> sidebar;
    ScreenHarness screen;
};

TEST_F(HostedScreens, TodayAndAllJobsFollowTheShell)
{
    screen.waitForFrame();
    ASSERT_TRUE(find("todayGreeting")) << "Today is the first screen";
    ASSERT_TRUE(find("todayRow_B"));
    screen.click(find("todayRow_B"));
    EXPECT_EQ(model->selected(), QStringLiteral("B")) << "a row click selects in the shell";
    model->setSelected(QStringLiteral("C"));
    QObject *today = find("todayGreeting")->parentItem();
    while (today && !today->property("model").isValid())
        today = today->parent();
    ASSERT_TRUE(today);
    EXPECT_EQ(today->property("model").value<QObject *>()->property("selected").toString(), "C")
        << "a key move in the shell moves Today's selection";

    model->showAll(QStringLiteral("needsYou"));
    screen.waitForFrame();
    EXPECT_FALSE(find("todayGreeting")) << "the previous screen is gone";
    ASSERT_TRUE(find("allJobsChip"));
    EXPECT_TRUE(find("allJobsChip")->isVisible()) << "All jobs starts from the shell's Today section";
    ASSERT_TRUE(find("allJobsOpen_A"));
    screen.click(find("allJobsOpen_A"));
    EXPECT_EQ(route(), "loop:A");
}

TEST_F(HostedScreens, TheMainWindowDrawsItsSidebarFirstAndTodayInTheNextFrame)
{
    // The window's first frame has the shell without its screen; Today is made after it, on a turn
    // of its own before the held buttons, and the frame after the last of them shows them all.
    MainWindowController window(*store, *model, *sidebar, {});
    const auto made = [&](const char *name) {
        return ScreenHarness::findInTree(window.window()->contentItem(), QString::fromLatin1(name));
    };
    const auto today = [&] { return made("todayGreeting"); };
    std::optional<bool> todayInFirstFrame;
    QObject::connect(&window, &MainWindowController::firstFrameDrawn, [&] { todayInFirstFrame = today() != nullptr; });
    QSignalSpy screensDrawn(&window, &MainWindowController::screensDrawn);
    window.show();
    ASSERT_TRUE(made("sidebar"));
    EXPECT_FALSE(today()) << "Today is not made before the first frame";
    ASSERT_TRUE(QTest::qWaitFor([&] { return today() != nullptr; }, 60'000));
    EXPECT_FALSE(made("settings")) << "the shown screen is made before the held buttons";
    EXPECT_EQ(screensDrawn.count(), 0);
    ASSERT_TRUE(screensDrawn.wait(60'000));
    ASSERT_TRUE(todayInFirstFrame.has_value());
    EXPECT_FALSE(*todayInFirstFrame);
    ASSERT_TRUE(today()) << "Today is made after the first frame";
    EXPECT_TRUE(today()->isVisible());
    // Whole when drawn (a demo capture is taken then): Today's rows and the selected job's pane,
    // which are made after the screen itself, and the held buttons.
    for (const char *name : {"todayRow_B", "jobPane", "settings", "chatToggle"})
        EXPECT_TRUE(made(name)) << name << " made by the time the screens are drawn";
    EXPECT_EQ(screensDrawn.count(), 1);
}

// Keys typed as the window appears, before Today and the selected job's pane are made, act on
// nothing: the owner has not seen the job they would mark done, snooze or hand to the agent. Once
// the screens are drawn the same key acts.
TEST_F(HostedScreens, KeysTypedBeforeTheScreensAreMadeActOnNoJob)
{
    MainWindowController window(*store, *model, *sidebar, {});
    QSignalSpy screensDrawn(&window, &MainWindowController::screensDrawn);
    const auto type = [&](int key, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window.window(), &press);
    };
    // What the keys asked of the engine (the screens ask C, never checked, to be evaluated, and
    // Today records the owner's look as the window's focus moves).
    const auto asked = [&] {
        QStringList calls = actions.calls;
        calls.removeIf([](const QString &call) {
            return call.startsWith(QLatin1String("reevaluate")) || call == QLatin1String("today seen");
        });
        return calls;
    };
    window.show();
    ASSERT_EQ(model->selected(), QStringLiteral("A"));
    ASSERT_FALSE(ScreenHarness::findInTree(window.window()->contentItem(), QStringLiteral("jobPane")));
    const std::pair<int, const char *> early[] = {
        {Qt::Key_D, "d"}, {Qt::Key_S, "s"}, {Qt::Key_R, "r"}, {Qt::Key_Return, "\r"}, {Qt::Key_J, "j"}};
    for (const auto &[key, text] : early)
        type(key, QString::fromLatin1(text));
    EXPECT_EQ(asked(), QStringList());
    EXPECT_EQ(model->selected(), QStringLiteral("A"));
    EXPECT_EQ(route(), "today");

    ASSERT_TRUE(screensDrawn.wait(60'000));
    type(Qt::Key_D, QStringLiteral("d"));
    EXPECT_EQ(asked(), QStringList{QStringLiteral("DONE A")});
}

TEST_F(HostedScreens, AJobsPageOpensByRouteAndInTodaysDetail)
{
    screen.waitForFrame();
    // Today's detail region is the job page's pane for the selected job, with "Open full window".
    ASSERT_EQ(model->selected(), QStringLiteral("A"));
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job A"; }));
    Job::JobPageModel *pane = jobModel("jobPane");
    ASSERT_TRUE(pane);
    EXPECT_TRUE(shown("jobOpenFull"));
    EXPECT_EQ(text("cardBody"), "On my way");
    model->setSelected(QStringLiteral("B"));
    EXPECT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job B"; }));
    EXPECT_EQ(jobModel("jobPane"), pane) << "one pane for every job Today selects";
    EXPECT_TRUE(screen.waitUntil([&] { return shown("jobComposer"); })) << "no draft waits: the composer";
    screen.click(find("composerFieldInput"));
    EXPECT_TRUE(model->jobInteraction()) << "typing a task is working in the job";
    screen.click(find("jobOpenFull"));
    EXPECT_EQ(route(), "loop:B");

    // The full window's page: the route's job, no "Open full window", every column filled.
    model->open(QStringLiteral("A"));
    screen.waitForFrame();
    EXPECT_FALSE(find("jobPane")) << "Today is gone";
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job A"; }));
    const QPointer<Job::JobPageModel> page = jobModel("jobPage");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->loopId(), "A");
    EXPECT_FALSE(shown("jobOpenFull"));
    EXPECT_TRUE(shown("jobWide"));
    EXPECT_TRUE(shown("jobInspector"));
    EXPECT_TRUE(shown("stepPlan"));
    EXPECT_TRUE(shown("jobRail"));
    EXPECT_TRUE(shown("guideButton")) << "the card's guide button";
    EXPECT_EQ(text("cardHeader"), page->card()->headerText());

    // Editing the draft is the window's job interaction; the composer that went stops counting.
    EXPECT_FALSE(model->jobInteraction());
    screen.click(find("cardEdit"));
    EXPECT_TRUE(model->jobInteraction());

    // A job not checked since its last message asks for it through the window's actions.
    model->open(QStringLiteral("C"));
    screen.waitForFrame();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull()) << "the page of A went with its screen";
    EXPECT_FALSE(model->jobInteraction()) << "a page that goes stops counting";
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job C"; }));
    EXPECT_TRUE(shown("conversationChecking"));
    EXPECT_TRUE(actions.calls.contains("reevaluate C")) << actions.calls.join(", ").toStdString();
}

// Beside the open chat there is no room for a job's pane at 1440 points: Today's list takes the
// whole main column, stays clear of the chat, and a row opens the job's own page; closing the chat
// brings the pane back.
TEST_F(HostedScreens, WithTheChatOpenTodaysListTakesTheWholeWidth)
{
    screen.waitForFrame();
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job A"; })) << "the pane without the chat";
    model->setChatOpen(true);
    screen.waitForFrame();
    ASSERT_TRUE(shown("sideChat"));
    EXPECT_FALSE(shown("todayDetail"));
    EXPECT_FALSE(shown("jobPane"));

    // Everything of the list lies inside the main column, left of the chat's handle.
    QQuickItem *column = find("mainColumn");
    QQuickItem *list = find("todayList");
    QQuickItem *chat = find("sideChat");
    ASSERT_TRUE(column && list && chat);
    const QRectF columnRect = column->mapRectToScene(QRectF(0, 0, column->width(), column->height()));
    const QRectF listRect = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    EXPECT_GT(listRect.width(), columnRect.width() - 80) << "the list spans the column";
    EXPECT_LE(listRect.right(), columnRect.right());
    EXPECT_LE(columnRect.right(), chat->mapToScene(QPointF(0, 0)).x());
    for (const QString &name : {QStringLiteral("todayRow_A"), QStringLiteral("todayRow_B"),
                                QStringLiteral("todayComposer"), QStringLiteral("todayChatToggle")}) {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item) << name.toStdString();
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_GE(rect.left(), columnRect.left()) << name.toStdString();
        EXPECT_LE(rect.right(), columnRect.right()) << name.toStdString() << " reaches under the chat";
    }

    screen.click(find("todayRow_B"));
    EXPECT_EQ(route(), "loop:B") << "with no pane, a row opens the job's page";

    model->navigate("today");
    model->setChatOpen(false);
    screen.waitForFrame();
    EXPECT_TRUE(shown("todayDetail"));
    EXPECT_TRUE(screen.waitUntil([&] { return shown("jobPane"); }));
}

// Today in the smallest window, 1100 × 650: the tiles' titles whole, the composer's hint clear of
// the microphone, the rows inset from the list card's right edge, the work area and the approval
// card's buttons inside the window, and a draft of several paragraphs readable whole in the card;
// with the chat open the greeting stays whole.
TEST_F(HostedScreens, TodayFitsTheSmallestWindow)
{
    Step letter = draft(QStringLiteral("S1"), QStringLiteral("A"));
    letter.body =
        QStringLiteral("Hi Helen,\n\nGarage Door Co. quoted $485 to replace the torsion spring and rollers at "
                       "22 Oak Ave. They can do it Monday. Shall I approve it?\n\nThanks,\nDana");
    store->setSteps({letter});
    ASSERT_TRUE(store->save());
    screen.window()->resize(1100, 650);
    for (QQuickItem *top : screen.window()->contentItem()->childItems())
        top->setSize(QSizeF(1100, 650));
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job A" && shown("approvalCard"); }));
    screen.waitForFrame();
    const auto scene = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    for (const char *queue : {"urgent", "ready", "waiting", "coming"}) {
        QQuickItem *label = find(QStringLiteral("todayTileLabel_") + QLatin1String(queue));
        ASSERT_TRUE(label) << queue;
        EXPECT_FALSE(label->property("truncated").toBool()) << queue << ": " << text(label->objectName()).toStdString();
    }
    QQuickItem *hint = find("todayComposerHint");
    QQuickItem *mic = find("todayMic");
    ASSERT_TRUE(hint && mic);
    EXPECT_FALSE(scene(hint).intersects(scene(mic))) << "the hint lies under the microphone";
    EXPECT_LE(scene(hint).right(), scene(find("todayComposer")).right());

    QQuickItem *row = find("todayRow_A");
    QQuickItem *list = find("todayList");
    ASSERT_TRUE(row && list);
    EXPECT_GE(scene(list).right() - scene(row).right(), 4) << "the row runs into the card's edge";
    EXPECT_GE(scene(row).left() - scene(list).left(), 4);

    EXPECT_LE(scene(find("todayWorkArea")).bottom(), 650) << "the lists and the pane start below the window";
    QQuickItem *approve = find("approveMain");
    ASSERT_TRUE(approve);
    EXPECT_LE(scene(approve).bottom(), 650) << "the approval card's buttons are off-screen";
    // The card's area lies inside the pane, under a conversation that keeps some room.
    QQuickItem *foot = find("conversationFoot");
    QQuickItem *conversation = find("conversationList");
    ASSERT_TRUE(foot && conversation);
    EXPECT_LE(scene(foot).bottom(), scene(find("jobPane")).bottom() + 0.5) << "the card's area runs out of the pane";
    if (conversation->isVisible()) {
        EXPECT_GE(conversation->height(), 40) << "no room left for the conversation";
    }
    for (const char *part : {"cardBubble", "cardStatusTag"}) {
        ASSERT_TRUE(find(part)) << part;
        EXPECT_LE(scene(find(part)).right(), scene(find("jobPane")).right() + 0.5) << part << " runs past the pane";
    }
    // The draft reads whole without scrolling inside the card: its reading box holds all its lines
    // and lies in the card's visible middle.
    QQuickItem *body = find("cardBody");
    QQuickItem *middle = find("cardMiddle");
    ASSERT_TRUE(body && middle && body->parentItem());
    ASSERT_TRUE(screen.waitUntil([&] { return body->implicitHeight() > 100; })) << "the draft is not laid out";
    QQuickItem *box = body->parentItem()->parentItem(); // the reading box's viewport
    ASSERT_TRUE(box);
    EXPECT_LE(body->implicitHeight(), box->height() + 0.5) << "the draft scrolls inside its box";
    const QRectF bodyRect = scene(body);
    EXPECT_GE(bodyRect.top(), scene(middle).top() - 0.5) << "the draft's first lines are scrolled away";
    EXPECT_LE(bodyRect.top() + body->implicitHeight(), scene(middle).bottom() + 0.5)
        << "the draft's last lines are cut";
    EXPECT_LE(scene(middle).bottom(), scene(foot).bottom() + 0.5);
    EXPECT_FALSE(foot->property("interactive").toBool()) << "the card's area scrolls";
    screen.grab(QStringLiteral("today-1100x650"));

    model->setChatOpen(true);
    screen.waitForFrame();
    ASSERT_TRUE(shown("sideChat"));
    QQuickItem *greeting = find("todayGreeting");
    ASSERT_TRUE(greeting);
    EXPECT_FALSE(greeting->property("truncated").toBool()) << text("todayGreeting").toStdString();
    EXPECT_LE(scene(find("todayComposer")).right(), scene(find("mainColumn")).right());
    screen.grab(QStringLiteral("today-chat-1100x650"));
}

// In a 1100-point window (the room the job page has beside the open chat at 1440) the conversation
// column is narrower than a bubble's widest: each bubble, theirs and the owner's, wraps inside the column, left of the
// inspector, with every word of its text inside the bubble.
TEST_F(HostedScreens, InANarrowColumnABubbleWrapsInsideIt)
{
    const QString said =
        QStringLiteral("Estimate attached: $485 to replace the torsion spring and rollers, parts and labour included, "
                       "and the old spring hauled away. I can do Monday.");
    LedgerMessage theirs;
    theirs.conversationID = QStringLiteral("chat-A");
    theirs.at = kNow.addSecs(-300);
    theirs.name = QStringLiteral("Ann Lee");
    theirs.handle = QStringLiteral("ann@example.com");
    theirs.text = said;
    theirs.source = Source::mail;
    theirs.id = LedgerMessage::identifier(theirs.conversationID, theirs.at, theirs.direction, std::nullopt, said);
    LedgerMessage mine = theirs;
    mine.at = kNow.addSecs(-200);
    mine.direction = LedgerMessage::Direction::outbound;
    mine.text = QStringLiteral("Thanks. Monday works: the side door is open from eight, and the code for the gate "
                               "is on the note I sent last week.");
    mine.id = LedgerMessage::identifier(mine.conversationID, mine.at, mine.direction, std::nullopt, mine.text);
    store->messageIndex().insert(theirs);
    store->messageIndex().insert(mine);
    store->editAllLoops([](QList<Loop> &loops) { loops[0].conversationIDs = {QStringLiteral("chat-A")}; });

    model->open(QStringLiteral("A"));
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job A"; }));
    // As narrow as the page beside the open chat: still the wide page with its inspector column.
    screen.window()->resize(1100, 900);
    for (QQuickItem *top : screen.window()->contentItem()->childItems())
        top->setWidth(1100);
    Job::JobPageModel *page = jobModel("jobPage");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->conversation()->rowCount(), 2);
    QStringList ids;
    for (const auto &row : page->conversation()->shownRows())
        ids.append(row.id);
    ASSERT_TRUE(screen.waitUntil([&] { return shown("message_" + ids.first()) && shown("message_" + ids.last()); }));
    screen.waitForFrame();
    ASSERT_TRUE(shown("jobInspectorWide"));

    const auto scene = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    QQuickItem *list = find("conversationList");
    ASSERT_TRUE(list);
    const QRectF column = scene(list);
    const double inspectorLeft = scene(find("jobInspectorWide")).left();
    ASSERT_LT(column.width(), 560 + 28 + 20 + 48) << "the column is narrower than the widest bubble";
    for (const QString &id : ids) {
        QQuickItem *bubble = find("messageBubble_" + id);
        QQuickItem *words = find("messageText_" + id);
        ASSERT_TRUE(bubble && words) << id.toStdString();
        const QRectF box = scene(bubble);
        const QRectF textBox = scene(words);
        EXPECT_GE(box.left(), column.left()) << id.toStdString();
        EXPECT_LE(box.right(), column.right()) << id.toStdString() << " runs out of its column";
        EXPECT_LE(box.right(), inspectorLeft) << id.toStdString() << " runs under the inspector";
        EXPECT_LE(textBox.right(), box.right()) << id.toStdString() << " text runs out of its bubble";
        EXPECT_LE(words->property("contentWidth").toReal(), words->width() + 0.5)
            << id.toStdString() << " text is cut, not wrapped";
        EXPECT_LE(textBox.bottom(), box.bottom()) << id.toStdString();
        EXPECT_GT(words->property("lineCount").toInt(), 1) << id.toStdString() << " wraps";
    }
}

// Another party's bubble stands out from the page around it in both themes, on the job's own page
// and in Today's detail region: as drawn, not only as coloured.
TEST_F(HostedScreens, TheirBubbleStandsOutFromThePage)
{
    LedgerMessage theirs;
    theirs.conversationID = QStringLiteral("chat-A");
    theirs.at = kNow.addSecs(-300);
    theirs.name = QStringLiteral("Ann Lee");
    theirs.handle = QStringLiteral("ann@example.com");
    theirs.text = QStringLiteral("Are you coming today?");
    theirs.source = Source::mail;
    theirs.id =
        LedgerMessage::identifier(theirs.conversationID, theirs.at, theirs.direction, std::nullopt, theirs.text);
    store->messageIndex().insert(theirs);
    store->editAllLoops([](QList<Loop> &loops) { loops[0].conversationIDs = {QStringLiteral("chat-A")}; });

    const auto apart = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    for (const bool full : {false, true}) {
        if (full)
            model->open(QStringLiteral("A"));
        ASSERT_TRUE(
            screen.waitUntil([&] { return text("jobTitle") == "Job A" && shown("messageBubble_" + theirs.id); }));
        for (const bool dark : {false, true}) {
            screen.setDark(dark);
            const QImage image = screen.capture();
            QQuickItem *bubble = find("messageBubble_" + theirs.id);
            ASSERT_TRUE(bubble);
            const QRectF box = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
            const qreal ratio = image.devicePixelRatio();
            const int y = qRound(box.center().y() * ratio);
            const QRgb inside = image.pixel(qRound((box.left() + 4) * ratio), y);
            const QRgb beside = image.pixel(qRound((box.right() + 12) * ratio), y);
            EXPECT_GE(apart(inside, beside), 8)
                << (full ? "the job's page" : "Today's pane") << ", dark " << dark << ": "
                << QColor(inside).name().toStdString() << " on " << QColor(beside).name().toStdString();
        }
    }
    screen.setDark(false);
}

// The stock pickers and the menus they open paint with the theme's colours: dark under the dark
// theme although the desktop's palette here is light.
TEST_F(HostedScreens, StockPickersFollowTheTheme)
{
    QQuickItem *picker = show("loops", {}, "allJobsState");
    ASSERT_TRUE(picker);
    const auto color = [](QObject *owner, const char *role) {
        auto *palette = owner ? owner->property("palette").value<QObject *>() : nullptr;
        return palette ? palette->property(role).value<QColor>() : QColor();
    };
    auto *menu = picker->property("popup").value<QObject *>();
    auto *text = picker->property("contentItem").value<QObject *>();
    ASSERT_TRUE(menu && text);
    const Kit::Theme *theme = Kit::Theme::instance();
    for (const bool dark : {false, true}) {
        screen.setDark(dark);
        screen.waitForFrame();
        EXPECT_EQ(color(picker, "button"), theme->group()) << "dark " << dark;
        EXPECT_EQ(text->property("color").value<QColor>(), theme->ink()) << "dark " << dark;
        ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
        screen.waitForFrame();
        auto *menuBack = menu->property("background").value<QObject *>();
        ASSERT_TRUE(menuBack);
        EXPECT_EQ(menuBack->property("color").value<QColor>(), theme->canvas()) << "dark " << dark;
        EXPECT_EQ(color(picker, "text"), theme->ink()) << "the menu's rows, dark " << dark;
        ASSERT_TRUE(QMetaObject::invokeMethod(menu, "close"));
    }
    screen.setDark(false);
}

TEST_F(HostedScreens, AScreenGoingAwayGivesBackItsModel)
{
    screen.waitForFrame();
    QObject *today = find("todayGreeting");
    while (today && !today->property("model").isValid())
        today = today->parent();
    ASSERT_TRUE(today);
    const QPointer<QObject> todayModel = today->property("model").value<QObject *>();
    ASSERT_TRUE(todayModel);
    model->navigate("routines");
    screen.waitForFrame();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(todayModel.isNull()) << "the Today screen is gone, and its view-model with it";

    EXPECT_NE(model->screenModel("today"), nullptr);
    EXPECT_EQ(model->screenModel("chat"), nullptr) << "a screen without a factory gets none";
    EXPECT_EQ(model->screenModel("nonsense"), nullptr);
}

TEST_F(HostedScreens, PeopleAndBusinessPages)
{
    screen.waitForFrame();
    ASSERT_TRUE(show("people", {}, "peopleSummary"));
    EXPECT_TRUE(find("peopleSummary")->isVisible());
    ASSERT_TRUE(find("personName"));
    const QString first = text("personName");
    EXPECT_EQ(model->peopleSelectionText(), first == "Ann Lee" ? "ann" : "bo") << "the selection is the window's";

    // A person's route is the People screen with that person selected and shown beside the table.
    const QString other = first == "Ann Lee" ? "bo" : "ann";
    const QString otherName = other == "bo" ? "Bo Park" : "Ann Lee";
    model->navigate("person", other);
    ASSERT_TRUE(screen.waitUntil([&] { return text("personName") == otherName; }));
    EXPECT_EQ(model->peopleSelectionText(), other);
    screen.waitForFrame();
    screen.click(find("personHandOff"));
    EXPECT_TRUE(model->palette());
    EXPECT_EQ(model->paletteText(), "Help " + otherName + ": ");
    model->setPalette(false);

    ASSERT_TRUE(show("project", "oak", "projectName"));
    EXPECT_EQ(text("projectName"), "Oak Rentals");
    EXPECT_TRUE(find("projectRuleEdit_R1"));
    screen.click(find("projectHandOff"));
    EXPECT_EQ(model->paletteText(), "For Oak Rentals: ");
    model->setPalette(false);

    // No business with the id: the card stays empty.
    model->navigate("project", "nope");
    screen.waitForFrame();
    QQuickItem *name = find("projectName");
    EXPECT_TRUE(!name || !name->isVisible());
}

// The pages ask the window's ports for their edits, and the edits reach the store: a business's
// rule rewritten in projects.json, a routine's schedule stored, Today's last look asked of the
// engine.
TEST_F(HostedScreens, ThePagesEditTheStoreThroughTheirPorts)
{
    using PolicyKit::RepeatRule;
    PolicyKit::Routine routine(
        QStringLiteral("r1"), QStringLiteral("v1"), QStringLiteral("Running late"),
        PolicyKit::RoutineTrigger{PolicyKit::RoutineTrigger::Repeating{RepeatRule{RepeatRule::Daily{}, 7, 30}}},
        std::nullopt, {QStringLiteral("Reply: On my way")}, {PolicyKit::ActionClass::Draft},
        {PolicyKit::RecipientClass(QStringLiteral("unknown"))}, PolicyKit::Routine::Status::Active, {});
    store->setRoutines({routine});
    ASSERT_TRUE(store->save());
    screen.waitForFrame();

    ASSERT_TRUE(show("project", "oak", "projectName"));
    auto *project = qobject_cast<People::ProjectViewModel *>(modelAround("projectName"));
    ASSERT_TRUE(project);
    project->edit(QStringLiteral("R1"));
    project->setRuleText(QStringLiteral("Call the landlord"));
    project->save();
    EXPECT_EQ(project->error(), "");
    EXPECT_EQ(store->projects().projects.first().playbook.first().action, "Call the landlord");
    EXPECT_TRUE(CorvickTest::readFile(store->filePath(QStringLiteral("projects.json"))).contains("Call the landlord"));

    ASSERT_TRUE(show("routines", {}, "routinesError"));
    auto *routines = qobject_cast<Routines::RoutinesViewModel *>(modelAround("routinesError"));
    ASSERT_TRUE(routines);
    Routines::ScheduleEditorViewModel *editor = routines->editor(QStringLiteral("r1"));
    ASSERT_TRUE(editor);
    editor->load();
    editor->setHour(9);
    editor->save();
    EXPECT_EQ(editor->error(), "");
    const auto *repeating = std::get_if<PolicyKit::RoutineTrigger::Repeating>(&store->routines().first().trigger.value);
    ASSERT_TRUE(repeating);
    EXPECT_EQ(repeating->rule.hour, 9);

    ASSERT_TRUE(show("today", {}, "todayGreeting"));
    auto *today = qobject_cast<Today::TodayViewModel *>(modelAround("todayGreeting"));
    ASSERT_TRUE(today);
    actions.calls.clear();
    today->markSeen();
    EXPECT_EQ(actions.calls, QStringList{"today seen"});
}

// At 1440 points the People table's five columns fit beside the person's page, Channels included;
// beside the open chat the room is less than the columns' least widths, and the table scrolls
// sideways to its last column instead of running under the page.
TEST_F(HostedScreens, PeopleTableColumnsFitOrScrollBesideThePage)
{
    screen.waitForFrame();
    ASSERT_TRUE(show("people", {}, "peopleSummary"));
    ASSERT_TRUE(screen.waitUntil([&] { return find("personName") != nullptr; }));
    const auto scene = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    QQuickItem *table = find("peopleTable");
    QQuickItem *detail = find("peopleDetail");
    ASSERT_TRUE(table && detail);
    const auto lastColumnInside = [&] {
        QQuickItem *header = find("peopleHeader_4");
        QQuickItem *cell = find("peopleCell_0_4");
        if (!header || !cell || !header->isVisible())
            return ::testing::AssertionFailure() << "the Channels column is not shown";
        const QRectF tableRect = scene(table);
        for (const QRectF &rect : {scene(header), scene(cell)}) {
            if (rect.right() > tableRect.right() + 0.5 || rect.right() > scene(detail).left() + 0.5)
                return ::testing::AssertionFailure()
                       << "the Channels column ends at " << rect.right() << ", the table at " << tableRect.right()
                       << ", the page starts at " << scene(detail).left();
        }
        return ::testing::AssertionSuccess();
    };

    EXPECT_GE(detail->width(), 340);
    EXPECT_TRUE(lastColumnInside());
    EXPECT_LE(table->property("contentWidth").toReal(), table->width() + 0.5) << "no sideways scrolling";
    EXPECT_GE(table->property("contentWidth").toReal(), table->width() - 5) << "the columns fill the table";

    // As narrow as the page beside the open chat: still the wide page with its inspector column.
    screen.window()->resize(1100, 900);
    for (QQuickItem *top : screen.window()->contentItem()->childItems())
        top->setWidth(1100);
    screen.waitForFrame();
    table = find("peopleTable");
    detail = find("peopleDetail");
    ASSERT_TRUE(table && detail);
    EXPECT_GE(detail->width(), 340);
    EXPECT_GE(table->width(), 400);
    EXPECT_LE(scene(detail).right(), scene(find("mainColumn")).right() + 0.5) << "the page runs under the chat";
    const qreal content = table->property("contentWidth").toReal();
    ASSERT_GT(content, table->width()) << "below the least widths the table scrolls sideways";
    ASSERT_TRUE(find("peopleTableScroll"));
    EXPECT_LT(find("peopleTableScroll")->property("size").toReal(), 1) << "the sideways scroll bar has room to move";
    EXPECT_EQ(find("peopleTableScroll")->property("policy").toInt(), 2) << "the scroll bar stays shown (AlwaysOn)";
    // No column title draws over the next one (those the table has made: the ones in view).
    int titles = 0;
    for (int column = 0; column < 5; ++column) {
        QQuickItem *title = find(QStringLiteral("peopleHeaderText_%1").arg(column));
        if (!title)
            continue;
        ++titles;
        EXPECT_LE(title->property("contentWidth").toReal(), title->width() - title->property("leftPadding").toReal() -
                                                                title->property("rightPadding").toReal() + 0.5)
            << "column " << column;
    }
    EXPECT_GE(titles, 3);
    table->setProperty("contentX", content - table->width());
    screen.waitForFrame();
    EXPECT_TRUE(lastColumnInside());
}

// The All jobs table's six columns fill the table at 1440 points and beside the open chat's room,
// without sideways scrolling.
TEST_F(HostedScreens, AllJobsColumnsFillTheTable)
{
    screen.waitForFrame();
    for (const int width : {1440, 1100}) {
        screen.window()->resize(width, 900);
        for (QQuickItem *top : screen.window()->contentItem()->childItems())
            top->setWidth(width);
        QQuickItem *table = show("loops", {}, "allJobsTable");
        ASSERT_TRUE(table);
        ASSERT_TRUE(screen.waitUntil([&] { return find("allJobsHeader_5") != nullptr; }));
        screen.waitForFrame();
        const qreal content = table->property("contentWidth").toReal();
        EXPECT_LE(content, table->width() + 0.5) << "no sideways scrolling at " << width;
        EXPECT_GE(content, table->width() - 6) << "the columns fill the table at " << width;
        QQuickItem *last = find("allJobsHeader_5");
        EXPECT_LE(last->mapToScene(QPointF(last->width(), 0)).x(),
                  table->mapToScene(QPointF(table->width(), 0)).x() + 0.5);
        model->navigate("today");
    }
}

// A launch straight into the palette asks for it while the view is being made, before the view is
// in its window (here: when the view's first appearance picks the selection); the sheet still opens.
TEST_F(HostedScreens, APaletteAskedForBeforeTheWindowOpensWithIt)
{
    ShellDestinations::setPaletteScreen(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Kit/Chip.qml")));
    model->setSelected(std::nullopt);
    QObject::connect(
        model.get(), &MainWindowModel::selectionChanged, model.get(),
        [this] { model->openPalette(QStringLiteral("call Ann")); }, Qt::SingleShotConnection);
    ScreenHarness launched;
    ASSERT_TRUE(
        launched.load(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml")),
                      {{"shell", QVariant::fromValue(model.get())}, {"sidebar", QVariant::fromValue(sidebar.get())}},
                      QSize(1440, 900)));
    ASSERT_TRUE(model->palette());
    const auto sheetShown = [&] {
        QQuickItem *sheet =
            ScreenHarness::findInTree(launched.window()->contentItem(), QStringLiteral("paletteScreen"));
        return sheet && sheet->isVisible();
    };
    EXPECT_TRUE(launched.waitUntil(sheetShown)) << "the sheet stays closed";
}

// Under a source card as tall as the one of a first run that reads nothing, Today's job pane stays
// in the window and keeps its room: the pane's "Details" row, conversation and card lie one under
// the other inside the pane, the card's buttons in sight.
TEST_F(HostedScreens, ASourceCardLeavesTheJobPaneItsRoom)
{
    failLocalSources();
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(screen.waitUntil([&] { return shown("sourceCardTitle"); }));
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == "Job A" && shown("approvalCard"); }));
    screen.waitForFrame();
    const auto scene = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const QRectF pane = scene(find("todayDetail"));
    // The card's area (which scrolls when the card is taller than the room left to it).
    const QRectF card = scene(find("conversationFoot"));
    EXPECT_LE(pane.bottom(), 900) << "the card pushes the pane below the window";
    EXPECT_GE(pane.height(), 400) << "the pane is squeezed";
    EXPECT_LE(card.bottom(), pane.bottom()) << "the card runs out of the pane";
    QQuickItem *details = find("jobDetails");
    QQuickItem *list = find("conversationList");
    ASSERT_TRUE(details && list);
    if (details->isVisible() && list->isVisible()) {
        EXPECT_GE(scene(list).top(), scene(details).bottom()) << "the conversation runs over \"Details\"";
        EXPECT_GE(scene(list).height(), 40) << "no room left for the conversation";
    }
    EXPECT_GE(card.top(), scene(details).bottom());
    QQuickItem *approve = find("cardApprove");
    ASSERT_TRUE(approve && approve->isVisible());
    EXPECT_LE(scene(approve).bottom(), card.bottom()) << "the approve button is out of sight";
}

// The smallest window with everything that takes Today's height: the source card of a first run
// that reads nothing and a job whose title wraps to three lines. The pane still shows the newest
// message in the conversation and, without scrolling, the card with its buttons.
TEST_F(HostedScreens, InTheSmallestWindowThePaneKeepsTheConversationAndTheCardsButtons)
{
    failLocalSources();
    const QString title = QStringLiteral("Garage door estimate for the side entrance · 22 Oak Ave, second floor");
    store->editAllLoops([&](QList<Loop> &loops) { loops[0].title = title; });
    ASSERT_TRUE(store->save());
    screen.window()->resize(1100, 650);
    for (QQuickItem *top : screen.window()->contentItem()->childItems())
        top->setSize(QSizeF(1100, 650));
    ASSERT_TRUE(screen.waitUntil([&] { return shown("sourceCardTitle"); }));
    ASSERT_TRUE(screen.waitUntil([&] { return text("jobTitle") == title && shown("approvalCard"); }));
    screen.waitForFrame();
    const auto scene = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    QQuickItem *pane = find("jobPane");
    QQuickItem *list = find("conversationList");
    QQuickItem *foot = find("conversationFoot");
    ASSERT_TRUE(pane && list && foot);
    const QRectF paneRect = scene(pane);
    EXPECT_LE(paneRect.bottom(), 650) << "the pane runs below the window";
    ASSERT_TRUE(list->isVisible());
    EXPECT_GE(list->height(), 80) << "the conversation is a sliver";
    EXPECT_GE(scene(list).top(), scene(find("jobDetails")).bottom());
    EXPECT_FALSE(foot->property("interactive").toBool()) << "the card's area scrolls";
    EXPECT_EQ(foot->property("contentY").toReal(), 0);
    const QRectF footRect = scene(foot);
    EXPECT_LE(footRect.bottom(), paneRect.bottom() + 0.5);
    for (const char *name : {"cardApprove", "cardReject", "cardEdit", "cardApprovalNote"}) {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item && item->isVisible()) << name;
        const QRectF rect = scene(item);
        EXPECT_GE(rect.top(), footRect.top()) << name << " is above the card's area";
        EXPECT_LE(rect.bottom(), footRect.bottom() + 0.5) << name << " is out of sight";
    }
    // What is approved is in sight too: the draft's first line inside the card's visible middle.
    QQuickItem *middle = find("cardMiddle");
    QQuickItem *body = find("cardBody");
    ASSERT_TRUE(middle && body);
    const QRectF middleRect = scene(middle);
    EXPECT_GE(scene(body).top(), middleRect.top() - 0.5) << "the draft is scrolled out of sight";
    EXPECT_LE(scene(body).top() + 18, middleRect.bottom() + 0.5) << "the draft is below the card's visible middle";
    screen.grab(QStringLiteral("today-source-card-1100x650"));
}

TEST_F(HostedScreens, RoutinesAndLearnedPages)
{
    ProposedRule rule;
    rule.id = QStringLiteral("chat:PR1");
    rule.loopID = QStringLiteral("A");
    rule.text = QStringLiteral("Ask the owner first");
    rule.action = QStringLiteral("Text the owner before booking");
    store->setProposedRules({rule});
    ASSERT_TRUE(store->save());
    screen.waitForFrame();

    ASSERT_TRUE(show("routines", {}, "routinesError"));
    EXPECT_FALSE(find("routinesError")->isVisible()) << "nothing failed";

    // A proposed rule is the job page's proposal view, with its own controls.
    ASSERT_TRUE(show("learned", {}, "ruleProposal_chat:PR1"));
    EXPECT_TRUE(find("ruleProposal_chat:PR1")->isVisible());
    EXPECT_EQ(text("ruleProposalText"), "Ask the owner first");
    EXPECT_EQ(model->title(), "What I learned");
}

TEST_F(HostedScreens, SettingsListsTheConnectorsAndRunsSetupAgain)
{
    QDir().mkpath(store->filePath(QStringLiteral("connectors")));
    CorvickTest::writeFile(store->filePath(QStringLiteral("connectors/portal.json")), "{}");
    screen.waitForFrame();
    ASSERT_TRUE(show("settings", {}, "runSetupAgain"));
    QObject *settings = modelAround("runSetupAgain");
    ASSERT_TRUE(settings);
    const QVariantList rows = settings->property("connectorRows").toList();
    ASSERT_EQ(rows.size(), 1) << "the data folder's recipe, listed live";
    EXPECT_EQ(rows[0].toMap().value("title").toString(), "portal");
    EXPECT_EQ(rows[0].toMap().value("state").toString(), "Not valid");
    EXPECT_FALSE(find("noConnectors")->isVisible());
    EXPECT_TRUE(find("slackStatus")) << "the work-apps panel is embedded";

    screen.click(find("runSetupAgain"));
    ASSERT_TRUE(model->showSetup());
    EXPECT_TRUE(model->setupRerun());
    ASSERT_TRUE(screen.waitUntil([&] { return find("stepTitle") && find("stepTitle")->isVisible(); }));
    EXPECT_EQ(store->setupStep(), SetupStep::welcome);
    screen.click(find("setupBack"));
    EXPECT_FALSE(model->showSetup());
    EXPECT_TRUE(find("runSetupAgain")) << "back on Settings";
}

// Settings' buttons are the kit's, in both themes: as tall as "Run setup again" and filled alike.
TEST_F(HostedScreens, SettingsButtonsAreTheKits)
{
    screen.waitForFrame();
    ASSERT_TRUE(show("settings", {}, "runSetupAgain"));
    const auto fill = [](QQuickItem *button) {
        QQuickItem *back = button ? button->property("background").value<QQuickItem *>() : nullptr;
        QQuickItem *rect = back ? ScreenHarness::findInTree(back, QStringLiteral("fill")) : nullptr;
        return rect ? rect->property("color").value<QColor>() : QColor();
    };
    for (const bool dark : {false, true}) {
        screen.setDark(dark);
        screen.waitForFrame();
        QQuickItem *kit = find("runSetupAgain");
        ASSERT_TRUE(fill(kit).isValid());
        for (const QString &name : {QStringLiteral("fix_Messages"), QStringLiteral("openSourceSettings"),
                                    QStringLiteral("openRules"), QStringLiteral("revealDataFolder")}) {
            QQuickItem *button = find(name);
            ASSERT_TRUE(button) << name.toStdString();
            EXPECT_EQ(button->height(), kit->height()) << name.toStdString() << ", dark " << dark;
            EXPECT_EQ(fill(button), fill(kit)) << name.toStdString() << ", dark " << dark;
        }
    }
    screen.setDark(false);
}

TEST_F(HostedScreens, SetupAsksTheDesktopForAFolder)
{
    QDir().mkpath(path(QStringLiteral("notes")));
    screen.waitForFrame();
    ASSERT_TRUE(model->runSetup(QStringLiteral("notes")));
    ASSERT_TRUE(screen.waitUntil([&] { return find("chooseFolder") && find("chooseFolder")->isVisible(); }));
    screen.waitForFrame();
    screen.click(find("chooseFolder"));
    EXPECT_EQ(picks, 1);
    ASSERT_TRUE(screen.waitUntil([&] { return find("vaultSwitch_notes") != nullptr; }))
        << "the chosen folder is offered, switched on";
    EXPECT_TRUE(find("vaultSwitch_notes")->property("checked").toBool());

    // Leaving and coming back builds the flow afresh.
    model->setupBack();
    ASSERT_TRUE(model->runSetup(QStringLiteral("notes")));
    ASSERT_TRUE(screen.waitUntil([&] { return find("chooseFolder") != nullptr; }));
    screen.waitForFrame();
    EXPECT_FALSE(find("vaultSwitch_notes"));
}

TEST_F(HostedScreens, TodayShowsTheCardThatFixesFailingSources)
{
    CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), R"({"imessage": true})");
    store->recordFreshness(QStringLiteral("imessage"),
                           path(QStringLiteral("home/Library/Messages/chat.db: file not found")));
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(screen.waitUntil([&] { return find("sourceCardTitle") && find("sourceCardTitle")->isVisible(); }));
    EXPECT_TRUE(text("sourceCardTitle").contains("Messages")) << text("sourceCardTitle").toStdString();
    EXPECT_FALSE(find("todaySourceCard")->isVisible()) << "the plain line gives way to the card";

    store->recordFreshness(QStringLiteral("imessage"), std::nullopt);
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(screen.waitUntil([&] { return !find("todaySetupCard")->isVisible(); }));
}

} // namespace
} // namespace ScreensTestsFile
