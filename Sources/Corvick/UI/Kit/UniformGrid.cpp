/*
 * Lays out visible child items in a grid of equal cells. Changes to the settings, the children or
 * the item's width only request a polish; the polish pass then runs place(), which gets the column
 * count from gridMetrics(), sizes and positions the tiles, and reports the total as the implicit
 * size. The metrics of that pass are kept for the columns and columnWidth properties, so these
 * change with placed(), not with layoutChanged().
 */
#include "Corvick/UI/Kit/UniformGrid.hpp"

#include <algorithm>
#include <cmath>

namespace Corvick::Kit {

GridMetrics gridMetrics(double offeredWidth, double minColumnWidth, double spacing)
{
    const double step = minColumnWidth + spacing;
    // Written as a negation so that a NaN step is caught here too.
    if (!(step > 0)) {
        // Callers pass a positive minimum and a non-negative gap; one column is the safe reading.
        Q_ASSERT_X(false, "gridMetrics", "minColumnWidth + spacing must be positive");
        const double width = std::isfinite(offeredWidth) && offeredWidth > 0 ? offeredWidth : 0;
        return {width, 1, width};
    }
    double width = offeredWidth;
    // With a minimum of 200 and a gap of 12 this gives 412, exactly two columns of 200.
    if (!std::isfinite(width) || width == 0) {
        width = 2 * minColumnWidth + spacing;
    }
    // n columns have n - 1 gaps, so one gap is added to the width before dividing. For 640, 200
    // and 12: 652 / 212 is 3.07, so 3 columns of (640 - 24) / 3 = 205.33. Below the minimum width
    // it still gives one column, as wide as the offer.
    const int columns = std::max(1, int(std::trunc((width + spacing) / step)));
    return {width, columns, (width - spacing * (columns - 1)) / columns};
}

double gridHeight(int count, int columns, double rowHeight, double spacing)
{
    if (count <= 0) {
        return 0;
    }
    // Division rounded up, which needs columns to be at least 1: 7 tiles in 3 columns give 9 / 3 =
    // 3 rows, with two gaps between them.
    const int rows = (count + columns - 1) / columns;
    return spacing * (rows - 1) + rowHeight * rows;
}

UniformGrid::UniformGrid(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void UniformGrid::setMinColumnWidth(qreal width)
{
    if (width == m_minColumnWidth) {
        return;
    }
    m_minColumnWidth = width;
    emit layoutChanged();
    polish();
}

void UniformGrid::setSpacing(qreal spacing)
{
    if (spacing == m_spacing) {
        return;
    }
    m_spacing = spacing;
    emit layoutChanged();
    polish();
}

void UniformGrid::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        connect(value.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Drops both connections made on adding, so a child moved elsewhere no longer triggers
        // this grid and one added again is not connected twice.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void UniformGrid::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height plays no part in the layout, and place() changes it through the implicit size, so
    // reacting to it would only repeat the work.
    if (newGeometry.width() != oldGeometry.width()) {
        polish();
    }
}

void UniformGrid::updatePolish()
{
    place();
}

void UniformGrid::place()
{
    // Resizing tiles can run handlers that call place() again; such a nested call returns at once.
    if (m_placing) {
        return;
    }
    m_placing = true;
    QList<QQuickItem *> tiles;
    const QList<QQuickItem *> children = childItems();
    tiles.reserve(children.size());
    // Tiles nearly always share one type: ask the type question once per type, not per tile.
    const QMetaObject *lastType = nullptr;
    bool lastIsRepeater = false;
    for (QQuickItem *child : children) {
        if (!child->isVisible()) {
            continue;
        }
        const QMetaObject *type = child->metaObject();
        if (type != lastType) {
            lastType = type;
            // A Repeater sits among the tiles it creates but is no tile itself.
            lastIsRepeater = child->inherits("QQuickRepeater");
        }
        if (!lastIsRepeater) {
            tiles.append(child);
        }
    }
    m_metrics = gridMetrics(width(), m_minColumnWidth, m_spacing);
    // A tile's height is what it wants once it is as wide as a column.
    double rowHeight = 0;
    // Width goes first because a tile with wrapping text changes its implicit height with it. The
    // tallest must be known before any tile is positioned, hence two loops.
    for (QQuickItem *tile : std::as_const(tiles)) {
        tile->setWidth(m_metrics.columnWidth);
        rowHeight = std::max(rowHeight, tile->implicitHeight());
    }
    // Fills row by row: with 3 columns, tile 4 lands in column 1 of row 1, both counted from 0.
    for (int i = 0; i < tiles.size(); ++i) {
        const int column = i % m_metrics.columns;
        const int row = i / m_metrics.columns;
        QQuickItem *tile = tiles.at(i);
        tile->setPosition(QPointF(column * (m_metrics.columnWidth + m_spacing), row * (rowHeight + m_spacing)));
        tile->setSize(QSizeF(m_metrics.columnWidth, rowHeight));
    }
    if (tiles.isEmpty()) {
        setImplicitSize(0, 0);
    } else {
        setImplicitSize(m_metrics.width, gridHeight(int(tiles.size()), m_metrics.columns, rowHeight, m_spacing));
    }
    // Cleared before the signal, so a handler of placed() may call place() again.
    m_placing = false;
    emit placed();
}

} // namespace Corvick::Kit
