// The card look: a canvas fill with a hairline and a faint shadow. It adds no inner space.
import QtQuick
import Corvick.Kit

Item {
    id: root

    property real radius: 12
    default property alias content: body.data

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    Shadow {
        x: -blur
        y: -blur + 2
        width: parent.width + 2 * blur
        height: parent.height + 2 * blur
        blur: 4
        cornerRadius: root.radius
        color: Qt.rgba(0, 0, 0, 0.04)
    }
    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: root.radius
        color: Theme.canvas
    }
    Item {
        id: body
        anchors.fill: parent
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.line
    }
}
