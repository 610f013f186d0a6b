// The notifications page: three sample notices, the service's status, and "Check again" or
// "Turn on notifications".
import QtQuick
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

ColumnLayout {
    id: root

    required property NotificationsViewModel model

    spacing: 16
    // Wrapped to the page: at its one-line width it widened the page past a narrow window's edge.
    Text { Layout.fillWidth: true; text: "Get notified about urgent jobs, drafts ready to review and a send that failed."; font.pixelSize: 17; color: Theme.ink; wrapMode: Text.Wrap }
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
