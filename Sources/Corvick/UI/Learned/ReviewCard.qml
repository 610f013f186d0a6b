// One review card: the claim and its evidence, the state chip, the correction editor, the scope
// picker and the decisions. What it offers comes from the cards model; its own state (scope, the
// open editor, the typed text, the failure) lives in C++ by item id.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Learned

Rectangle {
    id: root

    required property ReviewCardsModel cards
    required property string itemID
    required property string title
    required property string detail
    required property string evidence
    required property string stateWord
    required property bool approved
    required property var scopes
    required property bool showPicker
    required property bool showEdit
    required property bool showDecision
    required property string primaryLabel
    required property bool showUndoMerge
    required property ReviewCardState card

    implicitWidth: 420
    implicitHeight: body.implicitHeight + 28
    radius: 12
    color: Theme.controlBackground
    border.width: root.approved ? 0 : 1
    border.color: Theme.line

    ColumnLayout {
        id: body
        x: 14
        y: 14
        width: root.width - 28
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                width: 16
                height: 16
                name: root.approved ? "checkmark.circle.fill" : "circle.dashed"
                color: Theme.ink2
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font: Type.headline
                    color: Theme.ink
                }
                Text {
                    Layout.fillWidth: true
                    visible: root.detail !== ""
                    text: root.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font: Type.body
                    color: Theme.ink
                }
                Text {
                    Layout.fillWidth: true
                    text: root.evidence
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font: Type.caption
                    color: Theme.ink2
                }
            }
            Chip {
                objectName: "reviewChip_" + root.itemID
                Layout.alignment: Qt.AlignTop
                text: root.stateWord
                color: Theme.ink2
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.card && root.card.editing
            spacing: 6
            TextArea {
                objectName: "reviewText_" + root.itemID
                Layout.fillWidth: true
                placeholderText: "Edit"
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: root.card ? root.card.text : ""
                onTextChanged: if (root.card && root.card.text !== text) root.card.text = text
                background: Rectangle { radius: 6; color: Theme.canvas; border.color: Theme.line }
            }
            RowLayout {
                CKButton {
                    objectName: "reviewCancel_" + root.itemID
                    text: "Cancel"
                    kind: ButtonLook.Ghost
                    onClicked: root.cards.cancelEdit(root.itemID)
                }
                CKButton {
                    objectName: "reviewSave_" + root.itemID
                    text: "Save"
                    kind: ButtonLook.Primary
                    onClicked: root.cards.save(root.itemID)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            IconButton {
                objectName: "reviewUndoMerge_" + root.itemID
                visible: root.showUndoMerge
                symbol: "arrow.uturn.backward"
                help: "Undo merge"
                onTriggered: root.cards.undoMerge(root.itemID)
            }
            Text {
                objectName: "reviewScopeLabel_" + root.itemID
                visible: root.showPicker
                text: "Applies to"
                textFormat: Text.PlainText
                font: Type.callout
                color: Theme.ink2
            }
            ComboBox {
                objectName: "reviewScope_" + root.itemID
                visible: root.showPicker
                Layout.maximumWidth: 250
                model: root.scopes
                Accessible.name: "Applies to"
                currentIndex: Math.max(0, root.scopes.indexOf(root.card ? root.card.scope : ""))
                onActivated: (index) => { if (root.card) root.card.scope = root.scopes[index] }
            }
            Item { Layout.fillWidth: true }
            CKButton {
                objectName: "reviewEdit_" + root.itemID
                visible: root.showEdit
                text: "Edit"
                onClicked: root.cards.startEdit(root.itemID)
            }
            CKButton {
                objectName: "reviewReject_" + root.itemID
                visible: root.showDecision
                text: "Reject"
                kind: ButtonLook.Ghost
                onClicked: root.cards.reject(root.itemID)
            }
            CKButton {
                objectName: "reviewAccept_" + root.itemID
                visible: root.showDecision
                text: root.primaryLabel
                kind: ButtonLook.Primary
                onClicked: root.cards.accept(root.itemID)
            }
        }

        Text {
            objectName: "reviewError_" + root.itemID
            Layout.fillWidth: true
            visible: root.card !== null && root.card.error !== ""
            text: root.card ? root.card.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Type.caption
            color: "red"
        }
    }
}
