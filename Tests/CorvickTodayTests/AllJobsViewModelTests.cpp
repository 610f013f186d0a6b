// The All jobs page over a real store: menus, the Today chip, "Clear", the header sort cycle, the
// footer and "Open selected" with the selection filtered out of view.
#include "Corvick/UI/AllJobs/AllJobsViewModel.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCoreTests/PresentersTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Corvick_AllJobsPlugin)

namespace AllJobsViewModelTestsFile {
namespace {

using namespace PresentersTest;
using Corvick::AllJobs::AllJobsModel;
using Corvick::AllJobs::AllJobsViewModel;

class AllJobsTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{kNow};
    std::unique_ptr<Store> store;
    std::unique_ptr<AllJobsViewModel> page;

    void SetUp() override { store = std::make_unique<Store>(path(), clock); }

    void open()
    {
        page = std::make_unique<AllJobsViewModel>(*store, kUTC);
        new QAbstractItemModelTester(page->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal, page.get());
        new QAbstractItemModelTester(page->jobs(), QAbstractItemModelTester::FailureReportingMode::Fatal, page.get());
    }

    [[nodiscard]] QStringList shown() const
    {
        QStringList ids;
        for (int row = 0; row < page->rows()->rowCount(); ++row)
            ids.append(page->rows()->index(row, 0).data(AllJobsModel::JobIDRole).toString());
        return ids;
    }

    static QStringList tags(const QVariantList &choices)
    {
        QStringList list;
        for (const QVariant &choice : choices)
            list.append(choice.toMap().value("tag").toString());
        return list;
    }
    static QStringList labels(const QVariantList &choices)
    {
        QStringList list;
        for (const QVariant &choice : choices)
            list.append(choice.toMap().value("label").toString());
        return list;
    }
};

Loop titled(const QString &id, const QString &title, const QString &contact, qint64 updatedAgo)
{
    return job(id, [&](Loop &l) {
        l.title = title;
        l.contact = contact;
        l.updatedAt = at(-updatedAgo);
    });
}

TEST_F(AllJobsTest, EmptyStore)
{
    open();
    EXPECT_TRUE(page->empty());
    EXPECT_EQ(page->footer(), "0 jobs");
    EXPECT_EQ(labels(page->personChoices()), QStringList{"All persons"});
    EXPECT_EQ(labels(page->sourceChoices()), QStringList{"All sources"});
    EXPECT_EQ(labels(page->projectChoices()), QStringList{"All projects"});
    EXPECT_EQ(labels(page->stateChoices()),
              (QStringList{"All states", "Needs you", "Working", "Needs input", "Ready for you", "Sent",
                           "Waiting on them", "Promised", "Done"}));
    EXPECT_EQ(tags(page->stateChoices()).at(1), "needsYou");
}

// A row found by id is the row the job is on, through removals, moves and insertions.
TEST_F(AllJobsTest, RowsFoundByIdFollowEveryChangeOfTheJobs)
{
    store->setLoops({job("A"), job("B"), job("C"), job("D")});
    open();
    const QList<QStringList> lists = {{"D", "B", "A", "C"}, {"B", "E", "C"}, {"F", "C", "B", "E", "A"}, {}};
    for (const QStringList &ids : lists) {
        QList<Loop> loops;
        for (const QString &id : ids)
            loops.append(job(id));
        store->setLoops(loops);
        page->refresh();
        const AllJobsModel &model = *page->jobs();
        ASSERT_EQ(model.rowCount(), ids.size());
        for (int row = 0; row < ids.size(); ++row)
            EXPECT_EQ(model.rowOfID(ids.at(row)), row) << ids.join(',').toStdString();
        for (const QString gone : {"A", "B", "C", "D", "E", "F"}) {
            if (!ids.contains(gone)) {
                EXPECT_EQ(model.rowOfID(gone), -1) << ids.join(',').toStdString();
            }
        }
    }
}

// Jobs past the last row go in as one insertion: a view told of 50,000 insertions one by one lays
// itself out 50,000 times.
TEST_F(AllJobsTest, NewJobsAfterTheLastRowGoInAtOnce)
{
    store->setLoops({job("A"), job("B")});
    open();
    QSignalSpy inserted(page->jobs(), &QAbstractItemModel::rowsInserted);
    store->setLoops({job("A"), job("C"), job("B"), job("D"), job("E")});
    page->refresh();
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1); // C, between the two
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 3); // D and E, together
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 4);
    for (const auto &[id, row] : {std::pair{"A", 0}, {"C", 1}, {"B", 2}, {"D", 3}, {"E", 4}})
        EXPECT_EQ(page->jobs()->rowOfID(id), row) << id;
}

