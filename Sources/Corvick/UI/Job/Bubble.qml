// A speech bubble's shape: every corner of `radius` but the top one on the speaker's side, of
// `tipRadius` (top right with `tipRight`, else top left).
import QtQuick
import QtQuick.Shapes

Shape {
    id: root

    property real radius: 12
    property real tipRadius: 4
    property bool tipRight: false
    property color fillColor: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: 0

    readonly property real topLeft: Math.min(tipRight ? radius : tipRadius, width / 2, height / 2)
    readonly property real topRight: Math.min(tipRight ? tipRadius : radius, width / 2, height / 2)
    readonly property real other: Math.min(radius, width / 2, height / 2)
    // The outline is drawn inside the bounds.
    readonly property real inset: strokeWidth / 2

    ShapePath {
        fillColor: root.fillColor
        strokeColor: root.strokeWidth > 0 ? root.strokeColor : "transparent"
        strokeWidth: Math.max(root.strokeWidth, 1)
        startX: root.inset + root.topLeft
        startY: root.inset
        PathLine { x: root.width - root.inset - root.topRight; y: root.inset }
        PathArc { x: root.width - root.inset; y: root.inset + root.topRight; radiusX: root.topRight; radiusY: root.topRight }
        PathLine { x: root.width - root.inset; y: root.height - root.inset - root.other }
        PathArc { x: root.width - root.inset - root.other; y: root.height - root.inset; radiusX: root.other; radiusY: root.other }
        PathLine { x: root.inset + root.other; y: root.height - root.inset }
        PathArc { x: root.inset; y: root.height - root.inset - root.other; radiusX: root.other; radiusY: root.other }
        PathLine { x: root.inset; y: root.inset + root.topLeft }
        PathArc { x: root.inset + root.topLeft; y: root.inset; radiusX: root.topLeft; radiusY: root.topLeft }
    }
}
