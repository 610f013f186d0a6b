// The Today screen and the All jobs page loaded offscreen over a demo data folder: tiles, rows,
// headers, "Clear" and "Open selected" pressed by name, outside text shown literally, the Today
// screen made in steps settling after each, and the review captures.
#include "Corvick/UI/AllJobs/AllJobsViewModel.hpp"
#include "Corvick/UI/Today/TodayViewModel.hpp"

#include "CorvickCore/Demo/DemoSeed.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QQmlComponent>
#include <QQmlIncubationController>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace TodayScreensSmokeTestsFile {
namespace {

using namespace Corvick;
using Corvick::AllJobs::AllJobsViewModel;
using Corvick::Today::TodayViewModel;
using CorvickTest::ScreenHarness;

const QUrl todayUrl(QStringLiteral("qrc:/qt/qml/Corvick/Today/TodayScreen.qml"));
const QUrl allJobsUrl(QStringLiteral("qrc:/qt/qml/Corvick/AllJobs/AllJobsScreen.qml"));
const QTimeZone kZone("America/Chicago");

class ScreensSmoke : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{QDateTime(QDate(2026, 10, 29), QTime(8, 15), kZone)};
    std::unique_ptr<Store> store;
    std::unique_ptr<TodayViewModel> today;
    std::unique_ptr<AllJobsViewModel> allJobs;
    QList<std::pair<QString, bool>> reevaluations;
    ScreenHarness screen;

    void seedDemo()
    {
        DemoSeed::seed({{QStringLiteral("CORVICK_HOME"), path(QStringLiteral("data"))}}, path(QStringLiteral("home")),
                       clock, kZone);
        open();
    }
    void open()
    {
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        TodayViewModel::Options options;
        options.zone = kZone;
        options.fullName = QStringLiteral("Dana Whitfield");
        options.reevaluate = [this](const QString &id, bool force) { reevaluations.append({id, force}); };
        today = std::make_unique<TodayViewModel>(*store, options);
        allJobs = std::make_unique<AllJobsViewModel>(*store, kZone);
    }
    QQuickItem *root = nullptr;

    QQuickItem *item(const QString &name) const { return ScreenHarness::requireInTree(root, name); }
    [[nodiscard]] bool has(const QString &name) const { return ScreenHarness::findInTree(root, name) != nullptr; }
    [[nodiscard]] QString textOf(const QString &name) const { return ScreenHarness::textInTree(root, name); }
};

TEST_F(ScreensSmoke, TodayTilesRowsAndHeader)
{
    seedDemo();
    ASSERT_TRUE(store->isDemoData());
    root = screen.load(todayUrl, {{QStringLiteral("model"), QVariant::fromValue(today.get())}}, {1280, 860});
    ASSERT_TRUE(root);
    EXPECT_TRUE(today->shown());
    EXPECT_EQ(textOf("todayGreeting"), "Good morning, Dana");
    EXPECT_EQ(textOf("todayDateLine"), today->dateLine());
    EXPECT_TRUE(textOf("todayDateLine").startsWith("Thursday, October 29 · "));
    EXPECT_EQ(textOf("todayListTitle"), "Everything open");
    EXPECT_EQ(textOf("todayListTotal").toLongLong(), today->listTotal());
    for (const TodayQueue queue : allTodayQueues()) {
        const QString word = toWord(queue);
        const auto &tile = today->tiles()->tiles().at(allTodayQueues().indexOf(queue));
        EXPECT_EQ(textOf("todayTileLine_" + word), tile.line) << word.toStdString();
        EXPECT_EQ(textOf("todayTileCount_" + word), tile.countText) << word.toStdString();
    }
    screen.grab(QStringLiteral("today"));

    // A tile narrows the list and selects its first job; the header then offers "Show all".
    screen.click(item("todayTile_waiting"));
    EXPECT_EQ(today->filter(), "waiting");
    const QList<Loop> waiting = TodayView::tileJobs(TodayQueue::waiting, today->digest());
    ASSERT_FALSE(waiting.isEmpty());
    EXPECT_EQ(today->selected(), waiting.first().id);
    EXPECT_TRUE(screen.waitUntil([&] { return textOf("todayListTitle") == "Waiting on you"; }));
    EXPECT_EQ(today->detailKind(), "job");
    screen.grab(QStringLiteral("waiting"));

    screen.click(item("todayShowAll"));
    EXPECT_EQ(today->filter(), "");
    EXPECT_EQ(today->selected(), waiting.first().id);

    screen.click(item("todayTile_coming"));
    EXPECT_EQ(today->filter(), "coming");
    screen.grab(QStringLiteral("scheduled"));
    screen.click(item("todayTile_coming"));

    // A row press selects its job; its creation asked for nothing, as demo jobs are fresh or not.
    const QList<Loop> urgent = today->digest().emergencies;
    ASSERT_FALSE(urgent.isEmpty());
    QQuickItem *row = item("todayRow_" + urgent.first().id);
    ASSERT_TRUE(row);
    screen.click(row);
    EXPECT_EQ(today->selected(), urgent.first().id);
    screen.grab(QStringLiteral("leak"));
    for (const auto &request : reevaluations)
        EXPECT_FALSE(request.second);
}

