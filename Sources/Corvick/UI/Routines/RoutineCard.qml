// One routine's card: title and state tag, its rules, the approvals in a row, the actions its state
// offers and its last failure.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Routines

Rectangle {
    id: root

    required property RoutineCardsModel cards
    required property string routineID
    required property string title
    required property string detail
    required property string evidence
    required property string state
    required property bool proposed
    required property string pauseLabel
    required property string error

    implicitWidth: 320
    implicitHeight: body.implicitHeight + 28
    radius: 12
    color: Theme.controlBackground
    border.width: 1
    border.color: Theme.separator

    ColumnLayout {
        id: body
        x: 14
        y: 14
        width: root.width - 28
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            SymbolIcon { Layout.alignment: Qt.AlignTop; width: 14; height: 14; name: "arrow.triangle.2.circlepath"; color: Theme.ink }
            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Type.headline
                color: Theme.ink
            }
            Tag { objectName: "routineState_" + root.routineID; text: root.state; fg: Theme.ink2; bg: Theme.group }
        }
        Text {
            Layout.fillWidth: true
            visible: root.detail !== ""
            text: root.detail
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Type.callout
            color: Theme.ink
        }
        Text {
            Layout.fillWidth: true
            text: root.evidence
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Type.caption
            color: Theme.ink3
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            CKButton {
                objectName: "routineTurnOn_" + root.routineID
                visible: root.proposed
                text: "Turn on"
                kind: ButtonLook.Primary
                onClicked: root.cards.turnOn(root.routineID)
            }
            CKButton {
                objectName: "routinePause_" + root.routineID
                visible: !root.proposed
                text: root.pauseLabel
                onClicked: root.cards.pause(root.routineID)
            }
            IconButton {
                objectName: "routineRemove_" + root.routineID
                visible: !root.proposed
                symbol: "trash"
                help: "Remove routine"
                onTriggered: root.cards.remove(root.routineID)
            }
        }
        Text {
            objectName: "routineError_" + root.routineID
            Layout.fillWidth: true
            visible: root.error !== ""
            text: root.error
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Type.caption
            color: Theme.urgent
        }
    }
}
