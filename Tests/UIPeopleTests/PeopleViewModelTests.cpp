// The People screen's view-model over a real store: the directory's rows and menus, the search
// and filters, the selection rules, the empty states and summary, and the "Last contact" words.
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/People/PeopleViewModel.hpp"
#include "CorvickCore/People/StorePeopleActions.hpp"

#include "PeopleWorld.hpp"

#include <QAbstractItemModelTester>
#include <QVariantMap>

namespace PeopleViewModelTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::People;
using namespace PeopleWorld;

QStringList tags(const QVariantList &choices)
{
    QStringList out;
    for (const QVariant &choice : choices)
        out.append(choice.toMap().value(QStringLiteral("tag")).toString());
    return out;
}

class PeopleScreenModel : public World
{
public:
    PeopleModel people;
    std::unique_ptr<PeopleViewModel> vm;
    std::unique_ptr<QAbstractItemModelTester> tableTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;

    void make()
    {
        vm = std::make_unique<PeopleViewModel>(*store, people, *features, std::make_shared<StorePeopleActions>(*store),
                                               kNewYork);
        tableTester = std::make_unique<QAbstractItemModelTester>(vm->table(),
                                                                 QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxyTester = std::make_unique<QAbstractItemModelTester>(vm->rows(),
                                                                 QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    const QString seen = QStringLiteral("seen:phone:5550100999");
};

TEST_F(PeopleScreenModel, RowsMenusFiltersAndSummary)
{
    make();
    vm->shown();
    // Open jobs first (Ann has J1, the stranger J3), then by contact, then by name.
    EXPECT_EQ(vm->visibleIDs(), (QStringList{seen, "ann", "bo", "cy"}));
    EXPECT_EQ(vm->selection(), seen);
    EXPECT_EQ(vm->detailKind(), "seen");
    EXPECT_EQ(vm->summary(), "4 people · 2 with open jobs");
    EXPECT_EQ(tags(vm->businessChoices()), (QStringList{"", "oak", "elm"}));
    EXPECT_EQ(vm->businessChoices().first().toMap().value("label"), "All businesses");
    EXPECT_EQ(tags(vm->roleChoices()), (QStringList{"", "customer", "owner", "tenant", "vendor"}));
    EXPECT_EQ(vm->roleChoices().first().toMap().value("label"), "All roles");

    // Each open-jobs choice says what it lists: the one that filters nothing makes no claim
    // about open jobs.
    const struct
    {
        const char *label;
        QStringList rows;
    } openJobs[] = {{"All people", {seen, "ann", "bo", "cy"}},
                    {"With open jobs", {seen, "ann"}},
                    {"Without open jobs", {"bo", "cy"}}};
    ASSERT_EQ(vm->openJobsChoices().size(), qsizetype(std::size(openJobs)));
    for (qsizetype i = 0; i < vm->openJobsChoices().size(); ++i) {
        const QVariantMap choice = vm->openJobsChoices().at(i).toMap();
        vm->setOpenJobs(choice.value("tag").toString());
        EXPECT_EQ(choice.value("label"), openJobs[i].label);
        EXPECT_EQ(vm->visibleIDs(), openJobs[i].rows) << openJobs[i].label;
    }
    vm->setOpenJobs(QString());
    vm->setSelection(seen);

    // "Without open jobs": the role menu still lists every role of the directory.
    vm->setOpenJobs(QStringLiteral("no"));
    EXPECT_EQ(vm->visibleIDs(), (QStringList{"bo", "cy"}));
    EXPECT_EQ(tags(vm->roleChoices()), (QStringList{"", "customer", "owner", "tenant", "vendor"}));
    // The selected row was filtered away: the first visible row takes its place and stays after.
    EXPECT_EQ(vm->selection(), "bo");
    EXPECT_EQ(vm->detailKind(), "person");
    EXPECT_EQ(vm->person()->name(), "Bo Park");
    vm->setOpenJobs(QString());
    EXPECT_EQ(vm->selection(), "bo");

    // Blanks match everything; a search that matches nothing empties the selection.
    vm->setText(QStringLiteral("  \n "));
    EXPECT_EQ(vm->visibleIDs().size(), 4);
    vm->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(vm->empty());
    EXPECT_EQ(vm->emptyTitle(), "No matching people");
    EXPECT_EQ(vm->emptyMessage(), "Try another search or clear the filters.");
    EXPECT_EQ(vm->selection(), "");
    EXPECT_EQ(vm->detailKind(), "none");
    EXPECT_EQ(vm->summary(), "0 people · 0 with open jobs");
    // Three digits find the stranger by phone, whatever the punctuation.
    vm->setText(QStringLiteral("0-0999"));
    EXPECT_EQ(vm->visibleIDs(), QStringList{seen});

    // "Clear" after sorting by "Last contact" brings back the directory's order.
    vm->clear();
    vm->sortBy(PeopleTableModel::LastContactColumn);
    EXPECT_EQ(vm->visibleIDs().last(), seen);
    vm->clear();
    EXPECT_EQ(vm->visibleIDs(), (QStringList{seen, "ann", "bo", "cy"}));
    EXPECT_EQ(vm->text(), "");
}

TEST_F(PeopleScreenModel, RequestsSelectTheirRowAndClearTheFilters)
{
    make();
    vm->shown();
    vm->sortBy(PeopleTableModel::NameColumn);
    vm->setRole(QStringLiteral("vendor"));
    vm->setText(QStringLiteral("Cy"));
    ASSERT_EQ(vm->visibleIDs(), QStringList{"cy"});

    // No row for the request: the search, the filters and the selection stay.
    vm->setRequestedID(QStringLiteral("nobody"));
    EXPECT_EQ(vm->role(), "vendor");
    EXPECT_EQ(vm->selection(), "cy");

    // A seen address: its row is selected, the query emptied, the sort kept.
    vm->setRequestedID(seen);
    EXPECT_EQ(vm->selection(), seen);
    EXPECT_EQ(vm->role(), "");
    EXPECT_EQ(vm->text(), "");
    // By name: the stranger's number (its punctuation first) before the letters.
    EXPECT_EQ(vm->visibleIDs(), (QStringList{seen, "ann", "bo", "cy"}));
    ASSERT_TRUE(vm->seen());
    EXPECT_EQ(vm->seen()->rowID(), seen);

    // A request by the address behind a known person selects that person's row.
    vm->setRequestedID(QStringLiteral("phone:5550100101"));
    EXPECT_EQ(vm->selection(), "ann");
    EXPECT_EQ(vm->detailKind(), "person");
}

TEST_F(PeopleScreenModel, AnEmptyStoreSaysSo)
{
    open(false);
    make();
    vm->shown();
    EXPECT_TRUE(vm->empty());
    EXPECT_EQ(vm->emptyTitle(), "No people yet");
    EXPECT_EQ(vm->summary(), "0 people · 0 with open jobs");
    EXPECT_EQ(vm->selection(), "");
}

TEST_F(PeopleScreenModel, ASeenAddressRowShowsItsColumns)
{
    make();
    vm->shown();
    const int before = vm->table()->rowOfID(seen);
    ASSERT_GE(before, 0);
    EXPECT_EQ(vm->table()->rows().at(before).lastContact, "1 minute ago");
    EXPECT_EQ(vm->table()->rows().at(before).openJobCount, 1);
    EXPECT_EQ(vm->table()->rows().at(before).topJobTitle, "Quote for paint");
    EXPECT_FALSE(vm->table()->rows().at(before).known);
}

TEST(PeopleLastContact, LargestWholeUnitNamedWhereItHasAName)
{
    PeopleTableModel table;
    const QDateTime now(QDate(2026, 3, 4), QTime(15, 0), Qt::UTC);
    const struct
    {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {0, "now"},
        {-30, "now"},
        {59, "59 seconds ago"},
        {60, "1 minute ago"},
        {3 * 3600 + 59, "3 hours ago"},
        {86400, "yesterday"},
        {2 * 86400, "2 days ago"},
        {14 * 86400, "2 weeks ago"},
        {65 * 86400, "2 months ago"},
        {800 * 86400, "2 years ago"},
    };
    // Twice over, so that the second pass reads the texts the table remembers from the first (the
    // same amount in another unit must not read as the first).
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &c : cases)
            EXPECT_EQ(table.relative(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text))
                << c.secondsAgo << " pass " << pass;
    EXPECT_EQ(table.relative(std::nullopt, now), "—");
}

// The five columns in tables of several widths: wide enough, they fill the table from their ideal
// widths; narrower, each gives up the same share of its slack; below their least widths they keep
// those (675 is the sum of the ideal widths, 490 of the least).
TEST(PeopleColumns, FillTheTableShrinkToTheirLeastThenStop)
{
    const QList<qreal> ideal{170, 160, 130, 115, 100};
    const QList<qreal> least{130, 100, 90, 100, 70};
    const QList<qreal> halfway{150, 130, 110, 107, 85};
    const struct
    {
        qreal available;
        QList<qreal> widths;
    } cases[] = {
        {675, ideal}, {582.5, halfway}, {490, least}, {400, least}, {0, least},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PeopleTableModel::columnWidths(c.available), c.widths) << c.available;

    for (const qreal available : {676.0, 800.0, 1333.0}) {
        const QList<qreal> widths = PeopleTableModel::columnWidths(available);
        ASSERT_EQ(widths.size(), ideal.size());
        qreal sum = 0;
        for (qsizetype column = 0; column < widths.size(); ++column) {
            EXPECT_GE(widths[column], ideal[column]) << available << " column " << column;
            sum += widths[column];
        }
        EXPECT_LE(sum, available) << "no sideways scrolling at " << available;
        EXPECT_GT(sum, available - widths.size()) << "the columns fill " << available;
    }
}

} // namespace
} // namespace PeopleViewModelTestsFile