TEST_F(AllJobsTest, MenusListDistinctValuesInCodePointOrder)
{
    const QString composed = QString::fromUtf8("\u00C9lise");
    const QString decomposed = QString::fromUtf8("E\u0301lise");
    QList<Loop> loops = {titled("1", "a", "bob", 0),      titled("2", "b", "Ann", 0), titled("3", "c", composed, 0),
                         titled("4", "d", decomposed, 0), titled("5", "e", "Ann", 0), titled("6", "f", "Zed", 0)};
    const Source sources[] = {Source::slack, Source::imessage, Source::mail,
                              Source::quo,   Source::calendar, Source::basecamp};
    for (int i = 0; i < 6; ++i)
        loops[i].source = sources[i];
    loops[5].status = Loop::Status::done; // done jobs count too
    store->setLoops(loops);
    Project rentals;
    rentals.id = "rentals";
    rentals.name = "Rentals";
    Project office;
    office.id = "office";
    office.name = "Office";
    store->editableProjects().projects = {rentals, office};
    open();
    EXPECT_EQ(labels(page->personChoices()), (QStringList{"All persons", "Ann", "Zed", "bob", composed}));
    EXPECT_EQ(labels(page->sourceChoices()),
              (QStringList{"All sources", "Basecamp", "Calendar", "Messages", "Mail", "Quo", "Slack"}));
    EXPECT_EQ(tags(page->sourceChoices()),
              (QStringList{"", "basecamp", "calendar", "imessage", "mail", "quo", "slack"}));
    EXPECT_EQ(labels(page->projectChoices()), (QStringList{"All projects", "Rentals", "Office"}));
    EXPECT_EQ(tags(page->projectChoices()), (QStringList{"", "rentals", "office"}));
}

// A typed task is stored with the default source; its row names where it came from, the owner.
TEST_F(AllJobsTest, ATypedTaskIsNoMessage)
{
    Loop typed = titled("T", "Order filters", "", 0);
    typed.origin = LoopOrigin::composer;
    store->setLoops({typed, titled("M", "Faucet", "Ray", 1)});
    open();
    QMap<QString, QString> sourceOf;
    for (int row = 0; row < page->rows()->rowCount(); ++row) {
        const QModelIndex index = page->rows()->index(row, 0);
        sourceOf.insert(index.data(AllJobsModel::JobIDRole).toString(),
                        index.data(AllJobsModel::SourceNameRole).toString());
    }
    EXPECT_EQ(sourceOf.value("T"), "Task");
    EXPECT_EQ(sourceOf.value("M"), "Messages");
}

TEST_F(AllJobsTest, FiltersChipClearAndFooter)
{
    Loop rentalJob = titled("1", "Leaky sink", "Ann", 0);
    rentalJob.projectID = "rentals";
    store->setLoops({rentalJob, titled("2", "Invoice", "Bo", 60), job("3", LoopState::waitingOnThem)});
    store->setSteps({draft("D", "2")});
    open();
    EXPECT_EQ(page->footer(), "3 jobs");
    EXPECT_EQ(page->jobs()->rows().at(0).project, "RENTALS");
    EXPECT_EQ(page->jobs()->rows().at(1).project, "Unfiled");
    EXPECT_EQ(page->jobs()->rows().at(1).updated, "Mar 4, 2:59 PM");

    page->setProject("rentals");
    EXPECT_EQ(shown(), QStringList{"1"});
    EXPECT_EQ(page->footer(), "1 jobs");
    page->setProject("");
    // Text across the joining space, any case, as typed.
    page->setText("ann LEAKY");
    EXPECT_EQ(shown(), QStringList{"1"});
    page->setText("ann  leaky");
    EXPECT_TRUE(page->empty());

    // From Today's "Show all": the chip and only that section's jobs; "Clear" empties everything.
    AllLoopsQuery ready;
    ready.todaySection = "ready";
    page->setQuery(ready);
    EXPECT_EQ(page->chipText(), "Today · ready");
    EXPECT_EQ(shown(), QStringList{"2"});
    QSignalSpy changed(page.get(), &AllJobsViewModel::queryChanged);
    page->clear();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page->query(), AllLoopsQuery());
    EXPECT_EQ(page->chipText(), "");
    EXPECT_EQ(shown().size(), 3);
}

