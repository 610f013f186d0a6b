// The Today view-model over a real store in a temporary data folder: tiles, list entries per
// filter, the detail region, the briefing-sentence run, the last look and re-evaluation requests.
#include "Corvick/UI/Today/TodayViewModel.hpp"

#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayDigestSource.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCoreTests/PresentersTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Corvick_TodayPlugin)

namespace TodayViewModelTestsFile {
namespace {

using namespace PresentersTest;
using Corvick::Today::TodayListItem;
using Corvick::Today::TodayViewModel;

class TodayViewModelTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{kNow};
    std::unique_ptr<Store> store;
    QList<std::pair<QString, bool>> reevaluations;
    std::shared_ptr<GatedWriter> writer;

    void SetUp() override { store = std::make_unique<Store>(path(), clock); }

    std::unique_ptr<TodayViewModel> make(bool withWriter = false)
    {
        TodayViewModel::Options options;
        options.zone = kUTC;
        options.fullName = "Ana Lopez";
        options.reevaluate = [this](const QString &id, bool force) { reevaluations.append({id, force}); };
        // The engine's side of the owner's look at Today, as the window's ShellActions does it.
        options.seen = [this] { JobStoreActions::markTodaySeen(*store); };
        if (withWriter) {
            writer = std::make_shared<GatedWriter>();
            options.writer = writer;
        }
        auto model = std::make_unique<TodayViewModel>(*store, options);
        new QAbstractItemModelTester(model->list(), QAbstractItemModelTester::FailureReportingMode::Fatal, model.get());
        new QAbstractItemModelTester(model->tiles(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                     model.get());
        return model;
    }

    // The digest's fingerprint is worked out once the event loop comes back: waits until it is (and
    // the briefing it decides on has started or not).
    static void settle(const TodayViewModel &model)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.digest().fingerprint.isEmpty(); }));
    }

    static QStringList keys(const TodayViewModel &model)
    {
        QStringList list;
        for (const TodayListItem &item : model.list()->items())
            list.append(item.key);
        return list;
    }
    static const TodayListItem *item(const TodayViewModel &model, const QString &key)
    {
        for (const TodayListItem &entry : model.list()->items())
            if (entry.key == key)
                return &entry;
        return nullptr;
    }
};

Loop readyJob(const QString &id)
{
    return job(id, [](Loop &l) { l.contact = "Ana Lopez"; });
}

Loop scheduledJob(const QString &id, qint64 inSeconds)
{
    return job(id, [inSeconds](Loop &l) {
        l.state = LoopState::promised;
        l.dueAt = at(inSeconds);
    });
}

TEST_F(TodayViewModelTest, TilePressNarrowsSelectsAndWidens)
{
    store->setLoops({readyJob("R1"), readyJob("R2"), scheduledJob("C1", 7200), job("W1")});
    store->setSteps({draft("D1", "R1"), draft("D2", "R2")});
    auto model = make();
    QSignalSpy filterSpy(model.get(), &TodayViewModel::filterChanged);

    model->pressTile("ready");
    EXPECT_EQ(model->filter(), "ready");
    EXPECT_EQ(model->selected(), "R1");
    EXPECT_TRUE(model->tiles()->tiles().at(1).active);
    EXPECT_EQ(model->listTitle(), "Ready to approve");
    EXPECT_EQ(model->listTotal(), 2);

    // The active tile again clears the filter and keeps the selection.
    model->pressTile("ready");
    EXPECT_EQ(model->filter(), "");
    EXPECT_EQ(model->selected(), "R1");
    EXPECT_EQ(model->listTitle(), "Everything open");

    // A queue without jobs: filter set, selection unchanged.
    model->pressTile("urgent");
    EXPECT_EQ(model->filter(), "urgent");
    EXPECT_EQ(model->selected(), "R1");
    // The coming tile selects the first scheduled job.
    model->pressTile("coming");
    EXPECT_EQ(model->selected(), "C1");
    EXPECT_EQ(filterSpy.count(), 4);
    // Anything but a queue word does nothing.
    model->pressTile("Coming");
    EXPECT_EQ(model->filter(), "coming");

    const auto &tiles = model->tiles()->tiles();
    EXPECT_EQ(tiles.at(0).line, "Nothing on fire");
    EXPECT_EQ(tiles.at(0).countText, "0");
    EXPECT_FALSE(tiles.at(0).alarming);
    EXPECT_EQ(tiles.at(1).line, "2 texts");
    EXPECT_EQ(tiles.at(2).accessibleName, "Waiting on you, 1");
    EXPECT_EQ(tiles.at(3).count, 1);
}

