// One titled panel of the job rail: the title, then its content, outlined without a fill.
import QtQuick
import Corvick.Kit

Item {
    id: root

    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Theme.line
    }
    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 10

        Text {
            objectName: "railPanelTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.ink3
        }
        Column {
            id: body
            width: parent.width
            spacing: 6
        }
    }
}
