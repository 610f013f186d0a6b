// The local-databases page: where each database is read from, and "Show in file manager".
import QtQuick
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

ColumnLayout {
    id: root

    required property AccessViewModel model

    spacing: 16
    Text {
        Layout.fillWidth: true
        objectName: "accessIntro"
        text: root.model.intro
        color: Theme.ink2
        font: Type.body
        wrapMode: Text.Wrap
    }
    CKButton { objectName: "showInFileManager"; visible: root.model.databasesHere; kind: ButtonLook.Primary; text: "Show in file manager"; onClicked: root.model.showInFileManager() }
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
    Text { visible: root.model.databasesHere; text: "Without these files, Corvick can't read your texts, calendar, contacts or email."; font: Type.callout; color: Theme.ink2 }
}
