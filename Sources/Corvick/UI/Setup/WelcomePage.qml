// The setup flow's first page: what Corvick reads and does, the five steps ahead, and the
// promise that messages stay on this computer.
import QtQuick
import QtQuick.Layouts
import Corvick.Kit

ColumnLayout {
    id: root
    // The setup flow: what this computer has to read.
    required property var flow
    spacing: 20
    RowLayout {
        spacing: 20
        // A still page: the emblem's still frame, nothing redrawing while it shows.
        BrandGlow { objectName: "welcomeEmblem"; still: true; Layout.preferredWidth: 104; Layout.preferredHeight: 104 }
        Text {
            Layout.fillWidth: true
            Layout.maximumWidth: 620
            objectName: "welcomeLine"
            text: root.flow.welcomeLine
            font.pixelSize: 17
            color: Theme.ink
            wrapMode: Text.Wrap
        }
    }
    CardGrid {
        Layout.fillWidth: true
        minColumnWidth: 260
        Repeater {
            model: [
                { icon: "lock.shield", title: "Local databases", line: root.flow.databasesLine },
                { icon: "tray.2", title: "Your accounts", line: root.flow.accountsLine },
                { icon: "note.text", title: "Your notes", line: "Point Corvick at your Obsidian vault so agents know your businesses and how you work." },
                { icon: "sparkles", title: "Agents", line: "Agent work runs on your own Claude Code or Codex subscription." },
                { icon: "bell", title: "Notifications", line: "Urgent jobs, drafts ready to review and sends that failed." }
            ]
            delegate: Rectangle {
                required property var modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: cover.implicitHeight + 32
                radius: 12
                color: Theme.group
                ColumnLayout {
                    id: cover
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 6
                    SymbolIcon { Layout.preferredWidth: 18; Layout.preferredHeight: 18; name: modelData.icon; color: modelData.icon === "sparkles" ? Theme.agent : Theme.ink2 }
                    Text { text: modelData.title; font: Type.headline; color: Theme.ink }
                    Text { Layout.fillWidth: true; text: modelData.line; font: Type.callout; color: Theme.ink2; wrapMode: Text.Wrap }
                }
            }
        }
    }
    // Wrapped, so the line never holds the page wider than a narrow window (the cards beside it
    // would be cut).
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        SymbolIcon { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 14; Layout.preferredHeight: 14; name: "lock.fill"; color: Theme.ink2 }
        Text { Layout.fillWidth: true; text: "Your messages stay on this computer, and you approve every message before it goes out."; font: Type.callout; color: Theme.ink2; wrapMode: Text.Wrap }
    }
}
