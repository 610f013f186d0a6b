// A speech bubble's shape: every corner of `radius` but the top one on the speaker's side, of
// `tipRadius` (top right with `tipRight`, else top left). Drawn with rectangles, which every scene
// graph keeps inside a clipping list: a path drawn by the processor (the software scene graph, on a
// desktop without a graphics driver) painted a row scrolled out of the conversation over the page
// beside it, a dark or grey bar left above the first bubble or the draft's heading.
// The fill is opaque: the tip's corner is drawn over the rounder one.
import QtQuick

Item {
    id: root

    property real radius: 12
    property real tipRadius: 4
    property bool tipRight: false
    property color fillColor: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: 0

    readonly property real corner: Math.min(radius, width / 2, height / 2)
    readonly property real tip: Math.min(tipRadius, corner)

    Rectangle {
        anchors.fill: parent
        radius: root.corner
        color: root.fillColor
        border.width: root.strokeWidth
        border.color: root.strokeColor
    }
    // The tip: a rectangle of the smaller radius seen through a window the size of the corner, its
    // other corners outside the window.
    Item {
        x: root.tipRight ? root.width - width : 0
        width: root.corner
        height: root.corner
        clip: true
        Rectangle {
            x: root.tipRight ? parent.width - width : 0
            width: 2 * root.corner
            height: 2 * root.corner
            radius: root.tip
            color: root.fillColor
            border.width: root.strokeWidth
            border.color: root.strokeColor
        }
    }
}
