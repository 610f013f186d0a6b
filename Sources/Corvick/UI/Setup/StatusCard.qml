// One source's readiness (or a summary) on a rounded group fill: the tick when ready, an empty
// circle otherwise, the title over the detail, and the probed path where there is one.
import QtQuick
import QtQuick.Layouts
import Corvick.Kit

Rectangle {
    id: root

    property string title
    property string detail
    property bool ready: false
    property string path: ""

    radius: 12
    color: Theme.group
    implicitHeight: content.implicitHeight + 40
    implicitWidth: 260

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
        SymbolIcon {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            name: root.ready ? "checkmark.circle.fill" : "circle"
            color: root.ready ? Theme.agent : Theme.ink3
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                objectName: "title"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: Type.headline
                color: Theme.ink
                elide: Text.ElideRight
            }
            Text {
                objectName: "detail"
                Layout.fillWidth: true
                text: root.detail
                textFormat: Text.PlainText
                font: Type.callout
                color: Theme.ink2
                wrapMode: Text.Wrap
            }
            Text {
                visible: root.path !== ""
                Layout.fillWidth: true
                text: root.path
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.ink3
                elide: Text.ElideMiddle
            }
        }
    }
}
