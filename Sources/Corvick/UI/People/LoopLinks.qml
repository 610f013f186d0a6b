// A list of job links: a dot, the title, the state chip and a chevron; "No jobs here yet." (or the
// given emptyText) when empty. Each row opens its job and can be dragged out as a job reference.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit

Column {
    id: root

    // {id, title, state}
    property var jobs: []
    // Shown when there are no jobs.
    property string emptyText: "No jobs here yet."
    signal opened(string jobID)

    spacing: 6

    Text {
        visible: root.jobs.length === 0
        text: root.emptyText
        textFormat: Text.PlainText
        font: Type.body
        color: Theme.ink2
    }
    Repeater {
        model: root.jobs
        AbstractButton {
            id: link
            required property var modelData
            objectName: "loopLink_" + modelData.id
            width: root.width
            implicitHeight: 44
            onClicked: root.opened(modelData.id)
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.CopyAction
            Drag.mimeData: Kit.dragData("job", modelData.id)
            background: Rectangle { radius: 10; color: Theme.controlBackground; border.color: Theme.line; border.width: 1 }
            contentItem: RowLayout {
                spacing: 8
                Item { width: 4 }
                Rectangle { width: 6; height: 6; radius: 3; color: Theme.ink2 }
                Text {
                    Layout.fillWidth: true
                    text: link.modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Type.body
                    color: Theme.ink
                }
                Chip { text: link.modelData.state; color: Theme.ink2 }
                SymbolIcon { width: 12; height: 12; name: "chevron.right"; color: Theme.ink2 }
                Item { width: 4 }
            }
        }
    }
}