// The list's clock moves with every refresh, so the job pane beside it works its times out at the
// same moment ("39m" beside "39m").
TEST_F(TodayViewModelTest, TheListTimeMovesWithEachRefresh)
{
    auto model = make();
    model->refresh();
    EXPECT_EQ(model->listTime(), clock.now());
    QSignalSpy moved(model.get(), &TodayViewModel::listTimeChanged);
    clock.advanceSeconds(8 * 60);
    model->refresh();
    EXPECT_EQ(model->listTime(), clock.now());
    EXPECT_GE(moved.count(), 1);
}

TEST_F(TodayViewModelTest, ComingTileWithoutJobsShowsNoNumber)
{
    auto model = make();
    const auto &coming = model->tiles()->tiles().at(3);
    EXPECT_EQ(coming.countText, "");
    EXPECT_TRUE(coming.twoLines);
    EXPECT_EQ(coming.accessibleName, "Coming up, 0");
    EXPECT_EQ(coming.line, "Nothing scheduled in the next 7 days");
}

TEST_F(TodayViewModelTest, ListEntriesWithoutAFilter)
{
    QList<Loop> loops;
    QList<Step> steps;
    for (int i = 1; i <= 5; ++i) {
        loops.append(readyJob(QStringLiteral("R%1").arg(i)));
        steps.append(draft(QStringLiteral("D%1").arg(i), QStringLiteral("R%1").arg(i)));
    }
    for (int i = 1; i <= 5; ++i)
        loops.append(job(QStringLiteral("T%1").arg(i), LoopState::waitingOnThem));
    loops.append(job("U", [](Loop &l) {
        l.urgency = Urgency::priority;
        l.contact = "Bo";
        l.title = "Bo, the pipe burst";
    }));
    for (int i = 1; i <= 4; ++i)
        loops.append(job(QStringLiteral("H%1").arg(i), [i](Loop &l) {
            l.status = Loop::Status::done;
            l.updatedAt = at(-60 * i);
            l.contact = "Cy";
            l.title = QStringLiteral("Cy, paid invoice %1").arg(i);
        }));
    store->setLoops(loops);
    store->setSteps(steps);
    auto model = make();

    EXPECT_EQ(keys(*model), (QStringList{"header:urgent", "row:urgent:U", "header:ready", "row:ready:R1",
                                         "row:ready:R2", "row:ready:R3", "more:ready", "header:them", "row:them:T1",
                                         "row:them:T2", "row:them:T3", "more:them", "header:handled", "handled"}));
    EXPECT_EQ(item(*model, "header:ready")->count, 5);
    EXPECT_EQ(item(*model, "more:ready")->title, "+2 more");
    EXPECT_EQ(item(*model, "more:ready")->sectionKey, "ready");
    EXPECT_EQ(item(*model, "header:them")->count, 5);
    EXPECT_EQ(item(*model, "handled")->title, "Paid invoice 1 and 3 more");
    EXPECT_EQ(model->listTotal(), 11) << "the list shows the urgent job, five ready and five waiting on others";

    const TodayListItem *urgent = item(*model, "row:urgent:U");
    EXPECT_EQ(urgent->name, "Bo");
    EXPECT_EQ(urgent->mainText, "The pipe burst");
    EXPECT_EQ(urgent->statusText, "No reply · 60 min");
    EXPECT_EQ(urgent->toneFg, "urgent");
    EXPECT_EQ(urgent->time, "1h");
    EXPECT_EQ(item(*model, "row:them:T1")->queue, "");

    QSignalSpy shown(model.get(), &TodayViewModel::showAllRequested);
    model->showAll("ready");
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toString(), "ready");
}

