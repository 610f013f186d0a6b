// A padded box in the desktop's own control colours; its content gets 14 px on every side.
import QtQuick
import Corvick.Kit

Item {
    id: root

    default property alias content: body.data

    implicitWidth: body.implicitWidth + 28
    implicitHeight: body.implicitHeight + 28

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 12
        color: Theme.controlBackground
        // One whole pixel. The software renderer fills a rounded rectangle's straight edges as
        // rectangles on the pixel grid, where a half-pixel bottom or right edge rounds to nothing:
        // at 0.5 the panel looked cut off at the bottom, at any height.
        border.width: 1
        border.color: Theme.separator
    }
    Column {
        id: body
        anchors.fill: parent
        anchors.margins: 14
    }
}
