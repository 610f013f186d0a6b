// The setup flow: the step rail, the step's page (a file of its own per step) with its error
// area, and the footer. Every text and rule comes from the view-models.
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
        // A narrow window (a tile of half a small screen) gives the page the room the rail took;
        // the step counter above the title still says where the owner is.
        Item {
            objectName: "setupRail"
            visible: root.width >= 900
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
                    // Narrower than a page can be laid out, the page scrolls sideways rather than
                    // being cut off at the right.
                    contentWidth: Math.max(availableWidth, 560)
                    clip: true
                    ColumnLayout {
                        width: scroll.contentWidth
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
                // Where the two groups would meet, the start group goes on a line of its own above.
                Item {
                    id: footer
                    objectName: "setupFooter"
                    readonly property bool stacked: startButtons.width + endButtons.width + 16 > width
                    Layout.fillWidth: true
                    Layout.margins: 24
                    implicitHeight: stacked ? startButtons.height + 10 + endButtons.height : primaryButton.implicitHeight
                    Row {
                        id: startButtons
                        anchors.left: parent.left
                        anchors.top: footer.stacked ? parent.top : undefined
                        anchors.verticalCenter: footer.stacked ? undefined : parent.verticalCenter
                        spacing: 10
                        CKButton { id: backButton; objectName: "setupBackButton"; anchors.verticalCenter: parent.verticalCenter; visible: root.model.showBack; kind: ButtonLook.Ghost; text: "Back"; onClicked: root.model.back() }
                        CKButton { id: backToCorvick; objectName: "setupBackToCorvick"; anchors.verticalCenter: parent.verticalCenter; visible: root.model.showBackToCorvick; kind: ButtonLook.Ghost; text: "Back to Corvick"; onClicked: root.model.backToCorvick() }
                    }
                    Row {
                        id: endButtons
                        anchors.right: parent.right
                        anchors.bottom: footer.stacked ? parent.bottom : undefined
                        anchors.verticalCenter: footer.stacked ? undefined : parent.verticalCenter
                        spacing: 10
                        CKButton { id: skipButton; objectName: "setupSkip"; anchors.verticalCenter: parent.verticalCenter; visible: root.model.showSkip; kind: ButtonLook.Ghost; text: "Skip for now"; onClicked: root.model.skip() }
                        CKButton { id: primaryButton; objectName: "setupPrimary"; anchors.verticalCenter: parent.verticalCenter; kind: ButtonLook.Primary; large: true; text: root.model.primaryLabel; onClicked: root.model.primary() }
                    }
                }
            }
        }
    }

    // The work-apps panel, given by whoever builds the screen (none in a bare preview); the
    // accounts page shows it.
    property Component workAppsComponent: null

    // One file per page, each bound to its page's view-model.
    Component { id: welcomePage; WelcomePage { flow: root.model } }
    Component { id: accessPage; AccessPage { model: root.model.access } }
    Component { id: accountsPage; AccountsPage { model: root.model.accounts; workAppsComponent: root.workAppsComponent } }
    Component { id: notesPage; NotesPage { model: root.model.notes } }
    Component { id: agentsPage; AgentsPage { model: root.model.agents } }
    Component { id: notificationsPage; NotificationsPage { model: root.model.notifications } }
    Component { id: readyPage; ReadyPage { model: root.model.ready } }
}