// A 500 once the line had the text: the draft may have gone out, and its row asks whether it did
// rather than calling it ready.
TEST_F(TodayViewModelTest, ADraftThatMayHaveGoneOutAsksWhetherItDid)
{
    store->setLoops({readyJob("R")});
    store->setSteps({draft("D", "R", "failed")});
    store->setSendAttempts({SendAttempt::make(QStringLiteral("D"), 1, std::nullopt, SendOutcome::unknown)});
    auto model = make();
    const TodayListItem *row = item(*model, "row:waiting:R");
    ASSERT_NE(row, nullptr) << keys(*model).join(", ").toStdString();
    EXPECT_EQ(row->statusText, "Did it go out?");
}

TEST_F(TodayViewModelTest, FilteredListsAutoSentLinesAndEmptyTexts)
{
    const QList<Step> steps = {draft("S1", "X", "sent"), draft("S2", "X", "sent")};
    store->setLoops({job("X", LoopState::waitingOnThem)});
    store->setSteps(steps);
    store->setHeldSends({held("A1", "S1", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-7000), at(-60)),
                         held("A2", "S2", HeldSend::Kind::scheduled, HeldSend::State::sent, at(-7000), at(-30))});
    auto model = make();
    // Handled empty and two sent holds: a header with 2 and two lines. The one the owner scheduled
    // went out as he approved it: it is tagged as his scheduled send, never as sent on its own.
    const QStringList all = keys(*model);
    EXPECT_TRUE(all.contains("header:autoSent"));
    EXPECT_EQ(item(*model, "header:autoSent")->count, 2);
    EXPECT_TRUE(all.contains("auto:A1") && all.contains("auto:A2"));
    EXPECT_EQ(item(*model, "auto:A1")->statusText, "Auto-sent");
    EXPECT_EQ(item(*model, "auto:A2")->statusText, "Scheduled");

    model->setFilter("ready");
    EXPECT_EQ(model->listTotal(), 0);
    QStringList filtered = keys(*model);
    EXPECT_EQ(filtered.last(), "empty");
    EXPECT_EQ(item(*model, "empty")->title, "Nothing here.");
    EXPECT_TRUE(filtered.contains("auto:A1"));
    EXPECT_FALSE(filtered.contains("header:them"));

    model->setFilter("coming");
    EXPECT_EQ(item(*model, "empty")->title, "Nothing scheduled in the next 7 days. Times from your texts, email, "
                                            "calendar and your promises show here.");
    model->clearFilter();
    EXPECT_FALSE(keys(*model).contains("empty"));
}

TEST_F(TodayViewModelTest, ComingFilterListsEveryScheduledJobWithoutHeaderOrLink)
{
    QList<Loop> loops;
    for (int i = 1; i <= 5; ++i)
        loops.append(scheduledJob(QStringLiteral("C%1").arg(i), 3600 * i));
    store->setLoops(loops);
    auto model = make();
    model->setFilter("coming");
    EXPECT_EQ(keys(*model),
              (QStringList{"row:coming:C1", "row:coming:C2", "row:coming:C3", "row:coming:C4", "row:coming:C5"}));
    EXPECT_EQ(model->listTotal(), 5);
    const TodayListItem *first = item(*model, "row:coming:C1");
    EXPECT_EQ(first->time, "4 PM");
    EXPECT_FALSE(first->thirdLine.isEmpty());
}

