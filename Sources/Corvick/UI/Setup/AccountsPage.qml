// The accounts page: a switch and a status per source, the phone line's key with its lines,
// and the work-apps panel when the window gives one.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

ColumnLayout {
    id: root

    required property AccountsViewModel model
    // The work-apps panel, given by whoever builds the screen (none in a bare preview).
    property Component workAppsComponent: null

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
                        objectName: "accountNote_" + modelData.key
                        visible: modelData.note !== ""
                        text: modelData.note
                        font: Type.callout
                        color: Theme.ink3
                    }
                    RowLayout {
                        visible: modelData.key === "quo"
                        Layout.fillWidth: true
                        spacing: 8
                        TextField {
                            objectName: modelData.key === "quo" ? "quoKeyField" : ""
                            Layout.preferredWidth: 280
                            Layout.minimumWidth: 120
                            Layout.maximumWidth: 280
                            Layout.fillWidth: true
                            onAccepted: if (root.model.quoSaveEnabled) root.model.saveQuo()
                            placeholderText: root.model.keyPlaceholder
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
