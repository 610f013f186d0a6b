// The card over Today naming the sources that could not be read, each remedy with its buttons, and
// "Check again".
import QtQuick
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

Rectangle {
    id: root

    required property SourceSetupCardModel model
    // Where the rows would leave too little room (a short window, or many rows): the title line
    // alone, the rows behind "Details".
    property bool compact: false
    property bool expanded: false
    // The card's height with every row shown, whether or not they are.
    readonly property real fullHeight: {
        let height = header.implicitHeight + 32
        for (let i = 0; i < rowRepeater.count; ++i) {
            const row = rowRepeater.itemAt(i)
            if (row)
                height += column.spacing + row.implicitHeight
        }
        return height
    }

    visible: root.model.shown
    radius: 14
    color: Theme.canvas
    border.width: 1
    border.color: Theme.line
    implicitWidth: 640
    // Folded to its title line, the card keeps tighter margins.
    readonly property real margin: root.compact && !root.expanded ? 10 : 16
    implicitHeight: column.implicitHeight + 2 * root.margin

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: root.margin
        spacing: 14
        // The title line, placed by anchors rather than a layout: "Details" comes and goes with
        // `compact`, which follows the card's own height as the column lays it out, and a row
        // layout asked to show it during that pass kept it where it was, over the title.
        Item {
            id: header
            Layout.fillWidth: true
            implicitHeight: Math.max(18, title.implicitHeight, checkButton.implicitHeight)
            SymbolIcon { id: shield; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter; name: "lock.shield"; color: Theme.ink2 }
            Text {
                id: title
                objectName: "sourceCardTitle"
                anchors.left: shield.right
                anchors.leftMargin: 10
                anchors.right: sparkle.visible ? sparkle.left : detailsButton.visible ? detailsButton.left : checkButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.title
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.ink
                elide: Text.ElideRight
            }
            SparkleLoader {
                id: sparkle
                objectName: "sourceCardSparkle"
                anchors.right: detailsButton.visible ? detailsButton.left : checkButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                visible: root.model.checking
                on: root.model.checking
                size: 14
                color: Theme.agent
            }
            CKButton {
                id: detailsButton
                objectName: "sourceCardDetails"
                anchors.right: checkButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                visible: root.compact
                kind: ButtonLook.Ghost
                symbol: root.expanded ? "chevron.up" : "chevron.right"
                text: "Details"
                onClicked: root.expanded = !root.expanded
            }
            CKButton {
                id: checkButton
                objectName: "sourceCardCheck"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: ButtonLook.Ghost
                text: "Check again"
                enabled: !root.model.checking
                onClicked: root.model.check()
            }
        }
        Repeater {
            id: rowRepeater
            model: root.model.rows
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                objectName: "sourceRow" + index
                visible: !root.compact || root.expanded
                Layout.fillWidth: true
                // Kept while hidden too, so that its height is known (`fullHeight`).
                width: column.width
                implicitHeight: rowColumn.implicitHeight + 24
                radius: 10
                color: Theme.group
                ColumnLayout {
                    id: rowColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    Text { objectName: "rowTitle"; Layout.fillWidth: true; text: row.modelData.title; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                    Text { objectName: "rowDetail"; Layout.fillWidth: true; visible: text !== ""; text: row.modelData.detail; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.ink2; wrapMode: Text.Wrap }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        visible: row.modelData.actions.length > 0
                        Repeater {
                            model: row.modelData.actions
                            delegate: CKButton {
                                required property string modelData
                                objectName: "rowAction_" + modelData
                                kind: modelData === "Show in file manager" ? ButtonLook.Primary : ButtonLook.Secondary
                                text: modelData
                                onClicked: root.model.act(row.index, modelData)
                            }
                        }
                    }
                }
            }
        }
    }
}