TEST_F(AllJobsTest, HeaderSortCycle)
{
    store->setLoops({titled("a", "Job 10", "bo", 300), titled("b", "job 9", "Ann", 100),
                     titled("c", "Job 9", "ann", 200), titled("d", "Alpha", "Cy", 100)});
    open();
    // Newest first; ties keep store order.
    EXPECT_EQ(shown(), (QStringList{"b", "d", "c", "a"}));
    page->sortBy(AllJobsModel::JobColumn);
    // Numbers by value, case ignored; equal titles fall back to the newest first.
    EXPECT_EQ(shown(), (QStringList{"d", "b", "c", "a"}));
    page->sortBy(AllJobsModel::JobColumn);
    EXPECT_EQ(shown(), (QStringList{"a", "b", "c", "d"}));
    // Person first: "Ann" and "ann" tie, then the titles (a tie too), then newest first.
    page->sortBy(AllJobsModel::PersonColumn);
    EXPECT_EQ(shown(), (QStringList{"b", "c", "a", "d"}));
    // Columns that do not sort change nothing.
    page->sortBy(AllJobsModel::StateColumn);
    EXPECT_EQ(shown(), (QStringList{"b", "c", "a", "d"}));
    // Updated comes back to the front keeping its direction, then turns round.
    page->sortBy(AllJobsModel::UpdatedColumn);
    EXPECT_EQ(page->rows()->sortKeys().first().order, Qt::DescendingOrder);
    EXPECT_EQ(shown(), (QStringList{"b", "d", "c", "a"}));
    page->sortBy(AllJobsModel::UpdatedColumn);
    EXPECT_EQ(shown(), (QStringList{"a", "c", "b", "d"}));
    EXPECT_EQ(page->rows()->sortKeys().size(), 3);
}

TEST_F(AllJobsTest, OpenSelectedWithTheSelectionFilteredOut)
{
    store->setLoops({titled("1", "Leaky sink", "Ann", 0), titled("2", "Invoice", "Bo", 60)});
    open();
    EXPECT_FALSE(page->canOpenSelected());
    page->selectRow(1);
    EXPECT_EQ(page->selected(), "2");
    EXPECT_EQ(page->selectedRow(), 1);
    page->setText("sink");
    EXPECT_EQ(page->selectedRow(), -1);
    EXPECT_TRUE(page->canOpenSelected());
    QSignalSpy opened(page.get(), &AllJobsViewModel::openRequested);
    page->openSelected();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "2");
    page->open("1");
    EXPECT_EQ(opened.at(1).at(0).toString(), "1");
    // A selection made elsewhere shows as the selected row.
    page->setText("");
    page->setSelected("1");
    EXPECT_EQ(page->selectedRow(), 0);
}

TEST_F(AllJobsTest, StoreChangesUpdateRowsWithoutAReset)
{
    store->setLoops({titled("1", "Leaky sink", "Ann", 0), titled("2", "Invoice", "Bo", 60)});
    open();
    QSignalSpy resets(page->jobs(), &QAbstractItemModel::modelReset);
    QList<Loop> loops = store->loops();
    loops[1].title = "Invoice 2";
    loops.append(titled("3", "New", "Cy", 0));
    loops.removeFirst();
    store->setLoops(loops);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->footer() == "2 jobs" && shown().contains("3"); }));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(page->jobs()->rows().at(0).title, "Invoice 2");
    EXPECT_EQ(labels(page->personChoices()), (QStringList{"All persons", "Bo", "Cy"}));
}

} // namespace
} // namespace AllJobsViewModelTestsFile
