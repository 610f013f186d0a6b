// Equal columns of at least `minColumnWidth`, as many as fit.
import QtQuick
import QtQuick.Layouts

GridLayout {
    property real minColumnWidth: 260
    columns: Math.max(1, Math.floor((width + columnSpacing) / (minColumnWidth + columnSpacing)))
    columnSpacing: 16
    rowSpacing: 16
}
