// The notes page: the notes folders found with a switch each, "Choose a folder…", and the
// rules folders among them.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

ColumnLayout {
    id: root

    required property NotesViewModel model

    spacing: 16
    Text {
        Layout.fillWidth: true
        text: "Corvick can read an Obsidian vault or any folder of Markdown notes, so agents know your businesses, people and how you like things done. Notes are indexed on this computer. When an agent needs a passage for a job, only that passage goes to your own Claude Code or Codex."
        color: Theme.ink2
        font: Type.body
        wrapMode: Text.Wrap
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: vaults.implicitHeight + 24
        radius: 12
        color: Theme.group
        ColumnLayout {
            id: vaults
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            Text {
                objectName: "noVault"
                visible: root.model.vaultRows.length === 0
                Layout.fillWidth: true
                text: "No Obsidian vault found on this computer. Choose a folder of notes, or skip this step."
                color: Theme.ink3
                font: Type.body
                wrapMode: Text.Wrap
            }
            Repeater {
                model: root.model.vaultRows
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 10
                    SymbolIcon { Layout.preferredWidth: 16; Layout.preferredHeight: 16; name: "folder"; color: Theme.ink2 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text { text: modelData.name; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
                        Text { Layout.fillWidth: true; text: modelData.path; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink3; elide: Text.ElideMiddle }
                    }
                    CKSwitch {
                        objectName: "vaultSwitch_" + modelData.name
                        checked: modelData.on
                        Accessible.name: "Read " + modelData.name
                        onToggled: root.model.setVaultOn(modelData.root, checked)
                    }
                }
            }
        }
    }
    CKButton { objectName: "chooseFolder"; kind: ButtonLook.Secondary; text: "Choose a folder…"; onClicked: root.model.chooseVaultFolder() }
    ColumnLayout {
        visible: root.model.rulesChoices.length > 0
        Layout.fillWidth: true
        spacing: 8
        Text { text: "Rules folders"; font: Type.headline; color: Theme.ink }
        Text {
            Layout.fillWidth: true
            text: "Notes in these folders shape how Corvick handles work, like your playbooks. Everything else is background it can look up."
            font: Type.callout
            color: Theme.ink2
            wrapMode: Text.Wrap
        }
        CardGrid {
            Layout.fillWidth: true
            minColumnWidth: 160
            Repeater {
                model: root.model.rulesChoices
                delegate: AbstractButton {
                    required property var modelData
                    objectName: "rule_" + modelData.name
                    Layout.fillWidth: true
                    implicitHeight: 32
                    onClicked: root.model.toggleRule(modelData.name)
                    background: Rectangle { radius: 8; color: modelData.chosen ? Theme.agentSoft : Theme.group }
                    contentItem: RowLayout {
                        spacing: 6
                        SymbolIcon { Layout.leftMargin: 8; Layout.preferredWidth: 14; Layout.preferredHeight: 14; name: modelData.chosen ? "checkmark.circle.fill" : "circle"; color: modelData.chosen ? Theme.agentInk : Theme.ink2 }
                        Text { Layout.fillWidth: true; text: modelData.name; textFormat: Text.PlainText; font: Type.body; color: modelData.chosen ? Theme.agentInk : Theme.ink2 }
                    }
                }
            }
        }
    }
}
