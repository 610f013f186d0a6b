// The hosted screens inside the loaded shell: Today and All jobs come up with their view-models,
// follow the shell's selection and query, and send the owner to a job's page; the job's page comes
// up by route and in Today's detail region.
#include "ShellTestSupport.hpp"

#include "Corvick/App/Screens.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "Corvick/UI/Shell/ShellDestinations.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <gtest/gtest.h>

using namespace ShellTest;
using CorvickTest::ScreenHarness;

namespace {

class HostedScreens : public ShellFixture
{
protected:
    void SetUp() override
    {
        openStore();
        addJobs();
        // A's draft waits on the card, B has none; C's conversation was never checked.
        store->editLoops([](QList<Loop> &loops) { loops[2].conversationIDs = {QStringLiteral("chat-C")}; });
        engine = std::make_unique<Engine>(*store, nullptr, false, EngineParts{});
        ScreenServices services(*store, actions);
        services.engine = engine.get();
        registerScreens(services);
        makeModel();
        sidebar = std::make_unique<SidebarModel>(*store, [] { return kNow; });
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
    EXPECT_EQ(model->screenModel("people"), nullptr) << "a screen without a factory gets none";
    EXPECT_EQ(model->screenModel("nonsense"), nullptr);
}

} // namespace
