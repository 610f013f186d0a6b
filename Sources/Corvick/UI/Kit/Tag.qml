// A 20 px label on a fill, optionally led by a small coloured square; a tag with that dot gets a hairline.
import QtQuick
import Corvick.Kit

Item {
    id: root

    property alias text: label.text
    property color fg: Theme.ink2
    property color bg: Theme.group
    // The dot's colour, or null for none.
    property var dot: null
    readonly property bool hasDot: dot !== null && dot !== undefined

    implicitWidth: row.implicitWidth + 14
    implicitHeight: 20

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 6
        color: root.bg
        border.width: root.hasDot ? 1 : 0
        border.color: Theme.line2
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle {
            objectName: "dot"
            visible: root.hasDot
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 2
            color: root.hasDot ? root.dot : "transparent"
        }
        Text {
            id: label
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font: Type.tag
            color: root.fg
            maximumLineCount: 1
        }
    }
}
