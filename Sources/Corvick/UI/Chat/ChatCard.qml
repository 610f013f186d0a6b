// One proposal card under an assistant turn: what the proposal would do, in plain lines, and the
// buttons that apply, dismiss, undo or open it. Every line is outside text, shown as typed.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Chat

Rectangle {
    id: root

    required property ChatPanelModel panel
    required property string turnID
    // The card's lines and state (ChatCard::toVariant).
    required property var card

    objectName: "chatCard_" + card.actionID
    color: Theme.group
    radius: 10
    implicitHeight: lines.implicitHeight + 24

    component Line: TextEdit {
        width: lines.width
        visible: text !== ""
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font: Type.callout
        color: Theme.ink2
    }

    Column {
        id: lines
        x: 12
        y: 12
        width: root.width - 24
        spacing: 4

        Text {
            objectName: "cardSummary"
            width: parent.width
            text: root.card.summary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Type.callout.pixelSize
            font.weight: Font.DemiBold
            color: Theme.ink
        }
        Line {
            objectName: "cardJobLine"
            text: root.card.jobLine
            color: Theme.ink3
        }
        Line {
            objectName: "cardPersonLine"
            text: root.card.personLine
        }
        Line {
            objectName: "cardRecipient"
            visible: root.card.replyLayout
            text: root.card.recipientLine
        }
        Line {
            objectName: "cardBody"
            visible: root.card.replyLayout && text !== ""
            text: root.card.body
            color: Theme.ink
        }
        Repeater {
            model: root.card.fieldLines
            delegate: Line {
                required property string modelData
                required property int index
                objectName: "cardField_" + index
                text: modelData
            }
        }
        Line {
            objectName: "cardTime"
            text: root.card.timeLine
            font: Type.caption
        }
        Line {
            objectName: "cardNote"
            text: root.card.note
        }
        Row {
            spacing: 8
            topPadding: 4
            CKButton {
                objectName: "cardApply"
                visible: root.card.status === "pending"
                kind: ButtonLook.Primary
                text: "Apply"
                enabled: !root.panel.readOnly
                onClicked: root.panel.apply(root.turnID, root.card.actionID)
            }
            CKButton {
                objectName: "cardDismiss"
                visible: root.card.status === "pending"
                kind: ButtonLook.Secondary
                text: "Dismiss"
                enabled: !root.panel.readOnly
                onClicked: root.panel.dismiss(root.turnID, root.card.actionID)
            }
            CKButton {
                objectName: "cardOpen"
                visible: root.card.status === "applied"
                kind: ButtonLook.Secondary
                text: "Open"
                onClicked: root.panel.open(root.turnID, root.card.actionID)
            }
            CKButton {
                objectName: "cardUndo"
                visible: root.card.status === "applied" && root.card.canUndo
                kind: ButtonLook.Secondary
                text: "Undo"
                enabled: !root.panel.readOnly
                onClicked: root.panel.undo(root.turnID, root.card.actionID)
            }
            Text {
                objectName: "cardStatus"
                visible: text !== ""
                text: root.card.statusWord
                textFormat: Text.PlainText
                font: Type.callout
                color: Theme.ink3
            }
        }
    }
}
