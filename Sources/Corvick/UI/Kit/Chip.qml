// A small caption label in a colour, on a faint wash of the same colour.
import QtQuick
import Corvick.Kit

Item {
    id: root

    property alias text: label.text
    property color color: Theme.ink2

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.09)
    }
    Text {
        id: label
        objectName: "label"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font: Type.caption
        color: root.color
    }
}
