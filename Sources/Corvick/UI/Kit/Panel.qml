// A padded box in the desktop's own control colours; its content gets 14 px on every side.
import QtQuick
import Corvick.Kit

Item {
    id: root

    default property alias content: body.data

    implicitWidth: body.implicitWidth + 28
    // Whole pixels: a fractional height puts the hairline bottom edge between two rows of pixels,
    // where it is not drawn and the panel looks cut off.
    implicitHeight: Math.ceil(body.implicitHeight + 28)

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 12
        color: Theme.controlBackground
        border.width: 0.5
        border.color: Theme.separator
    }
    Column {
        id: body
        anchors.fill: parent
        anchors.margins: 14
    }
}
