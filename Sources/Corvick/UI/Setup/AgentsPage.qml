// The agents page: Claude Code and Codex, found or with their install commands, and
// "Check again".
import QtQuick
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

ColumnLayout {
    id: root

    required property AgentsViewModel model

    spacing: 16
    Text { text: "Corvick uses your Claude Code or Codex login for agent work."; color: Theme.ink2; font: Type.body }
    CardGrid {
        Layout.fillWidth: true
        minColumnWidth: 300
        Repeater {
            model: root.model.agentCards
            delegate: Rectangle {
                required property var modelData
                objectName: "agentCard_" + modelData.key
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: agent.implicitHeight + 32
                radius: 12
                color: Theme.group
                ColumnLayout {
                    id: agent
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Text { text: modelData.name; font: Type.headline; color: Theme.ink }
                        Item { Layout.fillWidth: true }
                        Tag {
                            objectName: "agentTag"
                            text: modelData.found ? "Found" : "Not found"
                            fg: modelData.found ? Theme.agentInk : Theme.ink2
                            bg: modelData.found ? Theme.agentSoft : Theme.group
                        }
                    }
                    TextEdit { visible: modelData.found; readOnly: true; selectByMouse: true; text: modelData.path; textFormat: TextEdit.PlainText; font.family: "monospace"; font.pixelSize: 12; color: Theme.ink3 }
                    TextEdit { visible: !modelData.found; readOnly: true; selectByMouse: true; text: modelData.install; textFormat: TextEdit.PlainText; font.family: "monospace"; font.pixelSize: 12; color: Theme.ink }
                    CKButton { objectName: "copyInstall_" + modelData.key; visible: !modelData.found; kind: ButtonLook.Secondary; text: "Copy install command"; onClicked: root.model.copyInstallCommand(modelData.key) }
                    Text { text: modelData.signIn; font: Type.caption; color: Theme.ink2 }
                }
            }
        }
    }
    CKButton { objectName: "agentsCheckAgain"; kind: ButtonLook.Secondary; text: "Check again"; onClicked: root.model.detectAgents() }
    Text { objectName: "agentsWarning"; visible: root.model.agentsMissing; text: "Without Claude Code or Codex, Corvick can't put agents on the work."; color: Theme.ink2; font: Type.body }
}
