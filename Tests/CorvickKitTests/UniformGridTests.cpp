// Grid metrics and the placement of tiles.
#include "Corvick/UI/Kit/UniformGrid.hpp"

#include <QQuickItem>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace UniformGridTestsFile {
namespace {

using namespace Corvick::Kit;

TEST(UniformGrid, MetricsTable)
{
    struct Case
    {
        double offered;
        int columns;
        double width, columnWidth;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {640, 3, 640, (640.0 - 24) / 3},
        {300, 1, 300, 300},
        {100, 1, 100, 100},
        {0, 2, 412, 200},
        {nan, 2, 412, 200},
        {inf, 2, 412, 200},
        {424, 2, 424, 206},
        {411, 1, 411, 411},
    };
    for (const Case &c : cases) {
        const GridMetrics m = gridMetrics(c.offered, 200, 12);
        EXPECT_EQ(m.columns, c.columns) << c.offered;
        EXPECT_DOUBLE_EQ(m.width, c.width) << c.offered;
        EXPECT_DOUBLE_EQ(m.columnWidth, c.columnWidth) << c.offered;
    }
    EXPECT_EQ(gridHeight(7, 3, 50, 12), 2 * 12 + 3 * 50);
    EXPECT_EQ(gridHeight(0, 3, 50, 12), 0);
    EXPECT_EQ(gridHeight(3, 3, 50, 12), 50);
}

TEST(UniformGrid, SevenTilesInThreeColumnsWithTheTallestSettingEveryRow)
{
    UniformGrid grid;
    grid.setMinColumnWidth(200);
    grid.setSpacing(12);
    grid.setWidth(640);
    QList<QQuickItem *> tiles;
    for (int i = 0; i < 7; ++i) {
        auto *tile = new QQuickItem(&grid);
        tile->setParentItem(&grid);
        tile->setImplicitHeight(i == 2 ? 90 : 40);
        tiles.append(tile);
    }
    grid.place();
    EXPECT_EQ(grid.columns(), 3);
    EXPECT_DOUBLE_EQ(grid.implicitHeight(), 2 * 12 + 3 * 90);
    const double column = (640.0 - 24) / 3;
    for (QQuickItem *tile : tiles) {
        EXPECT_DOUBLE_EQ(tile->width(), column);
        EXPECT_DOUBLE_EQ(tile->height(), 90);
    }
    EXPECT_DOUBLE_EQ(tiles[1]->x(), column + 12);
    EXPECT_DOUBLE_EQ(tiles[6]->x(), 0);
    EXPECT_DOUBLE_EQ(tiles[6]->y(), 2 * (90 + 12));
}

TEST(UniformGrid, WithoutTilesTakesNoSpaceAndWithoutWidthMeasuresTwoColumns)
{
    UniformGrid grid;
    grid.setMinColumnWidth(200);
    grid.setSpacing(12);
    grid.place();
    EXPECT_EQ(grid.implicitWidth(), 0);
    EXPECT_EQ(grid.implicitHeight(), 0);
    auto *tile = new QQuickItem(&grid);
    tile->setParentItem(&grid);
    tile->setImplicitHeight(30);
    grid.place();
    EXPECT_EQ(grid.implicitWidth(), 412);
    EXPECT_EQ(grid.columns(), 2);
    EXPECT_EQ(grid.implicitHeight(), 30);
}

} // namespace
} // namespace UniformGridTestsFile
