// The composer at the foot of the conversation while no draft waits: status row, instruction
// field, "Draft it", "More ways to handle it", and the demo line. One per job.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Voice
import Corvick.Job

Column {
    id: root

    property JobActions actions
    property string loopID
    // The conversation column's status line for the job.
    property string status
    readonly property ComposerController composer: ComposerController {
        actions: root.actions
        loopID: root.loopID
        status: root.status
    }

    objectName: "jobComposer"
    spacing: 8

    Row {
        objectName: "composerStatus"
        width: root.width
        spacing: 6
        SparkleLoader { visible: root.composer.icon === "sparkle"; on: visible; size: 13; style: SparkleLoader.Breathe; color: Theme.agent; anchors.verticalCenter: parent.verticalCenter }
        SymbolIcon { visible: root.composer.icon === "hourglass"; name: "hourglass"; width: 11; height: 11; color: Theme.agent; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "composerStatusText"
            visible: !root.composer.sweep
            width: root.width - 20
            text: root.composer.statusText
            textFormat: Text.PlainText
            color: Theme.ink2
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        WaitSweepText {
            objectName: "composerStatusSweep"
            visible: root.composer.sweep
            width: root.width - 20
            height: visible ? implicitHeight : 0
            maximumLineCount: 2
            text: root.composer.statusText
        }
    }

    Row {
        width: root.width
        spacing: 8

        // The instruction field takes typed and dictated words ("job-<id>"); Return submits,
        // Shift+Return breaks the line, keys go through while an input method composes.
        VoiceField {
            id: field
            objectName: "composerField"
            width: parent.width - draft.width - more.width - 16
            fieldId: root.composer.fieldID
            text: root.composer.text
            placeholderText: root.composer.prompt
            submitOnReturn: true
            maximumLines: 5
            onEdited: text => root.composer.text = text
            onSubmitted: root.composer.returnPressed(false)
            Connections {
                target: field.input
                function onActiveFocusChanged() { root.composer.focused = field.input.activeFocus }
            }
            Connections {
                target: root.composer
                function onFocusedChanged() { if (root.composer.focused && !field.input.activeFocus) field.focusInput() }
            }
        }
        CKButton {
            id: draft
            objectName: "composerDraft"
            kind: ButtonLook.Primary
            text: "Draft it"
            enabled: !root.composer.demo && !root.composer.running
            ToolTip.text: "Return"
            ToolTip.visible: hovered
            onClicked: root.composer.submit("claude")
        }
        AbstractButton {
            id: more
            objectName: "composerMore"
            width: 28
            height: 34
            enabled: !root.composer.demo
            hoverEnabled: true
            ToolTip.text: "More ways to handle it"
            ToolTip.visible: hovered
            onClicked: menu.open()
            contentItem: SymbolIcon { name: "ellipsis"; color: Theme.ink2; width: 14; height: 14 }
            background: Item {}
            Menu {
                id: menu
                MenuItem { objectName: "composerCodex"; text: "Draft it with Codex"; enabled: !root.composer.running; onTriggered: root.composer.submit("codex") }
                MenuItem { objectName: "composerReply"; text: root.composer.replyItem; visible: text !== ""; height: visible ? implicitHeight : 0; onTriggered: root.composer.replyMyself() }
                MenuSeparator { visible: root.composer.waitItemShown; height: visible ? implicitHeight : 0 }
                MenuItem { objectName: "composerWait"; text: "Wait for their reply"; visible: root.composer.waitItemShown; height: visible ? implicitHeight : 0; onTriggered: root.composer.waitForReply() }
            }
        }
    }

    Text {
        objectName: "composerCaption"
        visible: root.composer.caption !== ""
        width: root.width
        text: root.composer.caption
        textFormat: Text.PlainText
        font: Type.caption
        color: Theme.urgent
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "composerDemoLine"
        visible: root.composer.demo
        width: root.width
        text: "Demo data: agents don't run. On real data this drafts the next step for your approval."
        font.pixelSize: 12
        color: Theme.ink3
        wrapMode: Text.Wrap
    }
}
