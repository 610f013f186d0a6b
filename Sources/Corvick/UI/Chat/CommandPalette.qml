// The command palette: one line to open a person or business, or to hand a task to an agent now,
// at a time, or as a reminder. Every rule is in CommandPaletteModel.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Voice
import Corvick.Chat

Rectangle {
    id: root

    required property CommandPaletteModel model

    color: Theme.canvas
    implicitWidth: 600
    implicitHeight: content.implicitHeight + 48

    Component.onCompleted: {
        // Text handed in (a hand-off's "Help Dana: ") is continued at its end.
        field.input.cursorPosition = field.input.length
        field.focusInput()
        root.model.opened()
    }
    // Called by the sheet once it is shown: focus asked for before the sheet opened is lost.
    function focusField() { field.placeCursor(field.input.length) }

    component Segment: CKButton {
        property string value
        property string current
        kind: value === current ? ButtonLook.Primary : ButtonLook.Secondary
    }

    Column {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        spacing: 16

        Row {
            width: parent.width
            spacing: 10
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18
                name: "square.and.pencil"
                color: Theme.ink2
            }
            // A dictation field known as "composer". Only the owner's edits and the field's own
            // dictation are written back; the palette's auto-listen writes the model directly.
            VoiceField {
                id: field
                objectName: "paletteField"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 28 - closeButton.width - 10
                fieldId: "composer"
                text: root.model.text
                placeholderText: "What do you need done?"
                maximumLines: 1
                submitOnReturn: true
                onEdited: text => root.model.text = text
                onSubmitted: root.model.returnPressed()
            }
            CKButton {
                id: closeButton
                objectName: "paletteClose"
                anchors.verticalCenter: parent.verticalCenter
                text: "Close"
                onClicked: root.model.close()
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.line }

        Row {
            spacing: 8
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Agent"; font: Type.callout; color: Theme.ink2 }
            Segment { objectName: "paletteAgent_claude"; text: "Claude"; value: "claude"; current: root.model.runner; onClicked: root.model.runner = value }
            Segment { objectName: "paletteAgent_codex"; text: "Codex"; value: "codex"; current: root.model.runner; onClicked: root.model.runner = value }
        }
        Row {
            spacing: 8
            Text { anchors.verticalCenter: parent.verticalCenter; text: "When"; font: Type.callout; color: Theme.ink2 }
            Segment { objectName: "paletteWhen_now"; text: "Now"; value: "now"; current: root.model.when; onClicked: root.model.when = value }
            Segment { objectName: "paletteWhen_run"; text: "At a time"; value: "run"; current: root.model.when; onClicked: root.model.when = value }
            Segment { objectName: "paletteWhen_remind"; text: "Remind me"; value: "remind"; current: root.model.when; onClicked: root.model.when = value }
        }
        Row {
            objectName: "paletteTimeRow"
            visible: root.model.when !== "now"
            spacing: 8
            Text { anchors.verticalCenter: parent.verticalCenter; text: "When"; font: Type.callout; color: Theme.ink2 }
            DateTimeField {
                objectName: "paletteTime"
                anchors.verticalCenter: parent.verticalCenter
                model: root.model.picker
            }
        }

        Text {
            objectName: "paletteHint"
            visible: root.model.hintShown
            topPadding: 20
            bottomPadding: 20
            text: "Type a name to open it, or a task to hand off."
            font: Type.body
            color: Theme.ink2
        }

        Repeater {
            model: root.model.choices
            delegate: AbstractButton {
                id: row
                required property string symbol
                required property string title
                required property int index
                objectName: "paletteChoice_" + index
                width: content.width
                height: rowContent.implicitHeight + 24
                enabled: !root.model.working
                opacity: enabled ? 1 : 0.5
                onClicked: root.model.select(index)
                background: Rectangle { radius: 8; color: Theme.group }
                contentItem: Item {
                    Row {
                        id: rowContent
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24
                        spacing: 8
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14; height: 14
                            name: row.symbol
                            color: Theme.ink2
                        }
                        Text {
                            objectName: "paletteChoiceTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 14 - returnMark.width - 16
                            text: row.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: Type.body
                            color: Theme.ink
                        }
                        Text {
                            id: returnMark
                            anchors.verticalCenter: parent.verticalCenter
                            text: "↩"
                            font: Type.body
                            color: Theme.ink3
                        }
                    }
                }
            }
        }

        Row {
            objectName: "paletteWorking"
            visible: root.model.working
            spacing: 8
            SparkleLoader {
                anchors.verticalCenter: parent.verticalCenter
                style: SparkleLoader.Breathe
                size: 14
                color: Theme.agent
                on: visible
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Handing off…"
                font: Type.callout
                color: Theme.ink2
            }
        }
        Text {
            objectName: "paletteError"
            visible: text !== ""
            width: parent.width
            text: root.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Type.caption
            color: Theme.urgent
        }
        Text {
            width: parent.width
            text: "Your words instruct the agent. Messages and email stay source material."
            wrapMode: Text.Wrap
            font: Type.caption
            color: Theme.ink2
        }
    }
}
