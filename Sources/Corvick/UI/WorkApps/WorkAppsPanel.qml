// The "Work apps" panel: Slack workspaces and Basecamp accounts, their connect flows and
// disconnects. Every rule and text comes from the view-model.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.WorkApps

ColumnLayout {
    id: root

    required property WorkAppsViewModel model

    spacing: 12
    Component.onCompleted: root.model.appear()

    Text { text: "Work apps"; font: Type.headline; color: Theme.ink }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 32
        radius: 12
        color: Theme.group
        ColumnLayout {
            id: card
            anchors.fill: parent
            anchors.margins: 16
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                SymbolIcon { Layout.preferredWidth: 14; Layout.preferredHeight: 14; name: "number"; color: Theme.ink }
                Text { text: "Slack"; font: Type.callout; color: Theme.ink }
                Item { Layout.fillWidth: true }
                Text { objectName: "slackStatus"; text: root.model.slackStatus; font: Type.callout; color: Theme.ink2 }
                CKButton {
                    objectName: "slackConnectHeader"
                    text: "Connect Slack"
                    enabled: !root.model.busy && !root.model.demo
                    onClicked: root.model.openSlackApp(true)
                }
            }
            Repeater {
                model: root.model.slackRows
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    TextEdit { objectName: "slackRow"; readOnly: true; selectByMouse: true; text: modelData.text; textFormat: TextEdit.PlainText; font: Type.callout; color: Theme.ink }
                    Item { Layout.fillWidth: true }
                    CKButton { objectName: "slackDisconnect_" + modelData.id; text: "Disconnect"; enabled: !root.model.busy && !root.model.demo; onClicked: root.model.disconnectSlack(modelData.id) }
                }
            }
            CKButton {
                objectName: "slackSetupToggle"
                kind: ButtonLook.Ghost
                text: (root.model.showSlack ? "▾ " : "▸ ") + "Slack setup"
                onClicked: root.model.showSlack = !root.model.showSlack
            }
            ColumnLayout {
                visible: root.model.showSlack
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: "1. Create the app from the page that opens. If it asks for a manifest, choose From a manifest and paste the one you copy here.\n2. Install it to your workspace.\n3. Paste the User OAuth Token here."
                    color: Theme.ink2
                    font: Type.callout
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    spacing: 8
                    CKButton { objectName: "slackConnectInside"; text: "Connect Slack"; enabled: !root.model.demo; onClicked: root.model.openSlackApp(false) }
                    CKButton { objectName: "slackCopyManifest"; text: "Copy manifest"; onClicked: root.model.copyManifest() }
                }
                // In a narrow window the field gives way, so Save stays in reach; Return saves too.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        objectName: "slackTokenField"
                        Layout.preferredWidth: 320
                        Layout.minimumWidth: 120
                        Layout.maximumWidth: 320
                        Layout.fillWidth: true
                        echoMode: TextInput.Password
                        placeholderText: "User OAuth Token (xoxp-…)"
                        text: root.model.slackToken
                        onTextEdited: root.model.slackToken = text
                        onAccepted: if (root.model.slackSaveEnabled) root.model.connectSlack()
                    }
                    CKButton { objectName: "slackSave"; text: "Save"; enabled: root.model.slackSaveEnabled; onClicked: root.model.connectSlack() }
                }
            }

            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.line }

            RowLayout {
                Layout.fillWidth: true
                SymbolIcon { Layout.preferredWidth: 14; Layout.preferredHeight: 14; name: "checklist"; color: Theme.ink }
                Text { text: "Basecamp"; font: Type.callout; color: Theme.ink }
                Item { Layout.fillWidth: true }
                Text { objectName: "basecampStatus"; text: root.model.basecampStatus; font: Type.callout; color: Theme.ink2 }
            }
            Repeater {
                model: root.model.basecampRows
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Text { text: modelData.name; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink }
                    Item { Layout.fillWidth: true }
                    CKButton { objectName: "basecampDisconnect_" + modelData.id; text: "Disconnect"; enabled: !root.model.busy && !root.model.demo; onClicked: root.model.disconnectBasecamp(modelData.id) }
                }
            }
            CKButton {
                id: basecampToggle
                objectName: "basecampSetupToggle"
                property bool open: false
                kind: ButtonLook.Ghost
                text: (open ? "▾ " : "▸ ") + "Connect Basecamp"
                onClicked: open = !open
            }
            ColumnLayout {
                visible: basecampToggle.open
                Layout.fillWidth: true
                spacing: 8
                Text { Layout.fillWidth: true; text: root.model.registrationText; color: Theme.ink2; font: Type.callout; wrapMode: Text.Wrap }
                RowLayout {
                    spacing: 8
                    TextEdit { readOnly: true; selectByMouse: true; text: root.model.redirectURL; textFormat: TextEdit.PlainText; font.family: "monospace"; font.pixelSize: 11; color: Theme.ink }
                    CKButton { objectName: "basecampCopyRedirect"; text: "Copy"; onClicked: root.model.copyRedirect() }
                }
                TextField { objectName: "basecampEmail"; Layout.preferredWidth: 320; placeholderText: "Contact email for this integration"; text: root.model.contactEmail; onTextEdited: root.model.contactEmail = text }
                TextField { objectName: "basecampClientID"; Layout.preferredWidth: 320; placeholderText: "Client ID"; text: root.model.clientID; onTextEdited: root.model.clientID = text }
                TextField { objectName: "basecampClientSecret"; Layout.preferredWidth: 320; placeholderText: "Client secret"; echoMode: TextInput.Password; text: root.model.clientSecret; onTextEdited: root.model.clientSecret = text }
                CKButton { objectName: "basecampConnect"; text: "Connect Basecamp"; enabled: root.model.basecampConnectEnabled; onClicked: root.model.connectBasecamp() }
                Repeater {
                    model: root.model.accountChoices
                    delegate: CKButton {
                        required property var modelData
                        objectName: "basecampUse_" + modelData.id
                        text: modelData.label
                        onClicked: root.model.chooseAccount(modelData.id)
                    }
                }
            }

            RowLayout {
                visible: root.model.busy
                spacing: 6
                SparkleLoader { on: root.model.busy; size: 12 }
                Text { text: "Connecting…"; font: Type.callout; color: Theme.ink2 }
            }
            Text { objectName: "workAppsMessage"; visible: root.model.message !== ""; Layout.fillWidth: true; text: root.model.message; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink2; wrapMode: Text.Wrap }
            Text { text: "Read only. Replies are copied to the app for you to post."; font: Type.caption; color: Theme.ink3 }
        }
    }
}
