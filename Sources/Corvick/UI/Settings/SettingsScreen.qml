// The Settings screen: sources, work apps, agents, notes and rules, connectors on the left; trust
// floors, the data folder, voice and the keyboard table on the right.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Settings
import Corvick.Voice

Rectangle {
    id: root

    required property SettingsViewModel model
    // The work-apps panel, given by whoever builds the screen (it needs the application's services).
    property Component workAppsComponent: null

    // The card's own colour, as the other screens in the card without a header title have it: a
    // second shade showed the card's header above the title as an empty band.
    color: Theme.canvas
    implicitWidth: 1100
    implicitHeight: 900

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: scroll.availableWidth - 48
            x: 24
            spacing: 16
            Item { Layout.preferredHeight: 8 }
            Text { text: "Settings"; font.pixelSize: 26; font.bold: true; color: Theme.ink }
            CKButton { objectName: "runSetupAgain"; text: "Run setup again"; onClicked: root.model.runSetup() }
            // Two columns side by side; one under the other where the screen is narrow (a window
            // tiled to half a small screen), so neither is cut.
            GridLayout {
                Layout.fillWidth: true
                columns: root.width < 860 ? 1 : 2
                columnSpacing: 24
                rowSpacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 12
                    SectionHeader { Layout.fillWidth: true; title: "Sources" }
                    Panel {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent ? parent.width : 0
                            spacing: 8
                            Repeater {
                                model: root.model.sourceRows
                                // A status is read whole: a failure or the way to connect wraps.
                                delegate: RowLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    SymbolIcon { Layout.preferredWidth: 12; Layout.preferredHeight: 12; Layout.alignment: Qt.AlignTop; name: modelData.icon; color: Theme.ink2 }
                                    Text { Layout.alignment: Qt.AlignTop; text: modelData.name; font: Type.caption; color: Theme.ink }
                                    Item { Layout.fillWidth: true }
                                    Text { objectName: "sourceStatus_" + modelData.name; Layout.maximumWidth: 260; horizontalAlignment: Text.AlignRight; wrapMode: Text.Wrap; text: modelData.status; textFormat: Text.PlainText; font: Type.caption; color: modelData.failing ? "orange" : Theme.secondaryText }
                                    CKButton { objectName: "fix_" + modelData.name; visible: modelData.fix; text: "Fix"; onClicked: root.model.fix(modelData.name) }
                                }
                            }
                            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }
                            Text { text: "Source switches and account details are in config.json."; font: Type.caption; color: Theme.secondaryText }
                            CKButton { objectName: "openSourceSettings"; text: "Open source settings"; onClicked: root.model.openConfig() }
                        }
                    }
                    Loader { Layout.fillWidth: true; active: root.workAppsComponent !== null; sourceComponent: root.workAppsComponent }
                    SectionHeader { Layout.fillWidth: true; title: "Agents" }
                    Panel {
                        Layout.fillWidth: true
                        GridLayout {
                            width: parent ? parent.width : 0
                            columns: 2
                            Text { text: "Claude"; font: Type.callout; color: Theme.ink2 }
                            Text { objectName: "claudePath"; Layout.fillWidth: true; text: root.model.claudePath; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink; elide: Text.ElideMiddle }
                            Text { text: "Codex"; font: Type.callout; color: Theme.ink2 }
                            Text { objectName: "codexPath"; Layout.fillWidth: true; text: root.model.codexPath; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink; elide: Text.ElideMiddle }
                            Text { text: "Model"; font: Type.callout; color: Theme.ink2 }
                            Text { objectName: "agentModel"; text: root.model.agentModel; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink }
                            Text { Layout.columnSpan: 2; text: "Agents read and draft. Outward actions wait for approval."; font: Type.caption; color: Theme.secondaryText }
                        }
                    }
                    SectionHeader { Layout.fillWidth: true; title: "Obsidian and rules folders" }
                    Panel {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent ? parent.width : 0
                            spacing: 6
                            Text { objectName: "noVaultFolders"; visible: root.model.vaultFolders.length === 0; text: "Vault folders are not connected yet."; font: Type.callout; color: Theme.secondaryText }
                            Repeater {
                                model: root.model.vaultFolders
                                delegate: Text { required property string modelData; Layout.fillWidth: true; text: modelData; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink; elide: Text.ElideMiddle }
                            }
                            RowLayout {
                                Text { text: "Rules"; font: Type.callout; color: Theme.ink2 }
                                Text { Layout.fillWidth: true; text: root.model.rulesPath; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink; elide: Text.ElideMiddle }
                            }
                            CKButton { objectName: "openRules"; text: "Open rules"; onClicked: root.model.openRules() }
                        }
                    }
                    SectionHeader { Layout.fillWidth: true; title: "Connectors · recipes and MCP" }
                    Panel {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent ? parent.width : 0
                            spacing: 8
                            Text { objectName: "noConnectors"; visible: root.model.connectorRows.length === 0; text: "No connectors configured."; font: Type.callout; color: Theme.secondaryText }
                            Repeater {
                                model: root.model.connectorRows
                                delegate: RowLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Text { text: modelData.title; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink }
                                        Text { text: modelData.detail; textFormat: Text.PlainText; font: Type.caption; color: Theme.secondaryText }
                                    }
                                    Chip { text: modelData.state; color: Theme.secondaryText }
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 12
                    SectionHeader { Layout.fillWidth: true; title: "Trust floors" }
                    Panel {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent ? parent.width : 0
                            spacing: 6
                            Repeater {
                                model: root.model.trustFloors
                                delegate: RowLayout {
                                    required property string modelData
                                    spacing: 6
                                    SymbolIcon { Layout.preferredWidth: 12; Layout.preferredHeight: 12; name: "lock.fill"; color: Theme.ink2 }
                                    Text { text: modelData; font: Type.callout; color: Theme.ink }
                                }
                            }
                        }
                    }
                    SectionHeader { Layout.fillWidth: true; title: "Data folder" }
                    Panel {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent ? parent.width : 0
                            spacing: 6
                            TextEdit { objectName: "dataFolder"; readOnly: true; selectByMouse: true; text: root.model.dataFolder; textFormat: TextEdit.PlainText; font.family: "monospace"; font.pixelSize: 11; color: Theme.ink }
                            CKButton { objectName: "revealDataFolder"; text: "Reveal in file manager"; onClicked: root.model.revealDataFolder() }
                            Text { objectName: "readOnlyText"; visible: root.model.readOnlyText !== ""; Layout.fillWidth: true; text: root.model.readOnlyText; textFormat: Text.PlainText; color: "orange"; font: Type.callout; wrapMode: Text.Wrap }
                        }
                    }
                    VoiceSettings { objectName: "voiceSection"; Layout.fillWidth: true }
                    SectionHeader { Layout.fillWidth: true; title: "Keyboard" }
                    Panel {
                        Layout.fillWidth: true
                        GridLayout {
                            width: parent ? parent.width : 0
                            columns: 2
                            columnSpacing: 12
                            Repeater {
                                model: root.model.keyboardRows
                                delegate: Item {
                                    required property var modelData
                                    implicitWidth: keyRow.implicitWidth
                                    implicitHeight: keyRow.implicitHeight
                                    Layout.columnSpan: 2
                                    Layout.fillWidth: true
                                    RowLayout {
                                        id: keyRow
                                        width: parent.width
                                        Rectangle {
                                            Layout.preferredWidth: 90
                                            implicitHeight: keys.implicitHeight + 10
                                            radius: 4
                                            color: Theme.group
                                            Text { id: keys; anchors.centerIn: parent; text: modelData.keys; font.family: "monospace"; font.pixelSize: 10; color: Theme.ink }
                                        }
                                        Text { Layout.fillWidth: true; text: modelData.action; font: Type.callout; color: Theme.ink }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }
}
