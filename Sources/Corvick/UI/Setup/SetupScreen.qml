// The setup flow: the step rail, the step's page with its error area, and the footer. Every text
// and rule comes from the view-model.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

Rectangle {
    id: root

    required property SetupViewModel model

    color: Theme.window
    implicitWidth: 1100
    implicitHeight: 760

    Component.onCompleted: root.model.appear()

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        // The step rail: plain positioners, so the rows keep their places at every window size.
        Item {
            objectName: "setupRail"
            Layout.preferredWidth: 240
            Layout.maximumWidth: 240
            Layout.fillWidth: false
            Layout.fillHeight: true
            Column {
                width: parent.width
                spacing: 4
                Row {
                    objectName: "railBrand"
                    spacing: 10
                    BrandEmblem { width: 32; height: 32 }
                    Text { text: "Corvick"; font: Type.headline; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
                }
                Item { width: 1; height: 12 }
                Repeater {
                    model: root.model.rail
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: "railRow" + index
                        width: parent.width
                        height: 34
                        radius: 9
                        color: modelData.current ? Theme.canvas : "transparent"
                        SymbolIcon {
                            id: railIcon
                            objectName: "railIcon"
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            name: modelData.icon
                            color: modelData.done ? Theme.agent : Theme.ink3
                        }
                        Text {
                            objectName: "railTitle"
                            anchors.left: railIcon.right
                            anchors.leftMargin: 10
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: modelData.current ? Font.DemiBold : Font.Normal
                            color: Theme.ink
                        }
                    }
                }
            }
            Text { anchors.bottom: parent.bottom; text: "On this computer"; font: Type.caption; color: Theme.ink3 }
        }

        // The step column.
        Card {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitWidth: 0
            implicitHeight: 0
            radius: 16
            ColumnLayout {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                spacing: 0
                ScrollView {
                    id: scroll
                    objectName: "setupScroll"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentWidth: availableWidth
                    clip: true
                    ColumnLayout {
                        width: scroll.availableWidth
                        spacing: 14
                        Item { Layout.preferredHeight: 24 }
                        Text {
                            objectName: "stepCounter"
                            Layout.leftMargin: 40
                            text: root.model.stepCounter
                            font: Type.caption
                            color: Theme.ink3
                        }
                        Text {
                            objectName: "stepTitle"
                            Layout.leftMargin: 40
                            text: root.model.stepTitle
                            font.pixelSize: 32
                            font.weight: Font.DemiBold
                            color: Theme.ink
                        }
                        Loader {
                            objectName: "page"
                            Layout.fillWidth: true
                            Layout.leftMargin: 40
                            Layout.rightMargin: 40
                            sourceComponent: {
                                switch (root.model.step) {
                                case "welcome": return welcomePage
                                case "access": return accessPage
                                case "accounts": return accountsPage
                                case "notes": return notesPage
                                case "agents": return agentsPage
                                case "notifications": return notificationsPage
                                default: return readyPage
                                }
                            }
                        }
                        // The error area.
                        ColumnLayout {
                            Layout.leftMargin: 40
                            Layout.rightMargin: 40
                            Layout.fillWidth: true
                            visible: root.model.error !== ""
                            Text {
                                objectName: "setupError"
                                Layout.fillWidth: true
                                text: root.model.error
                                textFormat: Text.PlainText
                                color: Theme.urgent
                                font: Type.body
                                wrapMode: Text.Wrap
                            }
                            CKButton {
                                id: detailsToggle
                                objectName: "setupErrorDetails"
                                property bool open: false
                                visible: root.model.errorDetail !== ""
                                kind: ButtonLook.Ghost
                                text: "Details"
                                onClicked: open = !open
                            }
                            TextEdit {
                                objectName: "setupErrorDetail"
                                visible: detailsToggle.open && root.model.errorDetail !== ""
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                text: root.model.errorDetail
                                textFormat: TextEdit.PlainText
                                font: Type.caption
                                color: Theme.ink2
                                wrapMode: TextEdit.Wrap
                            }
                        }
                        Item { Layout.preferredHeight: 24 }
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.line }
                // One line, every button centred on it: "Back" (or "Back to Corvick") at the start,
                // "Skip for now" and the primary button at the end. Plain positioners, so that a
                // button shown or hidden with the step takes its place at every window size.
                Item {
                    id: footer
                    objectName: "setupFooter"
                    Layout.fillWidth: true
                    Layout.margins: 24
                    implicitHeight: primaryButton.implicitHeight
                    Row {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        CKButton { id: backButton; objectName: "setupBackButton"; anchors.verticalCenter: parent.verticalCenter; visible: root.model.showBack; kind: ButtonLook.Ghost; text: "Back"; onClicked: root.model.back() }
                        CKButton { id: backToCorvick; objectName: "setupBackToCorvick"; anchors.verticalCenter: parent.verticalCenter; visible: root.model.showBackToCorvick; kind: ButtonLook.Ghost; text: "Back to Corvick"; onClicked: root.model.backToCorvick() }
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        CKButton { id: skipButton; objectName: "setupSkip"; anchors.verticalCenter: parent.verticalCenter; visible: root.model.showSkip; kind: ButtonLook.Ghost; text: "Skip for now"; onClicked: root.model.skip() }
                        CKButton { id: primaryButton; objectName: "setupPrimary"; anchors.verticalCenter: parent.verticalCenter; kind: ButtonLook.Primary; large: true; text: root.model.primaryLabel; onClicked: root.model.primary() }
                    }
                }
            }
        }
    }

    Component {
        id: welcomePage
        ColumnLayout {
            spacing: 20
            RowLayout {
                spacing: 20
                // A still page: the emblem's still frame, nothing redrawing while it shows.
                BrandGlow { objectName: "welcomeEmblem"; still: true; Layout.preferredWidth: 104; Layout.preferredHeight: 104 }
                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: 620
                    text: "Corvick reads your texts, calls, Slack, Basecamp, email and calendar on this computer and puts agents on the work. Setup takes about three minutes."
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
                        { icon: "lock.shield", title: "Local databases", line: "Lets Corvick read your texts, calendar, contacts and email on this computer." },
                        { icon: "tray.2", title: "Your accounts", line: "Connect your inboxes, Slack and Basecamp." },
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
            RowLayout {
                spacing: 6
                SymbolIcon { Layout.preferredWidth: 14; Layout.preferredHeight: 14; name: "lock.fill"; color: Theme.ink2 }
                Text { text: "Your messages stay on this computer, and you approve every message before it goes out."; font: Type.callout; color: Theme.ink2 }
            }
        }
    }

    Component {
        id: accessPage
        ColumnLayout {
            spacing: 16
            Text {
                Layout.fillWidth: true
                text: "Corvick reads Messages, Calendar, Contacts and Mail straight from their databases in your home folder, read only. Each card shows where it looks."
                color: Theme.ink2
                font: Type.body
                wrapMode: Text.Wrap
            }
            CKButton { objectName: "showInFileManager"; kind: ButtonLook.Primary; text: "Show in file manager"; onClicked: root.model.showInFileManager() }
            CardGrid {
                Layout.fillWidth: true
                minColumnWidth: 300
                Repeater {
                    model: root.model.accessCards
                    delegate: StatusCard {
                        required property var modelData
                        objectName: "accessCard_" + modelData.key
                        Layout.fillWidth: true
                        title: modelData.title
                        detail: modelData.detail
                        ready: modelData.ready
                        path: modelData.path
                    }
                }
            }
            Text { text: "Without these files, Corvick can't read your texts, calendar, contacts or email."; font: Type.callout; color: Theme.ink2 }
        }
    }

    Component {
        id: accountsPage
        ColumnLayout {
            spacing: 16
            Text { text: "Choose what Corvick checks, including Slack and Basecamp."; color: Theme.ink2; font: Type.body }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: rows.implicitHeight + 24
                radius: 12
                color: Theme.group
                ColumnLayout {
                    id: rows
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    Repeater {
                        model: root.model.accountRows
                        delegate: ColumnLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 6
                            Rectangle { visible: index > 0; Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.line }
                            RowLayout {
                                Layout.fillWidth: true
                                Text { objectName: "accountTitle_" + modelData.key; text: modelData.title; font: Type.headline; color: Theme.ink }
                                Item { Layout.fillWidth: true }
                                Tag {
                                    objectName: "accountStatus_" + modelData.key
                                    text: modelData.detail
                                    fg: modelData.ready ? Theme.agentInk : Theme.ink2
                                    bg: modelData.ready ? Theme.agentSoft : Theme.group
                                }
                                CKSwitch {
                                    objectName: "accountSwitch_" + modelData.key
                                    checked: modelData.on
                                    Accessible.name: modelData.switchLabel
                                    onToggled: root.model.setSourceEnabled(modelData.key, checked)
                                }
                            }
                            Text {
                                visible: modelData.key === "mail"
                                text: "Every account in Mail's data folder is read."
                                font: Type.callout
                                color: Theme.ink3
                            }
                            RowLayout {
                                visible: modelData.key === "quo"
                                spacing: 8
                                TextField {
                                    objectName: modelData.key === "quo" ? "quoKeyField" : ""
                                    Layout.preferredWidth: 280
                                    placeholderText: "Quo API key"
                                    echoMode: TextInput.Password
                                    text: root.model.key
                                    onTextEdited: root.model.key = text
                                }
                                CKButton {
                                    objectName: modelData.key === "quo" ? "quoSave" : ""
                                    kind: ButtonLook.Secondary
                                    text: root.model.quoSaveLabel
                                    enabled: root.model.quoSaveEnabled
                                    onClicked: root.model.saveQuo()
                                }
                            }
                            Text {
                                objectName: modelData.key === "quo" ? "quoKeyNote" : ""
                                visible: modelData.key === "quo" && root.model.quoKeyNote !== ""
                                Layout.fillWidth: true
                                text: root.model.quoKeyNote
                                textFormat: Text.PlainText
                                font: Type.callout
                                color: Theme.urgent
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: modelData.key === "quo" ? "quoLines" : ""
                                visible: modelData.key === "quo" && root.model.lineNames !== ""
                                text: root.model.lineNames
                                textFormat: Text.PlainText
                                font: Type.callout
                                color: Theme.agentInk
                            }
                        }
                    }
                }
            }
            Loader {
                objectName: "workApps"
                Layout.fillWidth: true
                active: root.workAppsComponent !== null
                sourceComponent: root.workAppsComponent
            }
        }
    }

    // The work-apps panel, given by whoever builds the screen (none in a bare preview).
    property Component workAppsComponent: null

    Component {
        id: notesPage
        ColumnLayout {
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
    }

    Component {
        id: agentsPage
        ColumnLayout {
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
    }

    Component {
        id: notificationsPage
        ColumnLayout {
            spacing: 16
            Text { text: "Get notified about urgent jobs, drafts ready to review and a send that failed."; font.pixelSize: 17; color: Theme.ink }
            CardGrid {
                Layout.fillWidth: true
                minColumnWidth: 300
                Repeater {
                    model: [
                        { title: "Leak through the kitchen ceiling · 412 Alder St, Unit 3", body: "Maya Ortiz texted 23 minutes ago and has no reply yet.", urgent: true },
                        { title: "Text to Luis Romero is ready", body: "The plumber can come Thursday, 9 to 11 AM. Review and approve.", urgent: false },
                        { title: "A text didn't go out", body: "The carrier rejected the text to Dana at Brightline Plumbing. It's back on your list.", urgent: false }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        implicitHeight: preview.implicitHeight + 28
                        radius: 12
                        color: Theme.canvas
                        border.width: 1
                        border.color: Theme.line
                        RowLayout {
                            id: preview
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 10
                            BrandEmblem { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 28; Layout.preferredHeight: 28 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3
                                RowLayout {
                                    Layout.fillWidth: true
                                    Text { text: "Corvick"; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.ink3 }
                                    Item { Layout.fillWidth: true }
                                    Text { text: "now"; font.pixelSize: 11; color: Theme.ink3 }
                                }
                                Text { Layout.fillWidth: true; text: modelData.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: modelData.urgent ? Theme.urgent : Theme.ink; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight }
                                Text { Layout.fillWidth: true; text: modelData.body; font.pixelSize: 12; color: Theme.ink2; wrapMode: Text.Wrap }
                            }
                        }
                    }
                }
            }
            RowLayout {
                spacing: 6
                SymbolIcon { Layout.preferredWidth: 14; Layout.preferredHeight: 14; name: root.model.notificationStatus === "On" ? "bell.badge.fill" : "bell"; color: root.model.notificationStatus === "On" ? Theme.agentInk : Theme.ink2 }
                Text { objectName: "notificationStatus"; text: root.model.notificationStatus; font: Type.callout; color: root.model.notificationStatus === "On" ? Theme.agentInk : Theme.ink2 }
            }
            ColumnLayout {
                visible: root.model.showNotificationsCheckAgain
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "No notification service answered on this desktop. Turn notifications on in your desktop's settings, then check again."
                    color: Theme.ink2
                    font: Type.body
                    wrapMode: Text.Wrap
                }
                CKButton { objectName: "notificationsCheckAgain"; kind: ButtonLook.Primary; text: "Check again"; onClicked: root.model.turnOnNotifications() }
            }
            CKButton {
                objectName: "turnOnNotifications"
                visible: root.model.showTurnOnNotifications
                enabled: root.model.turnOnNotificationsEnabled
                kind: ButtonLook.Primary
                text: "Turn on notifications"
                onClicked: root.model.turnOnNotifications()
            }
        }
    }

    Component {
        id: readyPage
        ColumnLayout {
            spacing: 16
            Text { objectName: "readyHeadline"; Layout.fillWidth: true; text: root.model.readyHeadline; font.pixelSize: 17; color: Theme.ink; wrapMode: Text.Wrap }
            // The four sources' status cards, then the notes, agents and notifications summaries in
            // one row.
            CardGrid {
                objectName: "readyStatusGrid"
                Layout.fillWidth: true
                minColumnWidth: 260
                Repeater {
                    model: root.model.readyCards.slice(0, 4)
                    delegate: StatusCard {
                        required property var modelData
                        required property int index
                        objectName: "readyCard" + index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: modelData.title
                        detail: modelData.detail
                        ready: modelData.ready
                    }
                }
            }
            RowLayout {
                objectName: "readySummaryRow"
                Layout.fillWidth: true
                spacing: 16
                Repeater {
                    model: root.model.readyCards.slice(4)
                    delegate: StatusCard {
                        required property var modelData
                        required property int index
                        objectName: "readyCard" + (index + 4)
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.fillHeight: true
                        title: modelData.title
                        detail: modelData.detail
                        ready: modelData.ready
                    }
                }
            }
        }
    }
}
