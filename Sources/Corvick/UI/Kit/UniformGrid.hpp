// Tiles in equal columns, as many as fit, every cell as tall as the tallest tile. Placement runs
// in the polish pass after children or their heights change, never inside a binding.
#pragma once

#include <QQmlEngine>
#include <QQuickItem>

namespace Corvick::Kit {

struct GridMetrics
{
    double width;       // the width measured with ("not given" becomes two minimum columns)
    int columns;        // at least 1
    double columnWidth; // (width - spacing * (columns - 1)) / columns
};

// The columns for an offered width; a width of 0, NaN or infinity counts as not given.
[[nodiscard]] GridMetrics gridMetrics(double offeredWidth, double minColumnWidth, double spacing);
// The height of `count` tiles in rows of `columns`, each row `rowHeight` tall; 0 without tiles.
[[nodiscard]] double gridHeight(int count, int columns, double rowHeight, double spacing);

class UniformGrid : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The narrowest a column may be.
    Q_PROPERTY(qreal minColumnWidth READ minColumnWidth WRITE setMinColumnWidth NOTIFY layoutChanged)
    /// @brief The gap between columns and between rows.
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY layoutChanged)
    /// @brief Columns of the last placement.
    Q_PROPERTY(int columns READ columns NOTIFY placed)
    /// @brief Cell width of the last placement.
    Q_PROPERTY(qreal columnWidth READ columnWidth NOTIFY placed)

public:
    explicit UniformGrid(QQuickItem *parent = nullptr);

    [[nodiscard]] qreal minColumnWidth() const { return m_minColumnWidth; }
    void setMinColumnWidth(qreal width);
    [[nodiscard]] qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    [[nodiscard]] int columns() const { return m_metrics.columns; }
    [[nodiscard]] qreal columnWidth() const { return m_metrics.columnWidth; }

    // Measures and places the tiles now (the polish pass calls it; tests may too).
    void place();

signals:
    void layoutChanged();
    void placed();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    qreal m_minColumnWidth = 200;
    qreal m_spacing = 12;
    GridMetrics m_metrics{0, 1, 0};
    bool m_placing = false;
};

} // namespace Corvick::Kit
