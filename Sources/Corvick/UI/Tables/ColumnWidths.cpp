// Column widths for a screen's table.
#include "Corvick/UI/Tables/ColumnWidths.hpp"

#include <cmath>
#include <numeric>

namespace Corvick::Tables {

// Picks one of three sizing rules by comparing the available width with the sums of the least and
// ideal widths, then boxes the result for QML; computed widths are rounded down, so a little room
// can stay unfilled.
QList<qreal> fillColumns(std::span<const qreal> least, std::span<const qreal> ideal, qreal available)
{
    Q_ASSERT(least.size() == ideal.size());
    const qreal leastSum = std::accumulate(least.begin(), least.end(), qreal(0));
    const qreal idealSum = std::accumulate(ideal.begin(), ideal.end(), qreal(0));
    QList<qreal> widths;
    widths.reserve(qsizetype(least.size()));
    for (std::size_t column = 0; column < least.size(); ++column) {
        // The negated test also sends a NaN width to the least widths. Least 50 and 100, ideal 100
        // and 200: 225 gives 75 and 150, 400 gives 133 and 266. The last branch has leastSum <
        // available < idealSum, so its divisor is positive.
        if (!(available > leastSum))
            widths.append(least[column]);
        else if (available >= idealSum)
            widths.append(std::floor(ideal[column] * available / idealSum));
        else
            widths.append(std::floor(least[column] +
                                     (ideal[column] - least[column]) * (available - leastSum) / (idealSum - leastSum)));
    }
    return widths;
}

QVariantList toVariantList(const QList<qreal> &widths)
{
    QVariantList list;
    list.reserve(widths.size());
    // Order is kept, so a list index is still the column index.
    for (const qreal width : widths)
        list.append(width);
    return list;
}

} // namespace Corvick::Tables