TEST_F(TodayViewModelTest, ChangesMoveOnlyTheirRows)
{
    store->setLoops({readyJob("R1"), readyJob("R2"), job("W1")});
    store->setSteps({draft("D1", "R1"), draft("D2", "R2")});
    auto model = make();
    QSignalSpy resets(model->list(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(model->list(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model->list(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model->list(), &QAbstractItemModel::rowsRemoved);

    QList<Loop> loops = store->loops();
    loops[2].action = "Call the landlord";
    store->setLoops(loops);
    store->setLoops(loops); // two signals in one turn: one refresh
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(item(*model, "row:waiting:W1")->statusText, "Call the landlord");

    // The draft of R2 is sent: R2 leaves the ready group and joins "Waiting on them".
    loops[1].state = LoopState::sent;
    store->setLoops(loops);
    store->setSteps({draft("D1", "R1"), draft("D2", "R2", "sent")});
    model->refresh();
    EXPECT_FALSE(keys(*model).contains("row:ready:R2"));
    EXPECT_TRUE(keys(*model).contains("row:them:R2"));
    EXPECT_GE(removed.count(), 1);
    EXPECT_GE(inserted.count(), 1);
    EXPECT_EQ(resets.count(), 0);

    // Selecting changes the selected role of two rows only.
    changed.clear();
    model->setSelected("R1");
    EXPECT_TRUE(item(*model, "row:ready:R1")->selected);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TodayViewModelTest, TheFirstRunLineNamesOnlyTheSourcesSwitchedOn)
{
    auto model = make();
    struct Case
    {
        bool imessage, quo, mail, calendar;
        QString line;
    };
    const QList<Case> cases{
        {true, true, true, true, "Reading Messages, Quo, Mail and Calendar to find what needs you."},
        {true, true, false, false, "Reading Messages and Quo to find what needs you."},
        {false, true, false, false, "Reading Quo to find what needs you."},
        {false, false, false, false, "Reading your sources to find what needs you."},
    };
    for (const Case &c : cases) {
        Config config;
        config.imessage = c.imessage;
        config.quo = c.quo;
        config.mail = c.mail;
        config.calendar = c.calendar;
        ConfigFile::write(path(), config);
        EXPECT_EQ(model->firstRunLine(), c.line);
    }
}

TEST_F(TodayViewModelTest, DetailRegionAndCalendarLink)
{
    auto model = make();
    EXPECT_EQ(model->detailKind(), "firstRun");
    store->setLastCheck(kNow);
    model->refresh();
    EXPECT_EQ(model->detailKind(), "placeholder");

    const Loop visit = job("V", [](Loop &l) {
        l.state = LoopState::waitingOnThem;
        l.title = "Roof visit";
        l.contact = "Dana Reyes";
        l.startsAt = at(3 * 3600 + 600);
    });
    const Loop meeting = job("M", [](Loop &l) {
        l.source = Source::calendar;
        l.state = LoopState::waitingOnThem;
        l.title = "Roof check with Dana";
        l.startsAt = at(3 * 3600);
    });
    store->setLoops({visit, meeting});
    model->refresh();
    ASSERT_EQ(model->digest().comingLinks.value("V"), "M");
    model->setSelected("V");
    EXPECT_EQ(model->detailKind(), "job");
    EXPECT_EQ(model->calendarLinkText(), "Also on your calendar: Roof check with Dana");
    model->followCalendarLink();
    EXPECT_EQ(model->selected(), "M");

    // The selected job is deleted while shown: the placeholder, and the binding stays.
    store->setLoops({visit});
    model->refresh();
    EXPECT_EQ(model->detailKind(), "placeholder");
    EXPECT_EQ(model->selected(), "M");
    EXPECT_EQ(model->calendarLinkText(), "");
    model->followCalendarLink();
    EXPECT_EQ(model->selected(), "M");
    model->pressRow("M"); // a stale row press selects the id and nothing else happens
    EXPECT_EQ(model->detailKind(), "placeholder");
}

TEST_F(TodayViewModelTest, CompactRowPressAlsoOpensTheFullPage)
{
    store->setLoops({job("W1")});
    auto model = make();
    QSignalSpy opened(model.get(), &TodayViewModel::openFullRequested);
    model->pressRow("W1");
    EXPECT_EQ(opened.count(), 0);
    model->setCompact(true);
    model->pressRow("W1");
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "W1");

    // A screen too narrow for the pane (half a small screen) is compact with the chat closed too.
    model->setCompact(false);
    model->setNarrow(true);
    EXPECT_TRUE(model->compact());
    model->pressRow("W1");
    EXPECT_EQ(opened.count(), 2);
    model->setNarrow(false);
    EXPECT_FALSE(model->compact());
}

TEST_F(TodayViewModelTest, BriefingRunsOncePerFingerprintAndDropsStaleRuns)
{
    store->setLoops({readyJob("R1")});
    store->setSteps({draft("D1", "R1")});
    auto model = make(true);
    settle(*model);
    ASSERT_EQ(writer->pending.size(), 1);
    EXPECT_EQ(model->summarySentence(), "");
    EXPECT_EQ(model->dateLine(), "Wednesday, March 4 · 1 draft is ready, 0 jobs wait on you, and 0 are coming up.");

    // A new fingerprint while the first run is out cancels it.
    clock.advanceSeconds(300);
    store->setLoops({readyJob("R1"), job("W1")});
    model->refresh();
    settle(*model);
    ASSERT_EQ(writer->pending.size(), 2);
    EXPECT_TRUE(writer->tokens[0].isCancelled());
    writer->deliver(0, "Stale sentence.");
    writer->deliver(1, "One draft and one job.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->summarySentence().isEmpty(); }));
    EXPECT_EQ(model->summarySentence(), "One draft and one job.");
    EXPECT_EQ(model->dateLine(), "Wednesday, March 4 · One draft and one job.");

    // The same digest again starts no run.
    model->refresh();
    settle(*model);
    EXPECT_EQ(writer->pending.size(), 2);

    // The screen goes away with a run out: the run ends without touching anything.
    clock.advanceSeconds(300);
    store->setLoops({readyJob("R1")});
    model->refresh();
    settle(*model);
    ASSERT_EQ(writer->pending.size(), 3);
    // While the sentence for the new counts is written, the line gives the counts, never the old sentence.
    EXPECT_EQ(model->dateLine(), "Wednesday, March 4 · 1 draft is ready, 0 jobs wait on you, and 0 are coming up.");
    model.reset();
    EXPECT_TRUE(writer->tokens[2].isCancelled());
    writer->deliver(2, "Late.");
    QCoreApplication::processEvents();
}

// New counts are written at most once in five minutes: between two asks the count sentence stands
// in, counts already written show their sentence at once, and the next ask is for the counts then.
TEST_F(TodayViewModelTest, BriefingIsAskedAtMostOnceInFiveMinutes)
{
    // An empty Today needs no model: the first jobs a moment later are written at once.
    auto model = make(true);
    settle(*model);
    EXPECT_EQ(writer->pending.size(), 0);
    clock.advanceSeconds(10);
    store->setLoops({readyJob("R1")});
    store->setSteps({draft("D1", "R1")});
    model->refresh();
    settle(*model);
    ASSERT_EQ(writer->pending.size(), 1);
    writer->deliver(0, "One draft is ready.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->summarySentence().isEmpty(); }));
    const auto change = [&](const QList<Loop> &loops, qint64 seconds) {
        clock.advanceSeconds(seconds);
        store->setLoops(loops);
        model->refresh();
        settle(*model);
    };
    change({readyJob("R1"), job("W1")}, 20);
    change({readyJob("R1"), job("W1"), job("W2")}, 60);
    EXPECT_EQ(writer->pending.size(), 1);
    EXPECT_EQ(model->summarySentence(), "");
    EXPECT_EQ(model->dateLine(), "Wednesday, March 4 · 1 draft is ready, 2 jobs wait on you, and 0 are coming up.");
    change({readyJob("R1")}, 60);
    EXPECT_EQ(writer->pending.size(), 1);
    EXPECT_EQ(model->summarySentence(), "One draft is ready.") << "the counts written before";
    change({readyJob("R1"), job("W1")}, 159);
    EXPECT_EQ(writer->pending.size(), 1);
    change({readyJob("R1"), job("W1")}, 1);
    ASSERT_EQ(writer->pending.size(), 2) << "five minutes after the last ask";
    change({readyJob("R1"), job("W1"), job("W2")}, 1);
    EXPECT_EQ(writer->pending.size(), 2);
    EXPECT_TRUE(writer->tokens[1].isCancelled()) << "its counts are gone";
}

// The writer is asked once per counts: another digest with the same counts (here a job's new
// title) while the write is out keeps that write, and its sentence shows.
TEST_F(TodayViewModelTest, BriefingForTheSameCountsKeepsTheWriteUnderWay)
{
    store->setLoops({readyJob("R1")});
    store->setSteps({draft("D1", "R1")});
    auto model = make(true);
    settle(*model);
    ASSERT_EQ(writer->pending.size(), 1);
    const auto retitle = [&](const QString &title) {
        QList<Loop> loops = store->loops();
        loops[0].title = title;
        store->setLoops(loops);
        model->refresh();
        settle(*model);
    };
    retitle("Renamed");
    EXPECT_EQ(writer->pending.size(), 1);
    EXPECT_FALSE(writer->tokens[0].isCancelled());
    writer->deliver(0, "One draft is ready.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->summarySentence().isEmpty(); }));
    EXPECT_EQ(model->summarySentence(), "One draft is ready.");
    retitle("Renamed again");
    EXPECT_EQ(writer->pending.size(), 1);
    EXPECT_EQ(model->summarySentence(), "One draft is ready.");
}

// Digests that follow one another within one turn of the event loop: only the last one is
// fingerprinted, and the briefing is asked for that digest alone.
TEST_F(TodayViewModelTest, OnlyTheLatestDigestTakesItsFingerprint)
{
    store->setLoops({readyJob("R1")});
    store->setSteps({draft("D1", "R1")});
    auto model = make(true);
    store->setLoops({readyJob("R1"), job("W1")});
    model->refresh();
    store->setLoops({readyJob("R1"), job("W1"), job("W2")});
    model->refresh();
    EXPECT_TRUE(model->digest().fingerprint.isEmpty());
    settle(*model);
    EXPECT_EQ(model->digest().fingerprint,
              TodayView::briefingFingerprint(TodayBuilder::build(store->loops(), store->steps(),
                                                                 store->freshnessInUse(), store->heldSends(),
                                                                 store->sendAttempts(), store->todayLastSeen(), kNow,
                                                                 TodayBuilder::screenLimit, store->projects(), kUTC),
                                             kNow));
    ASSERT_EQ(writer->pending.size(), 1);
    writer->deliver(0, "One draft and two jobs.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->summarySentence().isEmpty(); }));
    EXPECT_EQ(model->summarySentence(), "One draft and two jobs.");
}

TEST_F(TodayViewModelTest, DemoDataGivesTheCountSentenceWithoutAModel)
{
    ASSERT_TRUE(CorvickTest::writeFile(path("demo-seed.json"), R"({"kind":"corvick-synthetic-preview-v1"})"));
    store = std::make_unique<Store>(path(), clock);
    QList<Loop> loops;
    QList<Step> steps;
    for (int i = 1; i <= 5; ++i) {
        loops.append(readyJob(QStringLiteral("R%1").arg(i)));
        steps.append(draft(QStringLiteral("D%1").arg(i), QStringLiteral("R%1").arg(i)));
    }
    store->setLoops(loops);
    store->setSteps(steps);
    auto model = make(true);
    settle(*model);
    EXPECT_EQ(writer->pending.size(), 0);
    EXPECT_EQ(model->summarySentence(), "5 drafts are ready, 0 jobs wait on you, and 0 are coming up.");
    // No limit of 3, and never the first-run panel.
    EXPECT_TRUE(keys(*model).contains("row:ready:R5"));
    EXPECT_FALSE(keys(*model).contains("more:ready"));
    EXPECT_EQ(model->detailKind(), "placeholder");
}

// A refresh takes the digest over every job and step and announces every text again. The screen
// shows its model right after making it, with the shell's filter: neither takes the digest again,
// while a store change not yet taken does.
TEST_F(TodayViewModelTest, AModelShownAsItIsMadeTakesItsDigestOnce)
{
    store->setLoops({readyJob("R1"), job("W1")});
    store->setSteps({draft("D1", "R1")});
    auto model = make();
    QSignalSpy texts(model.get(), &TodayViewModel::textsChanged);
    model->setShown(true);
    EXPECT_EQ(texts.count(), 0) << "shown as it is made";
    QWindow ours;
    Q_EMIT qGuiApp->focusWindowChanged(&ours);
    EXPECT_EQ(texts.count(), 0) << "its window taking the focus as it opens";

    model->setFilter("ready");
    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(model->listTotal(), 1);
    EXPECT_TRUE(keys(*model).contains("row:ready:R1"));
    EXPECT_FALSE(keys(*model).contains("row:waiting:W1")) << "narrowed to the filter";

    store->setLoops({readyJob("R1"), readyJob("R2"), job("W1")});
    store->setSteps({draft("D1", "R1"), draft("D2", "R2")});
    model->setFilter("");
    EXPECT_TRUE(keys(*model).contains("row:ready:R2")) << "a change not yet taken is taken with the filter";
}

// The window's shared digest, each take handed over by the test.
class HandedDigests : public TodayDigestSource
{
public:
    TodayDigest taken;
    QDateTime at;
    [[nodiscard]] const TodayDigest &digest() const override { return taken; }
    [[nodiscard]] QDateTime digestTime() const override { return at; }
    [[nodiscard]] bool taking() const override { return false; }
    void takeSoon() override {}
};

// The sidebar and the tray show a take as it is announced: Today's rows and counts come in the same
// turn, never a frame after theirs.
TEST_F(TodayViewModelTest, ATakeOfTheSharedDigestShowsAsItIsAnnounced)
{
    const auto taken = [&](const QList<Loop> &loops, const QList<Step> &steps) {
        return TodayBuilder::build(loops, steps, {}, {}, {}, std::nullopt, kNow, 3, ProjectIndex(), kUTC,
                                   TodayBuilder::Fingerprint::skipped);
    };
    HandedDigests digests;
    digests.at = kNow;
    digests.taken = taken({readyJob("R1")}, {draft("D1", "R1")});
    TodayViewModel::Options options;
    options.zone = kUTC;
    options.digests = &digests;
    TodayViewModel model(*store, options);
    ASSERT_EQ(model.listTotal(), 1);

    digests.taken = taken({readyJob("R1"), readyJob("R2")}, {draft("D1", "R1"), draft("D2", "R2")});
    Q_EMIT digests.changed();
    EXPECT_EQ(model.listTotal(), 2);
    EXPECT_TRUE(keys(model).contains("row:ready:R2"));
}

TEST_F(TodayViewModelTest, LastSeenOnFocusLossAndWhenHidden)
{
    auto model = make();
    model->setShown(true);
    EXPECT_FALSE(store->todayLastSeen());
    QWindow ours;
    Q_EMIT qGuiApp->focusWindowChanged(&ours);
    EXPECT_FALSE(store->todayLastSeen());
    clock.advanceSeconds(60);
    Q_EMIT qGuiApp->focusWindowChanged(nullptr);
    EXPECT_EQ(store->todayLastSeen(), at(60));
    {
        // Saved: a store opened again reads it.
        model.reset();
        store.reset();
        Store again(path(), clock);
        EXPECT_EQ(again.todayLastSeen(), at(60));
    }
    store = std::make_unique<Store>(path(), clock);
    model = make();
    model->setShown(true);
    clock.advanceSeconds(60);
    model->setShown(false);
    EXPECT_EQ(store->todayLastSeen(), at(120));
    // Hidden: focus changes record nothing.
    clock.advanceSeconds(60);
    Q_EMIT qGuiApp->focusWindowChanged(&ours);
    Q_EMIT qGuiApp->focusWindowChanged(nullptr);
    EXPECT_EQ(store->todayLastSeen(), at(120));
}

TEST_F(TodayViewModelTest, ReadOnlyStoreKeepsTheLastLookInMemoryOnly)
{
    store->setLoops({job("W1")});
    ASSERT_TRUE(store->save());
    const QByteArray before = CorvickTest::readFile(path("corvick.db"));
    store->block("test: read-only");
    auto model = make();
    model->markSeen();
    EXPECT_EQ(store->todayLastSeen(), kNow);
    EXPECT_EQ(CorvickTest::readFile(path("corvick.db")), before);
}

TEST_F(TodayViewModelTest, RowsAskForReevaluationOnlyWhenStale)
{
    Loop stale = job("S", [](Loop &l) { l.conversationIDs = {"C1"}; });
    store->setLoops({stale, job("F")});
    auto model = make();
    EXPECT_EQ(item(*model, "row:waiting:S")->mainText, "Checking latest…");
    EXPECT_EQ(item(*model, "row:waiting:S")->statusText, "Checking latest…");
    EXPECT_FALSE(item(*model, "row:waiting:S")->fresh);
    model->rowShown("S");
    model->rowShown("F");
    model->rowShown("gone");
    ASSERT_EQ(reevaluations.size(), 1);
    EXPECT_EQ(reevaluations.at(0), std::make_pair(QString("S"), false));
}

TEST_F(TodayViewModelTest, GreetingAndSourceLines)
{
    SourceFreshness mail;
    mail.id = "mail";
    SourceFreshness messages;
    messages.id = "imessage";
    messages.lastSuccessAt = at(-60);
    messages.collectionNote = "Only the last 30 days";
    SourceFreshness quo;
    quo.id = "quo";
    quo.lastError = "Quo couldn’t be checked.";
    store->setFreshness({mail, messages, quo});
    CorvickTest::writeFile(store->filePath("config.json"), R"({"mail": true, "imessage": true})");
    auto model = make();
    EXPECT_EQ(model->greeting(), "Good afternoon, Ana");
    EXPECT_TRUE(model->sourceLines().contains("Only the last 30 days"));
    EXPECT_TRUE(model->sourceLines().contains("Mail · waiting for a fresh check"));
    EXPECT_EQ(model->failingSources(), QStringList{"Quo"});
    EXPECT_EQ(model->scanBriefing(), "");
    Observation person;
    person.kind = Observation::Kind::person;
    person.status = Observation::Status::provisional;
    store->setObservations({person});
    ScanState scan;
    scan.finishedAt = kNow;
    store->scanState() = scan;
    model->refresh();
    EXPECT_EQ(model->scanBriefing(), "Found 1 person and 0 projects. Review.");
    clock.advanceSeconds(3 * 3600);
    model->setShown(true);
    EXPECT_EQ(model->greeting(), "Good evening, Ana");
}

// A source switched off in config.json shows no problem card and no waiting line, however its
// stored record reads; switched on, the same record raises both.
TEST_F(TodayViewModelTest, ASourceSwitchedOffRaisesNoFailure)
{
    SourceFreshness calendar;
    calendar.id = "calendar";
    calendar.lastError = "Calendar: no such file";
    SourceFreshness mail;
    mail.id = "mail";
    store->setFreshness({calendar, mail});
    const struct
    {
        const char *config;
        QStringList failing;
        bool waitingLine;
    } cases[] = {
        {R"({"calendar": true, "mail": true})", {"Calendar"}, true},
        {R"({"calendar": false, "mail": false})", {}, false},
    };
    for (const auto &row : cases) {
        CorvickTest::writeFile(store->filePath("config.json"), row.config);
        auto model = make();
        EXPECT_EQ(model->failingSources(), row.failing) << row.config;
        EXPECT_EQ(model->sourceLines().contains("Mail · waiting for a fresh check"), row.waitingLine) << row.config;
    }
}

} // namespace
} // namespace TodayViewModelTestsFile
