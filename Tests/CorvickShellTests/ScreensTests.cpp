// The hosted screens inside the loaded shell: Today and All jobs come up with their view-models,
// follow the shell's selection and query, and send the owner to a job's page.
#include "ShellTestSupport.hpp"

#include "Corvick/App/Screens.hpp"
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
        registerScreens(*store, actions);
        makeModel();
        sidebar = std::make_unique<SidebarModel>(*store, [] { return kNow; });
        ASSERT_TRUE(screen.load(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml")),
                                {{"shell", QVariant::fromValue(model.get())},
                                 {"sidebar", QVariant::fromValue(sidebar.get())}},
                                QSize(1440, 900)));
    }
    void TearDown() override { ShellDestinations::clear(); }

    QQuickItem *find(const QString &name) const { return ScreenHarness::findInTree(screen.window()->contentItem(), name); }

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
