// The title row above a list: the title, an optional count, and an optional "Show all" link.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

Item {
    id: root

    property string title
    // The count, or null for none.
    property var count: null
    // True when the header offers "Show all"; pressing it emits showAll().
    property bool showsAll: false
    signal showAll()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 10

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 8
        Text {
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            font: Type.headline
            color: Theme.ink
        }
        Text {
            objectName: "count"
            visible: root.count !== null && root.count !== undefined
            anchors.verticalCenter: parent.verticalCenter
            text: visible ? String(root.count) : ""
            textFormat: Text.PlainText
            font: Type.body
            color: Theme.secondaryText
        }
    }
    AbstractButton {
        id: showAll
        objectName: "showAll"
        visible: root.showsAll
        anchors.right: parent.right
        anchors.verticalCenter: row.verticalCenter
        padding: 0
        implicitWidth: showAllLabel.implicitWidth
        implicitHeight: showAllLabel.implicitHeight
        contentItem: Text {
            id: showAllLabel
            text: "Show all"
            textFormat: Text.PlainText
            font: Type.caption
            color: Theme.accent
        }
        background: Item { FocusRing { shown: showAll.visualFocus; controlRadius: 3 } }
        onClicked: root.showAll()
    }
}
