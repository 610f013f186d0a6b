// The page of an address seen only in conversations: its endpoints and channels, the proposal
// line, its open jobs and latest messages, and the sheet that proposes it for a business.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.People

Rectangle {
    id: root

    required property SeenPersonViewModel model

    color: Theme.canvas

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true

        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 10

            TextEdit {
                objectName: "seenTitle"
                width: parent.width
                readOnly: true
                selectByMouse: true
                text: root.model.name
                textFormat: TextEdit.PlainText
                font.pixelSize: 22
                font.weight: Font.Bold
                color: Theme.ink
                wrapMode: TextEdit.Wrap
            }
            Repeater {
                model: root.model.endpointLines
                TextEdit {
                    required property string modelData
                    width: column.width
                    readOnly: true
                    selectByMouse: true
                    text: modelData
                    textFormat: TextEdit.PlainText
                    font: Type.body
                    color: Theme.ink2
                }
            }
            Text {
                width: parent.width
                text: root.model.channelLine
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.ink3
            }
            CKButton {
                objectName: "seenAddToBusiness"
                visible: !root.model.proposed
                text: "Add to a business"
                onClicked: root.model.addToBusiness()
            }
            Column {
                visible: root.model.proposed
                spacing: 6
                Text {
                    objectName: "seenProposed"
                    text: "Sent to What I learned for your OK."
                    textFormat: Text.PlainText
                    font: Type.body
                    color: Theme.ink2
                }
                CKButton {
                    objectName: "seenOpenLearned"
                    text: "Open What I learned"
                    onClicked: root.model.openLearned()
                }
            }

            Rectangle { width: parent.width; height: 1; color: Theme.line }
            Text { text: "Open jobs"; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
            Text {
                visible: root.model.openJobs.length === 0
                text: "No open jobs."
                textFormat: Text.PlainText
                font: Type.body
                color: Theme.ink3
            }
            Repeater {
                model: root.model.openJobs
                CKButton {
                    id: jobButton
                    required property var modelData
                    objectName: "seenJob_" + modelData.id
                    kind: ButtonLook.Ghost
                    text: modelData.title
                    onClicked: root.model.open(modelData.id)
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction
                    Drag.mimeData: Kit.dragData("job", modelData.id)
                }
            }

            Rectangle { width: parent.width; height: 1; color: Theme.line }
            Text { text: "Recent messages"; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
            Text {
                visible: root.model.messages.length === 0
                text: "No messages available yet."
                textFormat: Text.PlainText
                font: Type.body
                color: Theme.ink3
            }
            Repeater {
                model: root.model.messages
                Column {
                    required property var modelData
                    width: column.width
                    spacing: 2
                    RowLayout {
                        width: parent.width
                        Text {
                            text: modelData.sender
                            textFormat: Text.PlainText
                            font.pixelSize: Type.caption.pixelSize
                            font.weight: Font.Medium
                            color: Theme.ink3
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text {
                            text: modelData.time
                            textFormat: Text.PlainText
                            font: Type.caption
                            color: Theme.ink3
                        }
                    }
                    TextEdit {
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: modelData.text
                        textFormat: TextEdit.PlainText
                        font: Type.callout
                        color: Theme.ink
                        wrapMode: TextEdit.Wrap
                        height: Math.min(implicitHeight, 5 * Type.callout.pixelSize * 1.4)
                        clip: true
                    }
                }
            }
        }
    }

    Dialog {
        id: sheet
        objectName: "seenSheet"
        anchors.centerIn: parent
        width: 420
        modal: true
        // Shown and hidden by the view-model only, so "Cancel" keeps the fields.
        visible: root.model.adding
        closePolicy: Popup.NoAutoClose
        background: Rectangle { color: Theme.canvas; radius: 12; border.color: Theme.line }

        contentItem: Column {
            spacing: 10
            Text { text: "Add to a business"; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
            TextField {
                objectName: "seenName"
                width: parent.width
                placeholderText: "Name"
                Accessible.name: "Name"
                text: root.model.fieldName
                onTextEdited: root.model.fieldName = text
            }
            ComboBox {
                objectName: "seenBusiness"
                width: parent.width
                model: root.model.businessChoices
                textRole: "label"
                valueRole: "tag"
                currentIndex: Math.max(0, indexOfValue(root.model.business))
                onActivated: (index) => root.model.business = valueAt(index)
            }
            ComboBox {
                objectName: "seenRole"
                width: parent.width
                model: root.model.roleChoices
                textRole: "label"
                valueRole: "tag"
                currentIndex: Math.max(0, indexOfValue(root.model.role))
                onActivated: (index) => root.model.role = valueAt(index)
            }
            Text {
                objectName: "seenError"
                width: parent.width
                visible: root.model.error !== ""
                text: root.model.error
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Type.body
                color: Theme.wait
            }
            Text {
                width: parent.width
                text: "You’ll review this person in What I learned before they’re added."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Type.caption
                color: Theme.ink3
            }
            RowLayout {
                width: parent.width
                CKButton {
                    objectName: "seenCancel"
                    text: "Cancel"
                    onClicked: root.model.cancel()
                }
                Item { Layout.fillWidth: true }
                CKButton {
                    objectName: "seenPropose"
                    text: "Propose"
                    kind: ButtonLook.Primary
                    enabled: root.model.canPropose
                    onClicked: root.model.propose()
                }
            }
        }
    }
}