// Incubation driven by hand: each step does the least it can (one binding, one completion).
class StepIncubation : public QQmlIncubationController
{
public:
    void step() { incubateFor(0); }
};

// The main window makes its screens in a Loader, asynchronously, so the window can polish the
// screen between any two steps of its making, before its layouts have placed what they hold.
// Polished after every step, the Today screen settles each time (a polish loop would hold the
// window for good), and once made, its tiles share the row equally, four of them or two beside
// the open chat.
TEST_F(ScreensSmoke, TodayMadeInStepsSettlesAfterEachStep)
{
    seedDemo();
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "beside the chat" : "wide");
        today->setCompact(compact);
        QQmlComponent host(&screen.engine());
        host.setData("import QtQuick\n"
                     "Item {\n"
                     "  property alias loader: loader\n"
                     "  function open(url, model) { loader.setSource(url, { model: model }) }\n"
                     "  Loader { id: loader; anchors.fill: parent; asynchronous: true }\n"
                     "}\n",
                     QUrl());
        QStringList loops;
        // Polishing needs no drawing: a render control drives the window.
        QQuickRenderControl control;
        QQuickWindow window(&control);
        std::unique_ptr<QQuickItem> hostItem(qobject_cast<QQuickItem *>(host.create()));
        ASSERT_TRUE(hostItem) << host.errorString().toStdString();
        hostItem->setParentItem(window.contentItem());
        // The main window's smallest size, less the sidebar.
        hostItem->setSize({876, 650});
        // Left alone, a polish loop never ends. At its first report the screen leaves the window,
        // which ends the polish, and the report fails the test.
        QObject::connect(&screen.engine(), &QQmlEngine::warnings, hostItem.get(), [&](const QList<QQmlError> &errors) {
            for (const QQmlError &error : errors) {
                if (error.description().contains(QStringLiteral("polish()"))) {
                    loops.append(error.toString());
                    hostItem->setParentItem(nullptr);
                }
            }
        });
        StepIncubation incubation;
        screen.engine().setIncubationController(&incubation);
        QMetaObject::invokeMethod(hostItem.get(), "open", Q_ARG(QVariant, todayUrl),
                                  Q_ARG(QVariant, QVariant::fromValue(today.get())));
        // The screen's type loads first, on the loader thread; its making starts after.
        ASSERT_TRUE(screen.waitUntil([&] { return incubation.incubatingObjectCount() > 0; }));
        int steps = 0;
        while (incubation.incubatingObjectCount() > 0 && loops.isEmpty()) {
            incubation.step();
            control.polishItems();
            ++steps;
        }
        screen.engine().setIncubationController(nullptr);
        ASSERT_TRUE(loops.isEmpty()) << "after step " << steps << ":\n" << loops.join('\n').toStdString();
        EXPECT_GT(steps, 1) << "made at once, not in steps";

        root = hostItem.get();
        const QQuickItem *tiles = item(QStringLiteral("todayTile_ready"))->parentItem();
        const int columns = compact ? 2 : 4;
        const qreal width = (tiles->width() - (columns - 1) * 12) / columns;
        EXPECT_GT(width, 100);
        for (const TodayQueue queue : allTodayQueues())
            EXPECT_DOUBLE_EQ(item("todayTile_" + toWord(queue))->width(), width) << toWord(queue).toStdString();
        // The last tile of the first row ends at the row's end.
        const QQuickItem *last = item("todayTile_" + toWord(allTodayQueues().at(columns - 1)));
        EXPECT_DOUBLE_EQ(last->x() + width, tiles->width());
        root = nullptr;
    }
}

TEST_F(ScreensSmoke, TodayFirstRunAndPlaceholder)
{
    open();
    root = screen.load(todayUrl, {{QStringLiteral("model"), QVariant::fromValue(today.get())}}, {1100, 760});
    ASSERT_TRUE(root);
    EXPECT_TRUE(item("todayFirstRun")->isVisible());
    store->setLastCheck(clock.now());
    EXPECT_TRUE(screen.waitUntil([&] { return item("todayDetailPlaceholder")->isVisible(); }));
    screen.click(item("todayTile_ready"));
    EXPECT_TRUE(screen.waitUntil([&] { return has("todayEmptyText"); }));
    EXPECT_EQ(textOf("todayEmptyText"), "Nothing here.");
    screen.grab(QStringLiteral("today-empty"));
}

