// Column widths for a screen's table: each column has a least and an ideal width, and the columns
// share the table's width between them.
#pragma once

#include <QList>
#include <QVariantList>

#include <span>

namespace Corvick::Tables {

/// @brief The columns' widths in a table `available` wide. With room for every ideal width the
/// columns share the spare room in proportion to their ideal widths and fill the table; with less,
/// each gives up the same share of the way from its ideal towards its least; below the sum of the
/// least widths they keep those and the table scrolls sideways. `least` and `ideal` have one entry
/// per column.
[[nodiscard]] QList<qreal> fillColumns(std::span<const qreal> least, std::span<const qreal> ideal, qreal available);

/// @brief The same widths as a list QML's `columnWidthProvider` reads.
[[nodiscard]] QVariantList toVariantList(const QList<qreal> &widths);

} // namespace Corvick::Tables
