// The job page's keyed rows: an update reaches the wanted list by moves, insertions and removals
// (never a reset), keeps a row's place while its key stays, and names only the roles whose values
// changed.
#include "Corvick/UI/Job/JobRowsModel.hpp"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace JobRowsModelTestsFile {
namespace {

using Corvick::Job::JobRow;
using Corvick::Job::JobRowsModel;

JobRow row(const QString &key, const QString &title = QStringLiteral("t"), const QString &state = QStringLiteral("s"))
{
    return JobRow{key, {title, state}};
}

TEST(JobRowsModel, UpdatesMoveRowsAndNameOnlyTheChangedRoles)
{
    JobRowsModel rows({"title", "state"});
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy counts(&rows, &JobRowsModel::countChanged);

    rows.update({row("a"), row("b"), row("c")});
    const QPersistentModelIndex a = rows.index(0);
    const struct
    {
        QList<JobRow> update;
        QStringList keys;
    } cases[] = {
        {{row("c"), row("a"), row("b")}, {"c", "a", "b"}},     // reordered
        {{row("a"), row("d"), row("b")}, {"a", "d", "b"}},     // one gone, one new between
        {{row("b"), row("a")}, {"b", "a"}},                    // reordered and shorter
        {{row("a"), row("a", "other"), row("e")}, {"a", "e"}}, // a repeated key: the first wins
        {{}, {}},
        {{row("a")}, {"a"}},
    };
    for (const auto &step : cases) {
        rows.update(step.update);
        QStringList keys;
        for (const JobRow &item : rows.rows())
            keys.append(item.key);
        EXPECT_EQ(keys, step.keys);
        for (int i = 0; i < rows.count(); ++i)
            EXPECT_EQ(rows.rowOf(step.keys.at(i)), i);
        EXPECT_EQ(rows.rowOf(QStringLiteral("zz")), -1);
        EXPECT_EQ(rows.value(rows.rowOf(QStringLiteral("a")), "title").toString(), step.keys.contains("a") ? "t" : "");
        if (a.isValid()) {
            EXPECT_EQ(a.row(), rows.rowOf(QStringLiteral("a"))) << "a kept row keeps its place";
        }
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(moves.count(), 0);
    EXPECT_EQ(counts.count(), 4) << "the count is announced only when it changes";

    // A changed value repaints its own role only; an equal list repaints nothing.
    rows.update({row("a"), row("b")});
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    rows.update({row("a"), row("b", "t", "done")});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed.first().at(2).value<QList<int>>(), QList<int>{Qt::UserRole + 2});
    EXPECT_EQ(rows.value(1, "state").toString(), "done");
    rows.update({row("a"), row("b", "t", "done")});
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace JobRowsModelTestsFile