// A config.json that can't be used is the first thing the screen says: above the failing sources,
// in the body's size, not among the small lines under the top bar.
TEST_F(ScreensSmoke, AnUnusableConfigIsSaidFirst)
{
    open();
    CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), "{\"quo\": true,");
    store->recordFreshness(QStringLiteral("quo"), QStringLiteral("Quo /messages returned HTTP 500"));
    today->refresh();
    const std::optional<QString> problem = store->configProblem();
    ASSERT_TRUE(problem);
    root = screen.load(todayUrl, {{QStringLiteral("model"), QVariant::fromValue(today.get())}}, {1100, 760});
    ASSERT_TRUE(root);
    QQuickItem *banner = item("todayConfigProblem");
    QQuickItem *failing = item("todaySourceCard");
    ASSERT_TRUE(banner && failing);
    ASSERT_TRUE(screen.waitUntil([&] { return banner->isVisible() && failing->isVisible(); }));
    EXPECT_EQ(textOf("todayConfigProblemText"), *problem);
    EXPECT_LT(banner->mapToScene({0, 0}).y(), failing->mapToScene({0, 0}).y());
    EXPECT_FALSE(today->sourceLines().contains(*problem)) << "said once, in its place";
}

TEST_F(ScreensSmoke, OutsideTextIsShownLiterally)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString markup = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:%1/p.png\">").arg(listener.serverPort());
    open();
    Loop loop;
    loop.id = QStringLiteral("J1");
    loop.contact = markup;
    loop.title = markup;
    loop.lastInboundAt = clock.now().addSecs(-600);
    loop.createdAt = loop.updatedAt = loop.lastInboundAt;
    store->setLoops({loop});
    today->refresh();
    root = screen.load(todayUrl, {{QStringLiteral("model"), QVariant::fromValue(today.get())}}, {1100, 760});
    ASSERT_TRUE(root);
    ASSERT_TRUE(screen.waitUntil([&] { return has("todayRow_J1"); }));
    QQuickItem *row = item("todayRow_J1");
    const QList<QQuickItem *> texts = row->findChildren<QQuickItem *>();
    int literal = 0;
    for (QQuickItem *item : texts) {
        if (item->property("text").toString() == markup) {
            EXPECT_EQ(item->property("textFormat").toInt(), 0) << "Text.PlainText";
            ++literal;
        }
    }
    EXPECT_GE(literal, 1);
    screen.waitForFrame();
    screen.waitForFrame();
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_FALSE(listener.waitForNewConnection(0));
}

TEST_F(ScreensSmoke, AllJobsSearchHeadersClearAndOpenSelected)
{
    seedDemo();
    root = screen.load(allJobsUrl, {{QStringLiteral("model"), QVariant::fromValue(allJobs.get())}}, {1100, 700});
    ASSERT_TRUE(root);
    const int total = allJobs->rows()->rowCount();
    ASSERT_GT(total, 1);
    EXPECT_EQ(textOf("allJobsCount"), QString::number(total) + " jobs");
    EXPECT_FALSE(item("allJobsOpenSelected")->isEnabled());
    EXPECT_FALSE(item("allJobsChip")->isVisible());
    screen.grab(QStringLiteral("all-jobs"));

    // The Job header sorts by title; a cell click selects; "Open selected" opens it.
    screen.click(item("allJobsHeader_0"));
    EXPECT_EQ(allJobs->rows()->sortKeys().first().column, 0);
    EXPECT_TRUE(screen.waitUntil([&] { return has("allJobsCell_1_1"); }));
    screen.click(item("allJobsCell_1_1"));
    const QString picked = allJobs->rows()->index(1, 0).data(Corvick::AllJobs::AllJobsModel::JobIDRole).toString();
    EXPECT_EQ(allJobs->selected(), picked);
    EXPECT_TRUE(item("allJobsOpenSelected")->isEnabled());

    // Filtered out of view, the selection still opens.
    screen.click(item("allJobsSearch"));
    screen.type(QStringLiteral("zzzz no such job"));
    EXPECT_TRUE(screen.waitUntil([&] { return allJobs->empty(); }));
    EXPECT_TRUE(item("allJobsEmpty")->isVisible());
    EXPECT_EQ(textOf("allJobsCount"), "0 jobs");
    QSignalSpy opened(allJobs.get(), &AllJobsViewModel::openRequested);
    screen.click(item("allJobsOpenSelected"));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), picked);

    // A Today section: the chip; "Clear" empties everything.
    AllLoopsQuery ready;
    ready.todaySection = QStringLiteral("ready");
    allJobs->setQuery(ready);
    EXPECT_TRUE(screen.waitUntil([&] { return item("allJobsChip")->isVisible(); }));
    EXPECT_EQ(textOf("allJobsChip"), "Today · ready");
    screen.click(item("allJobsClear"));
    EXPECT_EQ(allJobs->query(), AllLoopsQuery());
    EXPECT_TRUE(screen.waitUntil([&] { return textOf("allJobsCount") == QString::number(total) + " jobs"; }));
    EXPECT_EQ(textOf("allJobsSearch"), "");
}

} // namespace
} // namespace TodayScreensSmokeTestsFile
