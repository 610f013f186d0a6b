// One queue tile: icon badge, title, one line about its first job, and the count. Pressing it
// narrows Today to the queue (or widens it back).
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

AbstractButton {
    id: root

    required property string queue
    required property string label
    required property string symbol
    required property string line
    required property string countText
    required property bool active
    required property bool alarming
    required property bool twoLines
    required property string accessibleName

    objectName: "todayTile_" + queue
    implicitHeight: 64
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.selected: active

    background: Card {
        // Sized by the layout, not by what it holds.
        implicitWidth: 0
        implicitHeight: 0
        radius: 12
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: root.active ? 2 : 0
            border.color: Theme.ink
        }
        FocusRing { shown: root.visualFocus; controlRadius: 12 }
    }

    contentItem: Item {
        // A narrow tile (the smallest window) gives the badge's room to the title.
        Rectangle {
            id: badge
            objectName: "todayTileBadge_" + root.queue
            visible: root.width >= 230
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 10
            color: root.queue === "urgent" ? Theme.urgentSoft : Theme.group
            SymbolIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: root.symbol
                color: root.queue === "urgent" ? Theme.urgent : Theme.ink2
            }
        }
        Column {
            anchors.left: badge.visible ? badge.right : parent.left
            anchors.leftMargin: badge.visible ? 10 : 14
            anchors.right: count.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "todayTileLabel_" + root.queue
                width: parent.width
                text: root.label
                textFormat: Text.PlainText
                font: Type.headline
                color: Theme.ink
                elide: Text.ElideRight
            }
            Text {
                objectName: "todayTileLine_" + root.queue
                width: parent.width
                text: root.line
                textFormat: Text.PlainText
                font: Type.subheadline
                color: Theme.ink3
                wrapMode: Text.Wrap
                maximumLineCount: root.twoLines ? 2 : 1
                elide: Text.ElideRight
            }
        }
        Text {
            id: count
            objectName: "todayTileCount_" + root.queue
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: root.countText
            textFormat: Text.PlainText
            font.family: Type.figures
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: root.alarming ? Theme.urgent : Theme.ink
        }
    }
}
